/*
 * Implements the Win32 file calls on POSIX descriptors. CreateFileW turns a disposition, access
 * mask and share mode into openat flags, a non-blocking flock and a later truncation, then
 * publishes a FileObject that holds the descriptor and the access the caller asked for. The handle
 * calls acquire that object for their duration, check its recorded access, and loop over read,
 * write, lseek or fstat, mapping errno to Win32 codes. The path calls convert the path with
 * ToPosixPath, resolve it with ResolvePath, and act relative to the folder descriptor that
 * ResolvePath yields.
 */
#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/object.h"

namespace platform::kernel {

// Runs only when the last reference is released, so a call that still holds the object keeps the
// descriptor open.
FileObject::~FileObject() {
  if (fd >= 0) close(fd);
}

// The name must be longer than the suffix: "a.EXE" counts, and a bare ".exe" does not.
bool HasExecutableName(const std::string& posixPath) {
  std::string name = LastComponent(posixPath);
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

mode_t CreationMode(const std::string& posixPath, bool readOnly) {
  // Example: a read-only "setup.exe" gives 0777 & ~0222 = 0555, and "notes.txt" gives 0666; the
  // process umask still applies when open uses the mode.
  mode_t mode = HasExecutableName(posixPath) ? 0777 : 0666;
  return readOnly ? mode & ~0222 : mode;
}

// A file is read-only only when nobody has a write bit: 0444 is read-only, while 0644 and 0464 are
// normal.
DWORD AttributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (info.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace platform::kernel

using namespace platform::kernel;

namespace {

// Opens without truncating: a file held exclusively elsewhere must keep its content.
int OpenFile(const PathAt& at, int flags, mode_t mode, DWORD disposition, bool& existed) {
  const char* path = at.name.c_str();
  // For a confined path the last component must not be a link either.
  flags |= at.NoFollow();
  existed = false;
  // The retries matter only for the two always-dispositions: CREATE_NEW and the open-existing
  // cases return on the first pass.
  for (int attempt = 0; attempt < 8; ++attempt) {
    switch (disposition) {
      case CREATE_NEW:
        return openat(at.dir, path, flags | O_CREAT | O_EXCL, mode);
      case OPEN_EXISTING:
      case TRUNCATE_EXISTING:
        // This is set before the open so that CreateFileW truncates an opened TRUNCATE_EXISTING
        // file.
        existed = true;
        return openat(at.dir, path, flags);
      default: {  // CREATE_ALWAYS, OPEN_ALWAYS: tell whether the file was there
        // Creating with O_EXCL first tells a new file from an existing one without a separate stat
        // that could race the open.
        int fd = openat(at.dir, path, flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = openat(at.dir, path, flags);
        // ENOENT here means the file vanished after EEXIST; success or any other error ends the
        // attempt.
        if (fd >= 0 || errno != ENOENT) {
          existed = fd >= 0;
          return fd;
        }
        break;  // removed in between: try again
      }
    }
  }
  // Reached only when the file appeared and vanished on all eight passes.
  return -1;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return INVALID_HANDLE_VALUE;
  // Dispositions outside CREATE_NEW through TRUNCATE_EXISTING are refused before any file is
  // touched.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool canRead = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  if (disposition == TRUNCATE_EXISTING && !canWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // Truncating needs a writable descriptor even when the caller only asked to read.
  bool needWrite = canWrite || truncate;
  // Example: GENERIC_READ with CREATE_ALWAYS opens O_RDWR, GENERIC_WRITE alone opens O_WRONLY, and
  // no access with OPEN_EXISTING opens O_RDONLY.
  int flags = O_CLOEXEC | (needWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
  // With O_DSYNC each write returns only once its data has reached storage.
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  bool readOnly = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  mode_t mode = CreationMode(posix, readOnly);
  // A hidden file (the stored login) is made for its owner's eyes alone.
  if (flagsAndAttributes & FILE_ATTRIBUTE_HIDDEN) mode &= 0700;

  PathAt at;
  if (!ResolvePath(posix, at)) return INVALID_HANDLE_VALUE;
  bool existed = false;
  int fd = OpenFile(at, flags, mode, disposition, existed);
  if (fd < 0) {
    int error = errno;
    // EEXIST comes only from CREATE_NEW's exclusive create, so it gets the file-exists code
    // instead of the generic mapping.
    if (error == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else FailErrno(error, posix);
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // Folders open like files here, so they are refused unless the caller passed
  // FILE_FLAG_BACKUP_SEMANTICS.
  if (fstat(fd, &info) != 0 || (S_ISDIR(info.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A file system without flock (some network ones) only loses the exclusivity, which is advisory anyway.
  if (flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    // A share mode of 0 asks for an exclusive lock and any other mode for a shared one. Under
    // LOCK_NB, EWOULDBLOCK means a conflicting lock is held through another open.
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Truncation happens only after the lock succeeds, and only for a file that was already there,
  // because a new file is already empty.
  if (truncate && existed && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    FailErrno(error, posix);
    return INVALID_HANDLE_VALUE;
  }
  // Example: an existing 0644 file becomes 0644 | (0444 >> 2) = 0755.
  if (disposition == CREATE_ALWAYS && existed && HasExecutableName(posix)) {
    // Made anew: executable wherever it is readable, as a freshly created program would be.
    fchmod(fd, (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2));
  }
  // canRead and canWrite record the caller's request, not the descriptor's mode. ReadFile,
  // WriteFile and SetEndOfFile check these fields.
  auto* file = new FileObject;
  file->fd = fd;
  file->canRead = canRead;
  file->canWrite = canWrite;
  // On success with CREATE_ALWAYS or OPEN_ALWAYS, the last error tells whether the file already
  // existed; otherwise it is cleared.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return Publish(file);
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD length, DWORD* done, void*) {
  // Zeroed first, so that every early failure, including an unknown handle, reports no bytes.
  if (done) *done = 0;
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  if (!file->canRead) return Fail(ERROR_ACCESS_DENIED);
  // A null buffer is allowed only with length 0, which reads nothing and succeeds.
  if (!buffer && length > 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD total = 0;
  // Reads until the request is full or read returns 0, so TRUE with a short count means end of
  // file was reached; EINTR is retried.
  while (total < length) {
    ssize_t n = read(file->fd, static_cast<char*>(buffer) + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      // Bytes already read stay in the buffer and are counted even though the call fails.
      if (done) *done = total;
      return FailErrno(error);
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD length, DWORD* done, void*) {
  if (done) *done = 0;
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
  if (!buffer && length > 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD total = 0;
  // Partial writes are continued until all length bytes are written.
  while (total < length) {
    ssize_t n = write(file->fd, static_cast<const char*>(buffer) + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      if (done) *done = total;
      return FailErrno(error);
    }
    if (n == 0) {  // no progress and no error: give up rather than spin
      if (done) *done = total;
      return Fail(ERROR_WRITE_FAULT);
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  struct stat info;
  if (fstat(file->fd, &info) != 0) return FailErrno(errno);
  size->QuadPart = info.st_size;
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  // The array is indexed by origin, which relies on FILE_BEGIN, FILE_CURRENT and FILE_END being 0,
  // 1 and 2.
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  // For the other origins, lseek itself rejects a result below 0 with EINVAL. For example,
  // FILE_CURRENT -20 at position 10 maps to the same code below.
  if (origin == FILE_BEGIN && distance.QuadPart < 0) return Fail(ERROR_NEGATIVE_SEEK);
  off_t position = lseek(file->fd, static_cast<off_t>(distance.QuadPart), whence[origin]);
  if (position < 0) return errno == EINVAL ? Fail(ERROR_NEGATIVE_SEEK) : FailErrno(errno);
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
  // The current position becomes the end: ftruncate cuts the file there, or extends it with zeros
  // when the position lies past the end.
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  // No access check: any open file handle can be flushed.
  if (fsync(file->fd) != 0) return FailErrno(errno);
  return TRUE;
}

namespace {

// FILETIME tick counts for the four stamps of one file.
struct Times {
  std::uint64_t creation, access, write, change;
};

bool ReadTimes(int fd, Times& times, struct stat& info) {
  if (fstat(fd, &info) != 0) return false;
  times.access = FileTimeFromTimespec(info.st_atim);
  times.write = FileTimeFromTimespec(info.st_mtim);
  times.change = FileTimeFromTimespec(info.st_ctim);
  // Creation falls back to the last write time when the file system reports no birth time.
  times.creation = times.write;
  struct statx extended;
  // An empty path with AT_EMPTY_PATH queries the descriptor itself, and stx_mask tells whether a
  // birth time came back.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
    struct timespec birth{static_cast<time_t>(extended.stx_btime.tv_sec), static_cast<long>(extended.stx_btime.tv_nsec)};
    times.creation = FileTimeFromTimespec(birth);
  }
  return true;
}

}  // namespace

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  Times times;
  struct stat info;
  if (!ReadTimes(file->fd, times, info)) return FailErrno(errno);
  // Each output is optional: a null pointer is skipped.
  if (creation) *creation = ToFileTime(times.creation);
  if (lastAccess) *lastAccess = ToFileTime(times.access);
  if (lastWrite) *lastWrite = ToFileTime(times.write);
  return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS infoClass, void* info, DWORD size) {
  Ref<FileObject> file = Acquire<FileObject>(handle);
  if (!file) return FALSE;
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  Times times;
  struct stat status;
  if (!ReadTimes(file->fd, times, status)) return FailErrno(errno);
  if (infoClass == FileStandardInfo) {
    // The size is checked per class, so the buffer need only fit the class that was asked for.
    if (size < sizeof(FILE_STANDARD_INFO)) return Fail(ERROR_BAD_LENGTH);
    FILE_STANDARD_INFO standard{};
    // st_blocks counts 512-byte units: 3 blocks give an AllocationSize of 1536.
    standard.AllocationSize.QuadPart = static_cast<LONGLONG>(status.st_blocks) * 512;
    standard.EndOfFile.QuadPart = S_ISDIR(status.st_mode) ? 0 : status.st_size;
    standard.NumberOfLinks = static_cast<DWORD>(status.st_nlink);
    standard.DeletePending = FALSE;
    standard.Directory = S_ISDIR(status.st_mode) ? TRUE : FALSE;
    std::memcpy(info, &standard, sizeof(standard));
    return TRUE;
  }
  if (infoClass == FileBasicInfo) {
    if (size < sizeof(FILE_BASIC_INFO)) return Fail(ERROR_BAD_LENGTH);
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = static_cast<LONGLONG>(times.creation);
    basic.LastAccessTime.QuadPart = static_cast<LONGLONG>(times.access);
    basic.LastWriteTime.QuadPart = static_cast<LONGLONG>(times.write);
    basic.ChangeTime.QuadPart = static_cast<LONGLONG>(times.change);
    basic.FileAttributes = AttributesOf(status);
    std::memcpy(info, &basic, sizeof(basic));
    return TRUE;
  }
  // Any other information class is refused.
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return FALSE;
  PathAt at;
  if (!ResolvePath(posix, at)) return FALSE;
  // Flag 0 makes unlinkat refuse a folder, which leaves RemoveDirectoryW as the way to remove one.
  if (unlinkat(at.dir, at.name.c_str(), 0) != 0) return FailErrno(errno, posix);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return INVALID_FILE_ATTRIBUTES;
  PathAt at;
  if (!ResolvePath(posix, at)) return INVALID_FILE_ATTRIBUTES;
  struct stat info;
  // The link itself is examined first, so a symbolic link is reported as a reparse point rather
  // than as its target.
  if (fstatat(at.dir, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    FailErrno(errno, posix);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISLNK(info.st_mode)) {
    struct stat target;
    // A dangling link, or a link to a file, reports only the reparse-point bit.
    const bool toFolder = fstatat(at.dir, at.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    return FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : 0u);
  }
  return AttributesOf(info);
}

namespace {

BOOL MakeDirectory(const std::string& posix) {
  PathAt at;
  if (!ResolvePath(posix, at)) return FALSE;
  if (mkdirat(at.dir, at.name.c_str(), 0777) != 0) return FailErrno(errno, posix);
  return TRUE;
}

}  // namespace

// Same as CreateDirectoryW except for the narrow path; the security attributes are ignored by
// both.
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES*) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return FALSE;
  return MakeDirectory(posix);
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES*) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return FALSE;
  return MakeDirectory(posix);
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string posix;
  if (!ToPosixPath(path, posix)) return FALSE;
  PathAt at;
  if (!ResolvePath(posix, at)) return FALSE;
  if (unlinkat(at.dir, at.name.c_str(), AT_REMOVEDIR) != 0) {
    int error = errno;
    // ENOTDIR means either the last component exists but is not a folder, which gives
    // ERROR_DIRECTORY, or a folder on the way is missing, which is left to the errno mapping.
    if (error == ENOTDIR) {
      struct stat info;
      if (fstatat(at.dir, at.name.c_str(), &info, 0) == 0) return Fail(ERROR_DIRECTORY);
    }
    // rmdir may report a non-empty folder as EEXIST.
    if (error == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return FailErrno(error, posix);
  }
  return TRUE;
}
