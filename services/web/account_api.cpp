/*
 * Serves the launcher's Steam account API and its browser sign-in pages on a WebServer. Known
 * Steam tickets map to Steam IDs. SteamLogin turns a known ticket into a web session that lasts
 * ten minutes; Register, ChangeOfflinePassword and DeleteAccount find the Steam ID through that
 * session and the links map. One mutex guards tickets, links, sessions, steamUnavailable and
 * callbackPort, and is released before most AccountStore calls. Each API answer is one XML element
 * carrying a numeric error code, and a successful sign-in page redirects the browser to a
 * localhost callback with a token.
 */
#include "services/web/account_api.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "foundation/text.h"
#include "services/common/crypto.h"
#include "services/web/web_server.h"

namespace services {
namespace {

// Sessions made by SteamLogin stop working this long after they are made; SessionSteamId erases an
// expired session when it is looked up.
constexpr std::chrono::minutes webSessionLife{10};

// Escapes the five XML special characters so a value fits in a double-quoted attribute, e.g. a"b
// becomes a&quot;b.
std::string XmlEscape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

// The callback's name segment: '+' for a space, every other byte but letters and digits percent-encoded.
std::string CallbackNameSegment(const std::string& name) {
  return PercentEncode(name, PercentHex::Upper, PercentSpace::Plus);
}

// Register answers 6 for a name that fails this. For example, "ab" is too short, while "john doe"
// passes because spaces, '.', '_' and '-' are allowed.
bool IsValidUserName(const std::string& name) {
  if (name.size() < 3 || name.size() > 32) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != ' ' && c != '.' && c != '_' && c != '-') return false;
  return true;
}

const char* const signInPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%TITLE%</title></head>
<body><h1>%TITLE%</h1><p>%MESSAGE%</p>
<form method="post" action="%ACTION%">
<label>User name <input name="username" autocomplete="username"></label><br>
<label>Password <input name="password" type="password" autocomplete="current-password"></label><br>
<label>Two-factor code (when your account has one) <input name="code" inputmode="numeric"></label><br>
<button type="submit">Sign in</button>
</form></body></html>
)";

// Replaces every occurrence of mark. The search resumes after the inserted value, so a value that
// contains the mark is not replaced again.
std::string Replace(std::string text, const std::string& mark, const std::string& value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

// The GET handler passes an empty message; the POST handler passes its problem text.
std::string SignInPage(const std::string& title, const std::string& action, const std::string& message) {
  return Replace(Replace(Replace(signInPage, "%TITLE%", title), "%ACTION%", action), "%MESSAGE%", message);
}

}  // namespace

// Returns 0 when the password is accepted, otherwise a rule code that the API answers as its
// error. Length is checked first (11), then digit (7), upper (8), lower (9) and other (10). For
// example, "abcdefgh" gets 7 and "Password1" gets 10, while "Password1!" passes. Any byte that is
// not a digit or a letter, such as a space, counts as other.
int CheckAccountPassword(const std::string& password) {
  if (password.size() < 8 || password.size() > 64) return 11;
  bool digit = false, upper = false, lower = false, other = false;
  for (unsigned char c : password) {
    if (std::isdigit(c)) digit = true;
    else if (std::isupper(c)) upper = true;
    else if (std::islower(c)) lower = true;
    else other = true;
  }
  if (!digit) return 7;
  if (!upper) return 8;
  if (!lower) return 9;
  if (!other) return 10;
  return 0;
}

AccountWebApi::AccountWebApi(std::shared_ptr<AccountStore> accounts, std::uint16_t browserCallbackPort)
    : accounts(std::move(accounts)), callbackPort(browserCallbackPort) {}

void AccountWebApi::AddSteamTicket(const std::string& ticketHex, std::uint64_t steamId) {
  std::lock_guard<std::mutex> lock(mutex);
  tickets[ticketHex] = steamId;
}

void AccountWebApi::LinkSteamAccount(std::uint64_t steamId, const std::string& userName, bool madeThroughSteam,
                                     bool hasOfflinePassword) {
  std::lock_guard<std::mutex> lock(mutex);
  links[steamId] = SteamLink{userName, madeThroughSteam, hasOfflinePassword};
}

std::optional<std::string> AccountWebApi::LinkedAccount(std::uint64_t steamId) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = links.find(steamId);
  if (found == links.end()) return std::nullopt;
  return found->second.userName;
}

void AccountWebApi::SetSteamUnavailable(bool unavailable) {
  std::lock_guard<std::mutex> lock(mutex);
  steamUnavailable = unavailable;
}

void AccountWebApi::ExpireSessions() {
  std::lock_guard<std::mutex> lock(mutex);
  sessions.clear();
}

void AccountWebApi::SetBrowserCallbackPort(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex);
  callbackPort = port;
}

