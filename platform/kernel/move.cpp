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

bool RenameNoReplace(const std::string& from, const std::string& to, int& error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // A file system without the flag: check, then rename (a race the flag would have closed).
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) {
    error = EEXIST;
    return false;
  }
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

BOOL SyncFolderOf(const std::string& path) {
  int fd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FALSE;
  fsync(fd);
  close(fd);
  return TRUE;
}

}  // namespace

namespace platform::kernel {

BOOL MoveByCopy(const std::string& from, const std::string& to, bool replaceExisting) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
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
  std::string temporary = to + ".moving-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  int target = mkostemp(name.data(), O_CLOEXEC);
  if (target < 0) {
    int error = errno;
    close(source);
    return FailErrno(error, to);
  }
  temporary = name.data();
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
      if (rename(temporary.c_str(), to.c_str()) != 0) error = errno;
    } else {
      RenameNoReplace(temporary, to, error);  // sets `error` on failure
    }
  }
  if (error) {
    unlink(temporary.c_str());
    return FailErrno(error, to);
  }
  SyncFolderOf(to);
  // The copy is in place; a source that cannot be removed leaves two copies and reports the failure.
  if (unlink(from.c_str()) != 0) return FailErrno(errno, from);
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
  struct stat source, target;
  if (lstat(from.c_str(), &source) != 0) return FailErrno(errno, from);
  bool targetExists = lstat(to.c_str(), &target) == 0;
  if (targetExists && !(source.st_dev == target.st_dev && source.st_ino == target.st_ino)) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    // Windows never replaces a folder, nor a file with a folder.
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  }
  int error = 0;
  if (replace ? rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to, error)) return TRUE;
  if (replace) error = errno;
  if (error == EXDEV) return MoveByCopy(from, to, replace);
  if (error == EEXIST && !replace) return Fail(ERROR_ALREADY_EXISTS);
  return FailErrno(error, to);
}
