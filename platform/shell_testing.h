// Test seam of the shell layer: what ShellExecuteW would hand to xdg-open, recorded instead of started.
#pragma once

#ifdef VORNAK_TEST_SEAMS
#include <functional>
#include <string>

namespace platform::shell::testing {

struct ShellOpen_t {
  std::u16string verb;    // empty for a null verb
  std::u16string target;  // as given
  std::string argument;   // the one argument xdg-open would get: the URL, or the absolute POSIX path
  int show = 0;
};

// While set, a ShellExecuteW that would start xdg-open calls recorder instead (on the caller's thread) and answers
// success; failures before that point (unknown verb, missing file) are answered as without it. Thread-safe; an
// empty function removes it.
void SetShellExecuteRecorder(std::function<void(const ShellOpen_t&)> recorder);

}  // namespace platform::shell::testing
#endif
