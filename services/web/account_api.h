// The web host's account side, as the launcher uses it:
//
//   GET /index.php?action=steamloginlauncher&ticket=<hex>&appid=<n>
//   GET /index.php?action=steamregisterlauncher&sessionid=<id>&username=<name>[&password=<offline password>]
//   GET /index.php?action=steamchangeofflinepassword&sessionid=<id>[&password=<new password>]
//   GET /index.php?action=steamdeleteaccount&sessionid=<id>
//
// each answered by one XML element <account error="n" .../> with, where they apply, the attributes sessionID (a web
// session for the follow-up actions, valid 10 minutes), username and token (128 lower-case hexadecimal digits, a
// session token the login server accepts). Codes:
//   steamloginlauncher: 1 ticket not accepted, 2 a Steam-made account without offline password (username and
//     token given), 3 a Steam-made account with an offline password, 4 a regular account linked to Steam, 5 no
//     account for this Steam user.
//   steamregisterlauncher: 0 done (token), 1 user name taken, 2 Steam user has an account, 6 user name not 3 to 32
//     characters (letters, digits, space, '.', '_', '-'), 7 to 11 the password rules (a digit, an upper-case and a
//     lower-case letter, another character, 8 to 64 bytes), 12 Steam not reachable, -1 session expired.
//   steamchangeofflinepassword: 0 done, 2 no account, 7 to 11 password rules, -1 session expired.
//   steamdeleteaccount: 0 done, 1 could not be deleted, 2 no account, -1 session expired.
//   Any other action: 1.
//
// The browser sign-in pages: /account/login-launcher and /account/login-google-launcher show a sign-in form (GET)
// and take it (POST: username, password, code when the account has a second factor); a good sign-in sends the
// browser to the launcher's callback http://localhost:<port>/login/<name>/<token>. /account/login-launcher-success
// is the page the launcher sends the browser to afterwards.
//
// Steam itself is not there: which tickets Steam accepts, and for which Steam user, is set here (tests, demo).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/common/accounts.h"

namespace services {

class WebServer;

class AccountWebApi {
 public:
  explicit AccountWebApi(std::shared_ptr<AccountStore> accounts, std::uint16_t browserCallbackPort = 8080);
  AccountWebApi(const AccountWebApi&) = delete;
  AccountWebApi& operator=(const AccountWebApi&) = delete;

  // Registers the routes on web. The API must outlive the server.
  void AddRoutes(WebServer& web);

  // A ticket (its lower-case hex, as the launcher sends it) that Steam accepts for the Steam user steamId.
  void AddSteamTicket(const std::string& ticketHex, std::uint64_t steamId);
  // Links a Steam user to an existing account: one made through Steam (with or without an offline password) or a
  // regular one.
  void LinkSteamAccount(std::uint64_t steamId, const std::string& userName, bool madeThroughSteam,
                        bool hasOfflinePassword);
  // The account a Steam user is linked to.
  std::optional<std::string> LinkedAccount(std::uint64_t steamId) const;
  // Steam cannot be asked: tickets are not accepted, registration answers 12.
  void SetSteamUnavailable(bool unavailable);
  // Ends every web session: the follow-up actions answer -1.
  void ExpireSessions();
  void SetBrowserCallbackPort(std::uint16_t port);

 private:
  struct SteamLink {
    std::string userName;
    bool madeThroughSteam = false;
    bool hasOfflinePassword = false;
  };
  struct WebSession {
    std::uint64_t steamId = 0;
    std::chrono::steady_clock::time_point expires;
  };
  struct Answer {
    int error = 0;
    std::string sessionID, username, token;
  };

  Answer SteamLogin(const std::string& ticketHex);
  Answer Register(const std::string& sessionId, const std::string& userName, const std::string& password,
                  bool hasPassword);
  Answer ChangeOfflinePassword(const std::string& sessionId, const std::string& password, bool hasPassword);
  Answer DeleteAccount(const std::string& sessionId);
  // The Steam user of a live web session.
  std::optional<std::uint64_t> SessionSteamId(const std::string& sessionId);
  static std::string AnswerXml(const Answer& answer);

  std::shared_ptr<AccountStore> accounts;
  mutable std::mutex mutex;  // everything below
  std::uint16_t callbackPort;
  bool steamUnavailable = false;
  std::map<std::string, std::uint64_t> tickets;
  std::map<std::uint64_t, SteamLink> links;
  std::map<std::string, WebSession> sessions;
};

// The password rules of the account web API: 0 when the password passes, else the first rule it breaks (11 length,
// 7 digit, 8 upper-case, 9 lower-case, 10 other character).
int CheckAccountPassword(const std::string& password);

}  // namespace services
