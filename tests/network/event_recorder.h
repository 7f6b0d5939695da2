// Records what received packets report through the login-server events, for the tests to look at and wait for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "process/interface_hooks.h"

// Sets the handlers on the shared InterfaceHooks while it lives and nulls them when it goes. All
// handlers find it through one static pointer, so a second live recorder would take over the
// handlers of the first.
class EventRecorder {
 public:
  // One onTokenSessionID call, copied; sessionId and token always hold the 64 bytes the handler
  // receives.
  struct Session {
    std::vector<std::uint8_t> sessionId;
    std::vector<std::uint8_t> token;
    bool steamLinked = false;
    bool keepLoginFile = false;
    std::uint64_t accountValue = 0;
  };

  EventRecorder() {
    installed = this;
    InterfaceHooks_t& events = InterfaceHooks;
    // The handler captures nothing and so reaches the recorder only through installed.
    events.onTokenSessionID = [](const std::uint8_t(&sessionId)[64], const std::uint8_t(&token)[64],
                                 bool steamLinked, bool keepLoginFile, std::uint64_t accountValue) {
      EventRecorder* recorder = installed.load();
      // The Session and its "session" log entry are added under one lock, so a WaitForLog caller
      // that sees "session" also finds the Session stored.
      recorder->Add([&] {
        recorder->sessions.push_back({{sessionId, sessionId + 64}, {token, token + 64}, steamLinked, keepLoginFile, accountValue});
        recorder->log.push_back("session");
      });
    };
    events.onLoginError = [](ELoginError error) {
      // The error is logged as its integer value, e.g. "login error 1".
      Record([&](auto& log) { log.push_back("login error " + std::to_string(static_cast<int>(error))); });
    };
    events.showLogin2FA = [](bool wrongCode) {
      Record([&](auto& log) { log.push_back(wrongCode ? "2fa wrong" : "2fa"); });
    };
    events.onSessionEnded = [] { Record([](auto& log) { log.push_back("session ended"); }); };
    events.addOwnedGame = [](unsigned id) { Record([&](auto& log) { log.push_back("game " + std::to_string(id)); }); };
    events.onOwnedGamesLoaded = [](bool ok) {
      Record([&](auto& log) { log.push_back(ok ? "games loaded" : "games failed"); });
    };
  }
  // Every handler is nulled before installed is cleared.
  ~EventRecorder() {
    InterfaceHooks_t& events = InterfaceHooks;
    events.onTokenSessionID = nullptr;
    events.onLoginError = nullptr;
    events.showLogin2FA = nullptr;
    events.onSessionEnded = nullptr;
    events.addOwnedGame = nullptr;
    events.onOwnedGamesLoaded = nullptr;
    installed = nullptr;
  }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // A copy taken under the lock, so a test can read it while handlers keep appending.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
  std::vector<Session> Sessions() {
    std::lock_guard<std::mutex> lock(mutex);
    return sessions;
  }
  // Waits until the log holds at least count entries (10 s at most); the log as it is then.
  std::vector<std::string> WaitForLog(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is rechecked after each wake-up; after 10 s the shorter log comes back, so
    // callers must check its size themselves.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= count; });
    return log;
  }
  // Clear wakes no waiter.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
    sessions.clear();
  }

 private:
  // The recorder the installed handlers write to (the handlers are plain functions).
  static inline std::atomic<EventRecorder*> installed{nullptr};

  // Used by the handlers that only append to log.
  template <typename Change>
  static void Record(Change change) {
    EventRecorder* recorder = installed.load();
    recorder->Add([&] { change(recorder->log); });
  }

  // Runs change under the mutex and notifies after releasing it, so woken waiters do not block at
  // once on a held mutex.
  template <typename Change>
  void Add(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // Guards log and sessions.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  std::vector<Session> sessions;
};
