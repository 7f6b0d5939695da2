// Helpers shared by the kernel layer's sources: error codes from errno, path conversion, time conversion.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

#include "platform/kernel.h"

struct timespec;

namespace platform::kernel {

// The Win32 code for an errno value. For ENOENT the answer depends on the path: 2 when its folder exists, 3 when
// it does not (the path may be empty when there is none).
DWORD ErrorFromErrno(int error, const std::string& posixPath = std::string());
// Sets the last error from errno (the value passed) and returns FALSE, for one-line failure returns.
BOOL FailErrno(int error, const std::string& posixPath = std::string());
BOOL Fail(DWORD error);

// A Win32-style path as a POSIX path: UTF-8, "\\?\" stripped, '\' turned into '/', the drive "C:" standing for
// "/". False with the last error set for a null, empty or unrepresentable path.
bool ToPosixPath(LPCWSTR path, std::string& posix);
bool ToPosixPath(LPCSTR path, std::string& posix);

// Where a file call acts on a path: the folder that holds its last component, and that component's name. A path
// below a root that ConfineFileCalls registered is walked to that folder with no link followed past the root's
// linkable depth; `dir` is then that folder's descriptor, `name` the last component alone, and `confined` says
// that the call must not follow a link there either. Any other path acts as it stands: AT_FDCWD and the path.
struct PathAt {
  PathAt() = default;
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;
  ~PathAt();

  int NoFollow() const { return confined ? O_NOFOLLOW : 0; }

  int dir = AT_FDCWD;
  std::string name;
  bool confined = false;
};

// Resolves a POSIX path for a file call. False with the last error set when the walk meets a link
// (ERROR_CANT_RESOLVE_FILENAME), a missing folder (ERROR_PATH_NOT_FOUND) or another failure.
bool ResolvePath(const std::string& posixPath, PathAt& at);
// Creates a new file beside at.name, in the folder the walk reached: named at.name + tag + random hex digits, made
// with O_EXCL and O_NOFOLLOW, open for writing. Its descriptor, with its name in at.dir in *name; -1 with errno set
// (EEXIST when every name tried was taken).
int CreateFileBeside(const PathAt& at, const char* tag, mode_t mode, std::string* name);
// Opens the folder at.name in at.dir for listing (O_RDONLY | O_DIRECTORY, and O_NOFOLLOW when confined); -1 with
// errno set on failure, ELOOP when a confined name is a link.
int OpenFolderAt(const PathAt& at);

// The folder that holds the path's last component ("." for a bare name).
std::string ParentOf(const std::string& posixPath);
// The last component of a path (after any trailing '/' is ignored).
std::string LastComponent(const std::string& posixPath);

// 100 ns units since 1601-01-01 UTC.
std::uint64_t FileTimeFromTimespec(const struct timespec& time);
FILETIME ToFileTime(std::uint64_t ticks);

// The move itself, by copy when a rename cannot cross file systems: copies `from` into a temporary file beside
// `to` with its mode and times, flushes it to disk, renames it over (or, without replace, next to no existing) `to`
// and then unlinks `from`. On failure nothing is left beside `to` and `from` is untouched.
BOOL MoveByCopy(const std::string& from, const std::string& to, bool replaceExisting);

#ifdef VORNAK_TEST_SEAMS
// The test seam (testing.cpp): whether a move of these paths must fail as if a running process held the file.
bool MoveIsBlockedForTesting(const std::string& from, const std::string& to);
#endif

}  // namespace platform::kernel
