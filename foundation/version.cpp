/*
 * Reads and writes the 4-byte big-endian version files and packs the launcher's version.
 * WriteVersionFile writes through a .tmp file beside the target, which is flushed, closed and then
 * renamed over it; ReadVersionFile opens the file and hands it to ReadVersion.
 */
#include "foundation/version.h"

#include "foundation/byte_span.h"
#include "foundation/file.h"
#include "foundation/text.h"
#include "platform/kernel.h"

std::uint32_t PackLauncherVersion(const unsigned (&components)[5]) {
  std::uint32_t packed = components[0];
  packed = packed << 6 | components[1];
  packed = packed << 6 | components[2];
  packed = packed << 7 | components[3];
  // For {1, 2, 3, 4, 5} the result is 1 << 30 | 2 << 24 | 3 << 18 | 4 << 11 | 5 = 0x420C2005.
  packed = packed << 11 | components[4];
  return packed;
}

std::uint32_t WriteVersion(FileBase_t& file, std::uint32_t version) {
  std::uint8_t bytes[4] = {};
  WriteUInt32BigEndian({bytes, sizeof(bytes)}, version);
  return WriteUInt32Exact(file, bytes);
}

bool ReadVersion(ReadOnlyFileBase_t& file, std::uint32_t* version) {
  std::uint8_t bytes[4] = {};
  std::uint32_t have = 0;
  // A read may return fewer bytes than asked for before the end.
  while (have < sizeof(bytes)) {
    std::uint32_t done = 0;
    // A read of zero bytes means the file has ended, and it ends the loop; without that check the
    // loop would never finish.
    if (file.Read(bytes + have, sizeof(bytes) - have, &done) != 0 || done == 0) return false;
    have += done;
  }
  ReadUInt32BigEndian({bytes, sizeof(bytes)}, version);
  return true;
}

std::uint32_t WriteVersionFile(const std::string& utf8Path, std::uint32_t version) {
  std::string temporaryPath = utf8Path + ".tmp";
  std::u16string temporaryWide;
  // The temporary name is checked first so that the cleanup below can name it for DeleteFileW; 123
  // is the platform's invalid-name error.
  if (!Utf8PathToUtf16(temporaryPath, &temporaryWide)) return 123;  // ERROR_INVALID_NAME
  File_t file;
  // CREATE_ALWAYS truncates a .tmp file left over from an earlier failed attempt.
  std::uint32_t error = file.Open(temporaryPath, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (error != 0) return error;
  error = WriteVersion(file, version);
  // The bytes are flushed so they are on disk before they take the old file's place; a
  // GetLastError of 0 becomes ERROR_WRITE_FAULT, so a failure is never reported as success.
  if (error == 0 && !FlushFileBuffers(file.handle)) error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
  // The file is closed before the rename, so the process holds no handle on the file being moved.
  file.Close();
  if (error == 0 && !RenameFile(temporaryPath, utf8Path))
    error = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
  // Any failure removes the temporary file and leaves the target untouched.
  if (error != 0) DeleteFileW(temporaryWide.c_str());
  return error;
}

bool ReadVersionFile(const std::string& utf8Path, std::uint32_t* version) {
  File_t file;
  if (file.Open(utf8Path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL) != 0) return false;
  return ReadVersion(file, version);
}
