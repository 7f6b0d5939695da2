/*
 * Opens a C stdio stream for a UTF-16 path. The mode string becomes open flags, close-on-exec
 * always included. The path is resolved through the layer's confinement, and the file is opened
 * with openat on the resolved folder and name. fdopen then wraps the descriptor.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/kernel/files.h"
#include "platform/kernel/internal.h"

using namespace platform::kernel;

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  std::string posix;
  if (!mode || !ToPosixPath(path, posix)) {
    // A null mode or path gives EINVAL; a path that fails to convert gives ENOENT.
    errno = path && mode ? ENOENT : EINVAL;
    return nullptr;
  }
  // Mode letters: the access first, then modifiers in any order.
  int flags = O_CLOEXEC;
  std::string stdioMode;
  switch (mode[0]) {
    case u'r':
      flags |= O_RDONLY;
      break;
    case u'w':
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case u'a':
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  stdioMode += static_cast<char>(mode[0]);
  bool update = false;
  for (const WCHAR* m = mode + 1; *m; ++m) {
    if (*m == u'+') update = true;
    else if (*m == u'x' && mode[0] == u'w') flags |= O_EXCL;
    else if (*m != u'b' && *m != u't') {
      errno = EINVAL;
      return nullptr;
    }
  }
  if (update) {
    // A plus replaces the access with read-write and keeps creation flags: "a+" becomes O_RDWR,
    // O_CREAT and O_APPEND.
    flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    stdioMode += '+';
  }
  PathAt at;
  if (!ResolvePath(posix, at)) {
    // A refused link maps to ELOOP; any other resolution failure maps to ENOENT.
    errno = GetLastError() == ERROR_CANT_RESOLVE_FILENAME ? ELOOP : ENOENT;
    return nullptr;
  }
  int fd = openat(at.dir, at.name.c_str(), flags | at.NoFollow(), CreationMode(posix, false));
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, stdioMode.c_str());
  if (!file) {
    // errno is saved so that close cannot overwrite fdopen's error.
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
