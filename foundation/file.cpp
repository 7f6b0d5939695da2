/*
 * Implements the file interface on Win32 handles and on an in-memory byte vector, plus path
 * helpers. File_t owns one HANDLE and closes it on destruction, on reopening and on
 * move-assignment. Its calls return 0 or a nonzero code from LastError. MemoryFileBase_t works
 * through a vector and a position that the derived class holds. It grows the vector on writes past
 * its end and keeps seeks within 0..size. The free functions convert UTF-8 paths to UTF-16 first
 * and report a failed conversion as ERROR_INVALID_NAME.
 */
#include "foundation/file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "foundation/text.h"
#include "platform/kernel.h"

namespace {

constexpr std::uint32_t ErrorInvalidName = 123;  // ERROR_INVALID_NAME

// The platform's error for a call that failed; never 0, so a failure cannot pass for a success.
std::uint32_t LastError() {
  DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// FILETIME as 100 ns units since 1601-01-01.
std::uint64_t FileTimeUnits(const FILETIME& time) {
  // Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 0x100000005.
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

constexpr std::uint64_t UnitsPerSecond = 10000000;
constexpr std::uint64_t UnixEpochUnits = 116444736000000000;  // 1970-01-01 in FILETIME units

}  // namespace

File_t::~File_t() { Close(); }

// The source is left holding INVALID_HANDLE_VALUE, so its destructor closes nothing.
File_t::File_t(File_t&& other) noexcept : handle(other.handle) { other.handle = INVALID_HANDLE_VALUE; }

File_t& File_t::operator=(File_t&& other) noexcept {
  // Without this check, self-move would close the handle and then keep it.
  if (this != &other) {
    Close();
    handle = other.handle;
    other.handle = INVALID_HANDLE_VALUE;
  }
  return *this;
}

std::uint32_t File_t::Open(const std::string& utf8Path, std::uint32_t access, std::uint32_t shareMode,
                           std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) {
  // Reopening must not leak the handle held so far.
  Close();
  std::u16string path;
  if (!Utf8PathToUtf16(utf8Path, &path)) return ErrorInvalidName;
  HANDLE opened = CreateFileW(path.c_str(), access, shareMode, nullptr, creationDisposition, flagsAndAttributes,
                              nullptr);
  // Null is rejected along with INVALID_HANDLE_VALUE. Because Close ran above, a failed Open
  // leaves the file closed.
  if (opened == INVALID_HANDLE_VALUE || opened == nullptr) return LastError();
  handle = opened;
  return 0;
}

void File_t::Close() {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

std::uint32_t File_t::Read(void* buffer, std::uint32_t length, std::uint32_t* done) {
  DWORD count = 0;
  // *done is zeroed first, so every failure path reports 0 bytes.
  if (done != nullptr) *done = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  if (!ReadFile(handle, buffer, length, &count, nullptr)) return LastError();
  if (done != nullptr) *done = count;
  return 0;
}

std::uint32_t File_t::Write(const void* buffer, std::uint32_t length, std::uint32_t* done) {
  DWORD count = 0;
  if (done != nullptr) *done = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  if (!WriteFile(handle, buffer, length, &count, nullptr)) return LastError();
  if (done != nullptr) *done = count;
  return 0;
}

std::uint64_t File_t::GetSize() {
  if (!IsOpen()) return 0;
  LARGE_INTEGER size;
  size.QuadPart = 0;
  // A failed query or a negative size reads as 0, the same as an empty file.
  if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint32_t File_t::Seek(std::int64_t offset, int origin) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // The origin is passed through as the move method, which relies on the Seek constants having the
  // FILE_BEGIN/FILE_CURRENT/FILE_END values.
  if (!SetFilePointerEx(handle, distance, nullptr, static_cast<DWORD>(origin))) return LastError();
  return 0;
}

std::int64_t File_t::Tell() {
  if (!IsOpen()) return -1;
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  position.QuadPart = 0;
  // Moving by zero from the current position reports the position without changing it.
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

std::uint32_t MemoryFileBase_t::Read(void* buffer, std::uint32_t length, std::uint32_t* done) {
  std::uint64_t size = data->size();
  // A position past the end reads nothing and still succeeds with *done 0.
  std::uint64_t available = *position < size ? size - *position : 0;
  std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, available));
  if (count != 0) std::memcpy(buffer, data->data() + *position, count);
  *position += count;
  if (done != nullptr) *done = count;
  return 0;
}

std::uint32_t MemoryFileBase_t::Write(const void* buffer, std::uint32_t length, std::uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (length == 0) return 0;
  std::uint64_t end = *position + length;
  // Catches position + length wrapping past UINT64_MAX.
  if (end < *position) return ERROR_BAD_ARGUMENTS;
  if (end > data->size()) {
    try {
      // resize zero-fills any gap and may throw; the exception becomes an error code, so nothing
      // escapes.
      data->resize(end);
    } catch (...) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  std::memcpy(data->data() + *position, buffer, length);
  *position = end;
  if (done != nullptr) *done = length;
  return 0;
}

std::uint64_t MemoryFileBase_t::GetSize() { return data->size(); }

std::uint32_t MemoryFileBase_t::Seek(std::int64_t offset, int origin) {
  std::uint64_t size = data->size();
  if (origin == SeekFromStart)
    *position = 0;
  else if (origin == SeekFromEnd)
    *position = size;
  else if (origin != SeekFromCurrent)
    return ERROR_INVALID_PARAMETER;

  std::uint64_t target;
  if (offset < 0) {
    // Magnitude without negating INT64_MIN.
    std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
    if (back > *position) return ERROR_BAD_ARGUMENTS;
    target = *position - back;
  } else {
    // Written as a subtraction so the check itself cannot overflow.
    if (static_cast<std::uint64_t>(offset) > UINT64_MAX - *position) return ERROR_BAD_ARGUMENTS;
    target = *position + static_cast<std::uint64_t>(offset);
  }
  if (target > size) return ERROR_BAD_ARGUMENTS;
  *position = target;
  return 0;
}

std::int64_t MemoryFileBase_t::Tell() { return static_cast<std::int64_t>(*position); }

bool RenameFile(const std::string& from, const std::string& to) {
  std::u16string fromPath, toPath;
  if (!Utf8PathToUtf16(from, &fromPath) || !Utf8PathToUtf16(to, &toPath)) {
    // Lets callers read the conversion failure from GetLastError, as they do for a failed move.
    SetLastError(ErrorInvalidName);
    return false;
  }
  return MoveFileExW(fromPath.c_str(), toPath.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool PassesThroughLink(const std::string& root, const std::string& rel) {
  // Checks the folder prefix ending at each separator, so the last component is never looked at.
  // For rel "a/b/c.txt", only root+"a" and root+"a/b" are examined.
  for (std::size_t separator = rel.find_first_of("/\\"); separator != std::string::npos;
       separator = rel.find_first_of("/\\", separator + 1)) {
    // A leading separator gives an empty prefix, which would name root itself.
    if (separator == 0) continue;
    std::u16string folder;
    // A folder that cannot be named cannot be looked at either: refused as well.
    if (!Utf8PathToUtf16(root + rel.substr(0, separator), &folder)) return true;
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A folder whose attributes cannot be read, for example one that does not exist, does not
    // count as a link.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  }
  return false;
}

std::int64_t GetFileWriteTime(const char* utf8Path) {
  if (utf8Path == nullptr) return 0;
  File_t file;
  // Reading the time must not lock out the file's writers, nor fail because of them.
  if (file.Open(utf8Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                FILE_ATTRIBUTE_NORMAL) != 0)
    return 0;
  FILETIME written{};
  if (!GetFileTime(file.handle, nullptr, nullptr, &written)) return 0;
  FILETIME current{};
  GetSystemTimeAsFileTime(&current);

  std::uint64_t now = FileTimeUnits(current);
  std::uint64_t writeTime = FileTimeUnits(written);
  // Seconds since 1970, truncated. Before 1970 this is 0.
  std::uint64_t nowSeconds = now > UnixEpochUnits ? (now - UnixEpochUnits) / UnitsPerSecond : 0;
  if (writeTime >= now) return static_cast<std::int64_t>(nowSeconds);
  // The age is taken in 100 ns units and only then truncated. With now at 100.7 s past 1970 and
  // the write 30.2 s earlier, the result is 100 - 30 = 70.
  std::uint64_t ageSeconds = (now - writeTime) / UnitsPerSecond;
  // A file older than 1970 yields 0 instead of a negative time.
  return ageSeconds > nowSeconds ? 0 : static_cast<std::int64_t>(nowSeconds - ageSeconds);
}

void CloseHandleIfValid(HANDLE* handle) {
  // Creation calls report failure with null as well as with INVALID_HANDLE_VALUE; neither is closed.
  if (handle == nullptr || *handle == INVALID_HANDLE_VALUE || *handle == nullptr) return;
  CloseHandle(*handle);
  // A second call must not close a handle value the system may have given out again.
  *handle = INVALID_HANDLE_VALUE;
}

std::string GetLowerCaseExtension(const std::string& path) {
  // The last '.' anywhere in the path counts, so "dir.v2/file" gives "v2/file".
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = path.substr(dot + 1);
  // Cast through unsigned char because tolower takes only EOF or unsigned char values.
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return extension;
}