// The error attribute is always written; empty fields are left out. An answer with error 2 and
// username demo gives <account error="2" username="demo" token="…"/>. The token is written without
// escaping because it is always hex.
std::string AccountWebApi::AnswerXml(const Answer& answer) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<account error=\"" +
                    std::to_string(answer.error) + "\"";
  if (!answer.sessionID.empty()) xml += " sessionID=\"" + XmlEscape(answer.sessionID) + "\"";
  if (!answer.username.empty()) xml += " username=\"" + XmlEscape(answer.username) + "\"";
  if (!answer.token.empty()) xml += " token=\"" + answer.token + "\"";
  return xml + "/>\n";
}

// Takes the mutex itself, so callers must not hold it.
std::optional<std::uint64_t> AccountWebApi::SessionSteamId(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = sessions.find(sessionId);
  if (found == sessions.end()) return std::nullopt;
  if (std::chrono::steady_clock::now() >= found->second.expires) {
    sessions.erase(found);
    return std::nullopt;
  }
  return found->second.steamId;
}

// Answers 1 when Steam is unavailable or the ticket is unknown, and makes no session in that case.
// Otherwise it always makes a session, even for codes 5, 4 and 3, so the launcher can then
// register or manage the account. The codes are 5 for no linked account, 4 for a linked account
// not made through Steam, 3 for one with an offline password, and 2 for signed in with a token.
AccountWebApi::Answer AccountWebApi::SteamLogin(const std::string& ticketHex) {
  Answer answer;
  std::optional<SteamLink> link;
  std::uint64_t steamId = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto ticket = tickets.find(ticketHex);
    if (steamUnavailable || ticket == tickets.end()) {
      answer.error = 1;
      return answer;
    }
    steamId = ticket->second;
    // 32 random bytes give a 64-character hex session ID.
    answer.sessionID = ToHex(RandomBytes(32));
    sessions[answer.sessionID] = WebSession{steamId, std::chrono::steady_clock::now() + webSessionLife};
    auto found = links.find(steamId);
    if (found != links.end()) link = found->second;
  }
  // This runs outside the mutex; the link was copied while the lock was held.
  std::optional<Account> account = link ? accounts->Find(link->userName) : std::nullopt;
  if (!account) {
    answer.error = 5;
  } else if (!link->madeThroughSteam) {
    answer.error = 4;
  } else if (link->hasOfflinePassword) {
    answer.error = 3;
  } else {
    answer.error = 2;
    answer.username = account->userName;
    answer.token = ToHex(accounts->IssueToken(account->userName, true));
  }
  return answer;
}

// Answers -1 for an unknown or expired session and 12 when Steam is unavailable. It answers 2 when
// the Steam ID is already linked to an account that still exists; a link to a removed account does
// not block registration.
AccountWebApi::Answer AccountWebApi::Register(const std::string& sessionId, const std::string& userName,
                                              const std::string& password, bool hasPassword) {
  Answer answer;
  const std::optional<std::uint64_t> steamId = SessionSteamId(sessionId);
  if (!steamId) {
    answer.error = -1;
    return answer;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (steamUnavailable) {
      answer.error = 12;
      return answer;
    }
    auto linked = links.find(*steamId);
    if (linked != links.end() && accounts->Find(linked->second.userName)) {
      answer.error = 2;
      return answer;
    }
  }
  // Then 6 for a bad name, 1 for a taken name, the password rule code, or 0 with a token.
  if (!IsValidUserName(userName)) {
    answer.error = 6;
  } else if (accounts->Find(userName)) {
    answer.error = 1;
  } else if (hasPassword && (answer.error = CheckAccountPassword(password)) != 0) {
    // the rule's code is the answer
  } else {
    Account account;
    account.userName = userName;
    account.steamLinked = true;
    // Without an offline password the account has none that anyone knows.
    accounts->SetAccount(account, hasPassword ? password : ToHex(RandomBytes(32)));
    // LinkSteamAccount locks the mutex itself, so it must run after the lock scope above has
    // ended.
    LinkSteamAccount(*steamId, userName, true, hasPassword);
    answer.error = 0;
    answer.token = ToHex(accounts->IssueToken(userName, true));
  }
  return answer;
}

// Answers -1 for a bad session and 2 when no linked account exists. Without a password the account
// gets an unknown random one. The link's hasOfflinePassword is updated, and that value decides
// whether SteamLogin answers 3 or 2.
AccountWebApi::Answer AccountWebApi::ChangeOfflinePassword(const std::string& sessionId, const std::string& password,
                                                           bool hasPassword) {
  Answer answer;
  const std::optional<std::uint64_t> steamId = SessionSteamId(sessionId);
  if (!steamId) {
    answer.error = -1;
    return answer;
  }
  std::optional<SteamLink> link;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = links.find(*steamId);
    if (found != links.end()) link = found->second;
  }
  std::optional<Account> account = link ? accounts->Find(link->userName) : std::nullopt;
  if (!account) {
    answer.error = 2;
    return answer;
  }
  if (hasPassword && (answer.error = CheckAccountPassword(password)) != 0) return answer;
  accounts->SetAccount(*account, hasPassword ? password : ToHex(RandomBytes(32)));
  LinkSteamAccount(*steamId, account->userName, link->madeThroughSteam, hasPassword);
  answer.error = 0;
  return answer;
}

