#include "network/login_events.h"

#include "foundation/mutex.h"

namespace {

// A leaf lock: handlers are copied out under it and called after it is released, so that they may take the
// interface locks.
constinit MUTEX eventsMutex;
LoginServerEvents_t& Installed() {
  static LoginServerEvents_t events;
  return events;
}

}  // namespace

void SetLoginServerEvents(const LoginServerEvents_t& events) {
  LoginServerEvents_t copy = events;
  LOCK lock(&eventsMutex);
  std::swap(Installed(), copy);
}

LoginServerEvents_t GetLoginServerEvents() {
  LOCK lock(&eventsMutex);
  return Installed();
}
