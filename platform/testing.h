// The kernel layer's test seam: failures that tests inject where nothing on Linux would make the real call fail
// (a file held open by a running process cannot be moved on Windows; here, and as root, a rename always works).
//
// Two ways in, both inert unless used:
// - in-process: SetMoveFileFailure installs a predicate over the POSIX paths (UTF-8) of each MoveFileExW; when it
//   returns true the move fails with ERROR_SHARING_VIOLATION (32) and nothing is touched. Thread-safe; an empty
//   function removes it.
// - across processes (end-to-end tests of a started program): the environment variable VORNAK_TEST_LOCKED_FILES,
//   a ':'-separated list of file names (last path components). A move whose source or target has one of these
//   names fails with ERROR_SHARING_VIOLATION. Read at every move, honoured only when set.
// A build without tests (no VORNAK_TEST_SEAMS) holds neither.
#pragma once

#ifdef VORNAK_TEST_SEAMS
#include <functional>
#include <string>

namespace platform::testing {

void SetMoveFileFailure(std::function<bool(const std::string& fromUtf8, const std::string& toUtf8)> predicate);

}  // namespace platform::testing
#endif