// Answers -1 for a bad session, 2 when no linked account exists, 1 when the store does not remove
// it, and 0 after also erasing the link.
AccountWebApi::Answer AccountWebApi::DeleteAccount(const std::string& sessionId) {
  Answer answer;
  const std::optional<std::uint64_t> steamId = SessionSteamId(sessionId);
  if (!steamId) {
    answer.error = -1;
    return answer;
  }
  std::optional<SteamLink> link;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = links.find(*steamId);
    if (found != links.end()) link = found->second;
  }
  if (!link || !accounts->Find(link->userName)) {
    answer.error = 2;
    return answer;
  }
  if (!accounts->RemoveAccount(link->userName)) {
    answer.error = 1;
    return answer;
  }
  // The lock is held to the end of the function while the link is erased.
  std::lock_guard<std::mutex> lock(mutex);
  links.erase(*steamId);
  answer.error = 0;
  return answer;
}

// The API routes through a single GET /index.php that dispatches on the action parameter; an
// unknown action answers 1. Answers are marked no-store.
void AccountWebApi::AddRoutes(WebServer& web) {
  web.Get("/index.php", [this](const WebRequest& request, WebResponse& response) {
    const std::string action = request.Param("action");
    Answer answer;
    if (action == "steamloginlauncher") {
      answer = SteamLogin(request.Param("ticket"));
    } else if (action == "steamregisterlauncher") {
      answer = Register(request.Param("sessionid"), request.Param("username"), request.Param("password"),
                        request.HasParam("password"));
    } else if (action == "steamchangeofflinepassword") {
      answer = ChangeOfflinePassword(request.Param("sessionid"), request.Param("password"),
                                     request.HasParam("password"));
    } else if (action == "steamdeleteaccount") {
      answer = DeleteAccount(request.Param("sessionid"));
    } else {
      answer.error = 1;
    }
    response.Set(AnswerXml(answer), "application/xml");
    response.headers.emplace("Cache-Control", "no-store");
  });

  // Registers a GET and a POST on the same path. web is captured by reference only for the calls
  // below; the POST handler captures this, so the object must outlive the server's use of the
  // route.
  const auto signInPages = [this, &web](const std::string& path, const std::string& title) {
    web.Get(path, [path, title](const WebRequest&, WebResponse& response) {
      response.Set(SignInPage(title, path, ""), "text/html; charset=utf-8");
    });
    web.Post(path, [this, path, title](const WebRequest& request, WebResponse& response) {
      const std::string typed = request.Param("username");
      // The password digest is made over the stored spelling of the name. An unknown name leaves
      // spelled empty, so it gets the same message as a wrong password.
      const std::optional<std::string> spelled = accounts->Spelling(typed);
      const std::string name = spelled.value_or(typed);
      const bool passwordRight =
          spelled && accounts->CheckPassword(name, AccountStore::LoginDigest(request.Param("password"), name));
      const std::optional<Account> account = passwordRight ? accounts->Find(name) : std::nullopt;
      std::string problem;
      if (!account) {
        problem = "The user name or the password is wrong.";
      } else if (!account->emailConfirmed) {
        problem = "Please confirm your e-mail address first.";
      } else if (account->twoFactorSecret) {
        const std::string code = request.Param("code");
        char* end = nullptr;
        // The code must parse to its end; "123abc" leaves end at 'a' and is rejected.
        const unsigned long value = std::strtoul(code.c_str(), &end, 10);
        if (code.empty() || *end != '\0' ||
            !accounts->CheckTwoFactorCode(name, static_cast<std::uint32_t>(value), std::time(nullptr)))
          problem = "The two-factor code is wrong.";
      }
      if (!problem.empty()) {
        // A failed sign-in shows the form again with the problem text.
        response.status = 200;
        response.Set(SignInPage(title, path, problem), "text/html; charset=utf-8");
        return;
      }
      // callbackPort is read under the mutex because SetBrowserCallbackPort may change it at any
      // time.
      std::uint16_t port;
      {
        std::lock_guard<std::mutex> lock(mutex);
        port = callbackPort;
      }
      const std::string token = ToHex(accounts->IssueToken(name, true));
      response.Redirect("http://localhost:" + std::to_string(port) + "/login/" + CallbackNameSegment(name) + "/" +
                        token);
    });
  };
  signInPages("/account/login-launcher", "Sign in to the Vornak launcher");
  signInPages("/account/login-google-launcher", "Sign in with Google to the Vornak launcher");
  web.Get("/account/login-launcher-success", [](const WebRequest&, WebResponse& response) {
    response.Set("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
                 "<body><p>You are signed in. You can close this page and return to the launcher.</p></body></html>\n",
                 "text/html; charset=utf-8");
  });
}

}  // namespace services
