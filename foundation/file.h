// The file interface that readers and writers take: on a platform file handle (File_t) or on a byte vector in
// memory (MemoryFile_t). Read, Write and Seek return 0 or a Win32 error code; GetSize returns the size or 0; Tell
// the position or -1. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

// Seek origins, as the platform's FILE_BEGIN, FILE_CURRENT, FILE_END.
inline constexpr int SeekFromStart = 0;
inline constexpr int SeekFromCurrent = 1;
inline constexpr int SeekFromEnd = 2;

class ReadOnlyFileBase_t {
 public:
  virtual ~ReadOnlyFileBase_t() = default;
  // Reads up to length bytes; *done (may be null) gets the count. 0 bytes at the end is a success.
  virtual std::uint32_t Read(void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
  virtual std::uint64_t GetSize() = 0;
  virtual std::uint32_t Seek(std::int64_t offset, int origin) = 0;
  virtual std::int64_t Tell() = 0;
};

class FileBase_t : public ReadOnlyFileBase_t {
 public:
  // Writes length bytes; *done (may be null) gets the count actually written.
  virtual std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
};

// A file on a platform handle. Owns the handle: not copyable, movable.
class File_t : public FileBase_t {
 public:
  File_t() = default;
  ~File_t() override;
  File_t(const File_t&) = delete;
  File_t& operator=(const File_t&) = delete;
  File_t(File_t&& other) noexcept;
  File_t& operator=(File_t&& other) noexcept;

  // CreateFileW on the path (UTF-8). A handle already held is closed first. 0, or the platform's error (123,
  // ERROR_INVALID_NAME, for a path that is not valid UTF-8 or holds a NUL).
  std::uint32_t Open(const std::string& utf8Path, std::uint32_t access, std::uint32_t shareMode,
                     std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes);
  void Close();
  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

  std::uint32_t Read(void* buffer, std::uint32_t length, std::uint32_t* done) override;
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t* done) override;
  std::uint64_t GetSize() override;
  std::uint32_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Tell() override;

  HANDLE handle = INVALID_HANDLE_VALUE;
};

// A file on a byte vector owned by the derived class; the operations work through the two pointers.
class MemoryFileBase_t : public FileBase_t {
 public:
  // Copies min(length, size - position) bytes.
  std::uint32_t Read(void* buffer, std::uint32_t length, std::uint32_t* done) override;
  // Grows the data when the write runs past its end; 8 (ERROR_NOT_ENOUGH_MEMORY) when it cannot.
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t* done) override;
  std::uint64_t GetSize() override;
  // The origin sets the position first (start: 0, end: the size); a result before 0 or beyond the size gives 160
  // (ERROR_BAD_ARGUMENTS) and leaves the position where the origin put it. The end itself is a valid position.
  std::uint32_t Seek(std::int64_t offset, int origin) override;
  std::int64_t Tell() override;

 protected:
  MemoryFileBase_t(std::vector<std::uint8_t>* data, std::uint64_t* position) : data(data), position(position) {}
  MemoryFileBase_t(const MemoryFileBase_t&) = delete;
  MemoryFileBase_t& operator=(const MemoryFileBase_t&) = delete;

  std::vector<std::uint8_t>* data;
  std::uint64_t* position;
};

class MemoryFile_t : public MemoryFileBase_t {
 public:
  MemoryFile_t() : MemoryFileBase_t(&data, &position) {}
  explicit MemoryFile_t(std::vector<std::uint8_t> bytes)
      : MemoryFileBase_t(&data, &position), data(std::move(bytes)) {}
  // Copies and moves take the bytes and position; the base pointers keep pointing at this object's own members.
  MemoryFile_t(const MemoryFile_t& other)
      : MemoryFileBase_t(&data, &position), position(other.position), data(other.data) {}
  MemoryFile_t(MemoryFile_t&& other) noexcept
      : MemoryFileBase_t(&data, &position), position(other.position), data(std::move(other.data)) {
    other.position = 0;
  }
  MemoryFile_t& operator=(const MemoryFile_t& other) {
    if (this != &other) {
      data = other.data;
      position = other.position;
    }
    return *this;
  }
  MemoryFile_t& operator=(MemoryFile_t&& other) noexcept {
    if (this != &other) {
      data = std::move(other.data);
      position = other.position;
      other.position = 0;
    }
    return *this;
  }

  std::uint64_t position = 0;
  std::vector<std::uint8_t> data;
};

// Moves a file (UTF-8 paths), replacing an existing target. True on success; GetLastError tells why not.
bool RenameFile(const std::string& from, const std::string& to);

// Whether root + rel reaches its last component through a symbolic link: true when one of the folders that rel
// names on the way (below root; root itself is not looked at) is a link. A path that passes through one may end
// anywhere, so the walks of a game folder refuse it. rel uses '/' or '\\' between its parts.
bool PassesThroughLink(const std::string& root, const std::string& rel);

// The file's last write time in whole seconds since 1970-01-01 UTC: the current time in seconds less the file's
// age in whole seconds; the current time for a write time in the future; 0 before 1970 and when the file cannot
// be opened or its time cannot be read.
std::int64_t GetFileWriteTime(const char* utf8Path);

// Closes *handle unless it is INVALID_HANDLE_VALUE or null; a closed handle is set to INVALID_HANDLE_VALUE.
void CloseHandleIfValid(HANDLE* handle);

// The characters after the last '.' of the whole path, lower-cased with the current C locale; empty without a '.'.
std::string GetLowerCaseExtension(const std::string& path);
