// The test seam of the kernel layer: injected move failures. Nothing here acts unless a test installs a predicate
// or the environment variable VORNAK_TEST_LOCKED_FILES is set. A build without tests compiles none of it.
#ifdef VORNAK_TEST_SEAMS
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/kernel/internal.h"
#include "platform/testing.h"

namespace {

std::mutex& HookMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::function<bool(const std::string&, const std::string&)>& MoveFailure() {
  static auto* predicate = new std::function<bool(const std::string&, const std::string&)>;
  return *predicate;
}

bool NameIsListed(std::string_view list, const std::string& name) {
  while (!list.empty()) {
    size_t colon = list.find(':');
    if (list.substr(0, colon) == name) return !name.empty();
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

namespace platform::testing {

void SetMoveFileFailure(std::function<bool(const std::string& fromUtf8, const std::string& toUtf8)> predicate) {
  std::lock_guard lock(HookMutex());
  MoveFailure() = std::move(predicate);
}

}  // namespace platform::testing

namespace platform::kernel {

bool MoveIsBlockedForTesting(const std::string& from, const std::string& to) {
  if (const char* locked = std::getenv("VORNAK_TEST_LOCKED_FILES")) {
    if (NameIsListed(locked, LastComponent(from)) || NameIsListed(locked, LastComponent(to))) return true;
  }
  std::function<bool(const std::string&, const std::string&)> predicate;
  {
    std::lock_guard lock(HookMutex());
    predicate = MoveFailure();
  }
  return predicate && predicate(from, to);
}

}  // namespace platform::kernel
#endif
