// What received login-server packets report to the launcher. The interface installs its handlers at start-up;
// until then (and for any member left empty) a packet's report goes nowhere and nothing happens. Handlers run on
// the connection's receiver thread and take the interface locks themselves.
#pragma once

#include <cstdint>
#include <functional>

enum class ELoginError : int { EmailNotConfirmed = 0, WrongLogin = 1, OtherLoginError = 2 };

struct LoginServerEvents_t {
  // NetworkPacketTokenSessionID: a session was established.
  std::function<void(const std::uint8_t (&sessionId)[64], const std::uint8_t (&token)[64], bool steamLinked,
                     bool keepLoginFile, std::uint64_t accountValue)>
      onTokenSessionID;
  // Error codes 10, 11 and 18.
  std::function<void(ELoginError error)> onLoginError;
  // Error codes 27 (false) and 28 (true).
  std::function<void(bool wrongCode)> showLogin2FA;
  // Error code 14.
  std::function<void()> onSessionEnded;
  // Each item of NetworkPacketGameIDs, in order.
  std::function<void(unsigned productId)> addOwnedGame;
  // true after the last item of NetworkPacketGameIDs and on error code 13.
  std::function<void(bool ok)> onOwnedGamesLoaded;
};

// Replaces every handler (thread-safe; a handler already running finishes with the old set).
void SetLoginServerEvents(const LoginServerEvents_t& events);
// A copy of the installed handlers.
LoginServerEvents_t GetLoginServerEvents();
