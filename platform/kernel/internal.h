// Helpers shared by the kernel layer's sources: error codes from errno, path conversion, time conversion.
#pragma once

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
