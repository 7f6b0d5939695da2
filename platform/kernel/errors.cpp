/*
 * Keeps each thread's Win32 last error and maps errno values to Win32 codes. FailErrno and Fail
 * set that code and return FALSE, so a wrapper can fail in one statement.
 */
#include <cerrno>
#include <sys/stat.h>

#include "platform/kernel/internal.h"

namespace {
// Per thread, so one thread's failure never replaces the code another thread is about to read.
thread_local DWORD lastError = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

namespace platform::kernel {

DWORD ErrorFromErrno(int error, const std::string& posixPath) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      // ENOENT tells a missing file from a missing folder. With no path it is the file case.
      // Otherwise it is the file case only when stat finds ParentOf the path to be a folder, and
      // the path case when that parent is absent or not a folder.
      if (posixPath.empty()) return ERROR_FILE_NOT_FOUND;
      struct stat info;
      std::string parent = ParentOf(posixPath);
      return stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    // EEXIST always becomes 183 here; a caller that needs ERROR_FILE_EXISTS (80) must set it
    // itself.
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EDQUOT:
      return ERROR_DISK_QUOTA_EXCEEDED;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EBUSY:
      return ERROR_BUSY;
    case ETXTBSY:
    // A busy executable and a lock that would block both read as a sharing violation.
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case EIO:
      return ERROR_IO_DEVICE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    // Any errno not listed falls back to ERROR_GEN_FAILURE.
    default:
      return ERROR_GEN_FAILURE;
  }
}

BOOL FailErrno(int error, const std::string& posixPath) {
  SetLastError(ErrorFromErrno(error, posixPath));
  return FALSE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace platform::kernel
