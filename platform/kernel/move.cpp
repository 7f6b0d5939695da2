#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/kernel/internal.h"

using namespace platform::kernel;

namespace {

bool RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, int& error) {
  if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // A file system without the flag: check, then rename (a race the flag would have closed).
  struct stat info;
  if (fstatat(toDir, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    error = EEXIST;
    return false;
  }
  if (renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return true;
  error = errno;
  return false;
}

// The folder that holds `at`, where a temporary file beside it is made and renamed.
BOOL SyncFolderOf(const PathAt& at) {
  int fd = at.confined ? openat(at.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : open(ParentOf(at.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  fsync(fd);
  close(fd);
  return TRUE;
}

}  // namespace

namespace platform::kernel {

BOOL MoveByCopy(const std::string& from, const std::string& to, bool replaceExisting) {
  PathAt fromAt, toAt;
  if (!ResolvePath(from, fromAt) || !ResolvePath(to, toAt)) return FALSE;
  int source = openat(fromAt.dir, fromAt.name.c_str(), O_RDONLY | O_CLOEXEC | fromAt.NoFollow());
  if (source < 0) return FailErrno(errno, from);
  struct stat info;
  if (fstat(source, &info) != 0) {
    int error = errno;
    close(source);
    return FailErrno(error);
  }
  if (!S_ISREG(info.st_mode)) {  // folders are not copied across file systems
    close(source);
    return Fail(ERROR_NOT_SAME_DEVICE);
  }
  // The temporary file lies beside the target, in the folder the target's walk reached.
  std::string temporary;
  const int target = CreateFileBeside(toAt, ".moving-", 0600, &temporary);
  if (target < 0) {
    int error = errno;
    close(source);
    return FailErrno(error, to);
  }
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error = errno;
      break;
    }
    for (ssize_t written = 0; written < n && !error;) {
      ssize_t w = write(target, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0 && errno != EINTR) error = errno;
      if (w > 0) written += w;
    }
    if (error) break;
  }
  if (!error && fchmod(target, info.st_mode & 07777) != 0) error = errno;
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (!error) futimens(target, times);
  if (!error && fsync(target) != 0) error = errno;
  close(source);
  if (close(target) != 0 && !error) error = errno;
  if (!error) {
    if (replaceExisting) {
      if (renameat(toAt.dir, temporary.c_str(), toAt.dir, toAt.name.c_str()) != 0) error = errno;
    } else {
      RenameNoReplace(toAt.dir, temporary, toAt.dir, toAt.name, error);  // sets `error` on failure
    }
  }
  if (error) {
    unlinkat(toAt.dir, temporary.c_str(), 0);
    return FailErrno(error, to);
  }
  SyncFolderOf(toAt);
  // The copy is in place; a source that cannot be removed leaves two copies and reports the failure.
  if (unlinkat(fromAt.dir, fromAt.name.c_str(), 0) != 0) return FailErrno(errno, from);
  return TRUE;
}

}  // namespace platform::kernel

BOOL MoveFileExW(LPCWSTR fromPath, LPCWSTR toPath, DWORD flags) {
  std::string from, to;
  if (!ToPosixPath(fromPath, from) || !ToPosixPath(toPath, to)) return FALSE;
#ifdef VORNAK_TEST_SEAMS
  if (MoveIsBlockedForTesting(from, to)) return Fail(ERROR_SHARING_VIOLATION);
#endif
  bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  PathAt fromAt, toAt;
  if (!ResolvePath(from, fromAt) || !ResolvePath(to, toAt)) return FALSE;
  struct stat source, target;
  if (fstatat(fromAt.dir, fromAt.name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno, from);
  bool targetExists = fstatat(toAt.dir, toAt.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (targetExists && !(source.st_dev == target.st_dev && source.st_ino == target.st_ino)) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    // Windows never replaces a folder, nor a file with a folder.
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  int error = 0;
  if (replace ? renameat(fromAt.dir, fromAt.name.c_str(), toAt.dir, toAt.name.c_str()) == 0
              : RenameNoReplace(fromAt.dir, fromAt.name, toAt.dir, toAt.name, error))
    return TRUE;
  if (replace) error = errno;
  if (error == EXDEV) return MoveByCopy(from, to, replace);
  if (error == EEXIST && !replace) return Fail(ERROR_ALREADY_EXISTS);
  return FailErrno(error, to);
}
