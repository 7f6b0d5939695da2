// Records what received packets report through the login-server events, for the tests to look at and wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "network/login_events.h"

class EventRecorder {
 public:
  struct Session {
    std::vector<std::uint8_t> sessionId;
    std::vector<std::uint8_t> token;
    bool steamLinked = false;
    bool keepLoginFile = false;
    std::uint64_t accountValue = 0;
  };

  EventRecorder() {
    LoginServerEvents_t events;
    events.onTokenSessionID = [this](const std::uint8_t(&sessionId)[64], const std::uint8_t(&token)[64],
                                     bool steamLinked, bool keepLoginFile, std::uint64_t accountValue) {
      Add([&] {
        sessions.push_back({{sessionId, sessionId + 64}, {token, token + 64}, steamLinked, keepLoginFile, accountValue});
        log.push_back("session");
      });
    };
    events.onLoginError = [this](ELoginError error) {
      Add([&] { log.push_back("login error " + std::to_string(static_cast<int>(error))); });
    };
    events.showLogin2FA = [this](bool wrongCode) {
      Add([&] { log.push_back(wrongCode ? "2fa wrong" : "2fa"); });
    };
    events.onSessionEnded = [this] { Add([&] { log.push_back("session ended"); }); };
    events.addOwnedGame = [this](unsigned id) { Add([&] { log.push_back("game " + std::to_string(id)); }); };
    events.onOwnedGamesLoaded = [this](bool ok) { Add([&] { log.push_back(ok ? "games loaded" : "games failed"); }); };
    SetLoginServerEvents(events);
  }
  ~EventRecorder() { SetLoginServerEvents(LoginServerEvents_t{}); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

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
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return log.size() >= count; });
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
    sessions.clear();
  }

 private:
  template <typename Change>
  void Add(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
    }
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  std::vector<Session> sessions;
};
