// Signing in through the browser: the sign-in pages of the web host, and the launcher's callback server on the
// loopback interface, with the browser played by an HTTP client.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/callback_server.h"

#include "sign_in_fixture.h"

namespace sign_in_test {
namespace {

// One listening socket as a row of /proc/net/tcp or /proc/net/tcp6 gives it, with the address kept
// as the raw hex text and not parsed.
struct ListeningSocket {
  std::string address;  // as /proc/net shows it: hexadecimal, host byte order per 32-bit word
  bool ipv6 = false;
};

// The listening TCP sockets of this machine on port.
std::vector<ListeningSocket> ListeningOn(std::uint16_t port) {
  // Reads the kernel's two TCP tables, skips each heading line, and keeps the rows in state 0A
  // (listen) whose local port matches; rows of both families count, so a caller can tell whether a
  // port is also open on IPv6.
  std::vector<ListeningSocket> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The local field is address:port in hex, e.g. "0100007F:1F90" is port 0x1F90 = 8080; the
      // last colon separates them.
      const std::size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      // "/proc/net/tcp" has 13 characters, so index 13 is its terminating NUL, while in
      // "/proc/net/tcp6" it is '6': that is how the row's family is told.
      sockets.push_back({local.substr(0, colon), table[13] == '6'});
    }
  }
  return sockets;
}

// Plays the browser against the launcher's callback server and the web host, on top of the sign-in
// fixture's launcher, services and certificates.
class BrowserSignIn : public SignInTest {
 protected:
  // The browser's request to the launcher's callback.
  httplib::Result Callback(const std::string& target, const std::string& host = "") {
    httplib::Client client("127.0.0.1", callbackPort_);
    client.set_connection_timeout(5);
    client.set_url_encode(false);  // the target is sent as a browser sends it
    httplib::Headers headers;
    headers.emplace("Host", host.empty() ? "localhost:" + std::to_string(callbackPort_) : host);
    return client.Get(target.c_str(), headers);
  }

  // Talks HTTPS to the web host and verifies its certificate against the test CA file.
  std::unique_ptr<httplib::SSLClient> WebClient() {
    auto client = std::make_unique<httplib::SSLClient>("localhost", web_->Port());
    client->set_ca_cert_path(certificates_->caFile.c_str());
    client->enable_server_certificate_verification(true);
    return client;
  }

  // Needs a started launcher; returns only once something listens on the callback port, so the
  // next request cannot arrive before the server does.
  void StartBrowserSignIn() {
    ShowLoginScreen();
    ClickButton(Interface::loginScreen, "LoginViaWebsite");
    ASSERT_TRUE(WaitFor([&] { return !ListeningOn(callbackPort_).empty(); }));
  }

  // A token the account service issues for name, as the hex text that a callback URL carries.
  std::string Token(const std::string& name) { return services::ToHex((*accounts_)->IssueToken(name, true)); }
};

// The whole flow: the shell opens the site's page, the form post redirects to the callback, and
// the callback signs the launcher in and redirects to the success page.
TEST_F(BrowserSignIn, TheSitesRedirectSignsTheLauncherIn) {
  StartLauncher();
  StartBrowserSignIn();
  ASSERT_EQ(shellOpened_.size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(shellOpened_[0]), WebHostUrl() + "/account/login-launcher");

  // The browser signs in on the site's page, which sends it to the callback.
  std::unique_ptr<httplib::SSLClient> site = WebClient();
  auto form = site->Get("/account/login-launcher");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_NE(form->body.find("<form"), std::string::npos);
  // The name is posted in capitals; the redirect below must carry it as player+one, with the space
  // written as a plus.
  auto posted = site->Post("/account/login-launcher",
                          httplib::Params{{"username", "PLAYER ONE"}, {"password", "Pl4yer-one"}});
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 302);
  const std::string location = posted->get_header_value("Location");
  const std::string prefix = "http://localhost:" + std::to_string(callbackPort_);
  ASSERT_EQ(location.rfind(prefix + "/login/player+one/", 0), 0u) << location;
  // The token is the last path segment of the redirect.
  const std::string token = location.substr(location.rfind('/') + 1);
  EXPECT_TRUE(IsTokenHex(token));

  // Only the path after the scheme and host goes to the callback, e.g.
  // "/login/player+one/<token>".
  auto answer = Callback(location.substr(prefix.size()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->get_header_value("Location"), WebHostUrl() + "/account/login-launcher-success");
  ASSERT_TRUE(WaitSignedIn(kPlayerOne));
  Settle();

  // The token reaches the login service once, byte for byte the hex that the URL carried.
  const auto tokens = Received(services::login_packets::LoginToken);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(services::ToHex(tokens[0].payload), token);
  // The stored login is 192 bytes: the name as a NUL-ended string at the start, and bytes 128 to
  // 191, which must not all be zero.
  const Bytes stored = StoredLogin();
  ASSERT_EQ(stored.size(), 192u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data())), kPlayerOne);
  EXPECT_NE(Bytes(stored.begin() + 128, stored.end()), Bytes(64, 0)) << "random bytes stand for no offline password";

  auto success = site->Get("/account/login-launcher-success");
  ASSERT_TRUE(success);
  EXPECT_EQ(success->status, 200);
}

// Needs no launcher: a wrong password gets the form again with 200 and no redirect.
TEST_F(BrowserSignIn, TheSitesPageRefusesAWrongPassword) {
  std::unique_ptr<httplib::SSLClient> site = WebClient();
  auto posted =
      site->Post("/account/login-google-launcher", httplib::Params{{"username", kPlayerOne}, {"password", "nope"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_TRUE(posted->get_header_value("Location").empty());
}

// Each forged or broken callback gets its own status and no redirect, and afterwards the login
// screen, the stored login and the login service are all as before.
TEST_F(BrowserSignIn, MalformedOrForeignCallbacksAreRefusedAndChangeNothing) {
  StartLauncher();
  StartBrowserSignIn();
  const std::string good = Token(kPlayerOne);
  const std::string port = std::to_string(callbackPort_);
  const struct {
    const char* what;
    std::string target;
    std::string host;
    int status;
  } cases[] = {
      {"token with a minus", "/login/player/" + good.substr(0, 60) + "-" + good.substr(61), "", 404},
      {"token one short", "/login/player/" + good.substr(1), "", 400},
      {"upper-case token", "/login/player/" + Upper(good), "", 400},
      {"bad escape in the name", "/login/pl%zzayer/" + good, "", 400},
      {"NUL in the name", "/login/pl%00ayer/" + good, "", 400},
      {"empty name", "/login//" + good, "", 400},
      {"another site's name", "/login/player/" + good, "evil.example:" + port, 403},
      {"another port", "/login/player/" + good, "localhost:1", 403},
      {"other path", "/logout/player/" + good, "", 404},
  };
  // The minus case keeps the token's length but breaks its character set, so no route matches
  // (404); the other token and name errors reach the handler and get 400, and a foreign Host gets
  // 403.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = Callback(c.target, c.host);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(answer->get_header_value("Location").empty());
  }
  Settle();
  InterfaceLocks locks;
  EXPECT_TRUE(Shown(Interface::loginScreen));
  EXPECT_TRUE(StoredLogin().empty());
  EXPECT_TRUE(login_->ReceivedPackets().empty());
}

// The check on its own: remote address, Host header, expected port and target in, name and token
// out, with no server.
TEST(BrowserCallbackCheck, OnlyLoopbackPeersAndNamesAreServed) {
  const std::string token(128, 'c');
  const struct {
    const char* remote;
    const char* host;
    WebsiteCallbackCheck result;
  } cases[] = {
      {"127.0.0.1", "localhost:8080", WebsiteCallbackCheck::Accepted},
      {"::1", "[::1]:8080", WebsiteCallbackCheck::Accepted},
      {"127.0.0.1", "127.0.0.1", WebsiteCallbackCheck::Accepted},
      {"192.168.1.20", "localhost:8080", WebsiteCallbackCheck::Forbidden},
      {"10.0.0.1", "localhost:8080", WebsiteCallbackCheck::Forbidden},
      {"127.0.0.1", "", WebsiteCallbackCheck::Forbidden},
      {"127.0.0.1", "localhost.evil.example:8080", WebsiteCallbackCheck::Forbidden},
  };
  for (const auto& c : cases) {
    std::string name, gotToken;
    // "a+b%2Bc" decodes to "a b+c": a plus stands for a space, and the escaped %2B for a literal
    // plus.
    EXPECT_EQ(CheckWebsiteCallback(c.remote, c.host, 8080, "/login/a+b%2Bc/" + token, &name, &gotToken), c.result)
        << c.remote << " " << c.host;
    if (c.result == WebsiteCallbackCheck::Accepted) {
      EXPECT_EQ(name, "a b+c");
      EXPECT_EQ(gotToken, token);
    }
  }
}

TEST_F(BrowserSignIn, ListensOnceAndOnLoopbackOnly) {
  StartLauncher();
  StartBrowserSignIn();
  ClickButton(Interface::loginScreen, "LoginViaWebsite");
  // The Google button sits under the password column's buttons.
  Click(VECTOR2<int, int>{kWidth / 2, 47 + 325 + 23});
  ASSERT_EQ(shellOpened_.size(), 3u);
  EXPECT_EQ(Utf16ToUtf8(shellOpened_[1]), WebHostUrl() + "/account/login-launcher");
  EXPECT_EQ(Utf16ToUtf8(shellOpened_[2]), WebHostUrl() + "/account/login-google-launcher");
  Settle();
  const std::vector<ListeningSocket> sockets = ListeningOn(callbackPort_);
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_FALSE(sockets[0].ipv6);
  EXPECT_EQ(sockets[0].address, "0100007F") << "127.0.0.1, nothing reachable from other machines";
  EXPECT_TRUE(Interface::websiteLoginServerRunning);
}

// Once the user has left the login screen, a valid callback is still answered with a redirect but
// signs nobody in.
TEST_F(BrowserSignIn, ACallbackAwayFromTheLoginScreenIsAnsweredAndIgnored) {
  StartLauncher();
  StartBrowserSignIn();
  ClickButton(Interface::loginScreen, "ContinueWithoutLogin");
  auto answer = Callback("/login/player+one/" + Token(kPlayerOne));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  Settle();
  InterfaceLocks locks;
  EXPECT_TRUE(Interface::loggedInUserName.empty());
  EXPECT_TRUE(StoredLogin().empty());
  EXPECT_TRUE(login_->ReceivedPackets().empty());
  EXPECT_TRUE(Shown(Interface::gamesScreen));
}

// With the port taken, the server ends and clears its running flag; freeing the port and clicking
// again starts a server that works.
TEST_F(BrowserSignIn, APortInUseEndsTheServerAndTheNextClickTriesAgain) {
  StartLauncher();
  ASSERT_TRUE(OccupyLoopbackPort(callbackPort_));
  ShowLoginScreen();
  ClickButton(Interface::loginScreen, "LoginViaWebsite");
  const bool ended = WaitFor([] { return !Interface::websiteLoginServerRunning.load(); });
  ReleaseLoopbackPort(callbackPort_);
  ASSERT_TRUE(ended);
  ClickButton(Interface::loginScreen, "LoginViaWebsite");
  ASSERT_TRUE(WaitFor([&] { return !ListeningOn(callbackPort_).empty(); }));
  auto answer = Callback("/login/player+one/" + Token(kPlayerOne));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  ASSERT_TRUE(WaitSignedIn(kPlayerOne));
}

// Each request announces a body the server will not take: 2147483648 bytes (2 GiB), or chunked of
// unknown size.
TEST_F(BrowserSignIn, ARequestWithABodyIsRefusedUnreadAndChangesNothing) {
  StartLauncher();
  StartBrowserSignIn();
  const std::string head = "POST /login/player+one/" + Token(kPlayerOne) + " HTTP/1.1\r\nHost: localhost:" +
                           std::to_string(callbackPort_) + "\r\n";
  // 256 blocks of 1 MiB make 256 MiB; a send fails well before that once the server has closed.
  const std::string block(1 << 20, 'x');
  for (const char* announced : {"Content-Length: 2147483648\r\n", "Transfer-Encoding: chunked\r\n"}) {
    SCOPED_TRACE(announced);
    RawLoopbackClient client(callbackPort_);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(head + announced + "\r\n"));
    bool closed = false;
    const std::string answer = client.ReceiveUntilClosed(30000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    // Nobody reads the body: the connection is gone long before 256 MiB of it are sent.
    int blocks = 0;
    while (blocks < 256 && client.Send(block)) ++blocks;
    EXPECT_LT(blocks, 256);
  }
  Settle();
  {
    InterfaceLocks locks;
    EXPECT_TRUE(Shown(Interface::loginScreen));
    EXPECT_TRUE(StoredLogin().empty());
  }
  // After both refusals the server still takes a normal callback.
  auto answer = Callback("/login/player+one/" + Token(kPlayerOne));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  ASSERT_TRUE(WaitSignedIn(kPlayerOne));
}

// Sixteen connections that never finish their headers must not keep the real callback from being
// answered.
TEST_F(BrowserSignIn, SlowClientsHoldOnlyTheirOwnConnections) {
  StartLauncher();
  StartBrowserSignIn();
  // Twice the default pool of the HTTP library, each sending a header line now and then without ever ending.
  std::vector<std::unique_ptr<RawLoopbackClient>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawLoopbackClient>(callbackPort_));
    ASSERT_TRUE(slow.back()->Connected());
    ASSERT_TRUE(slow.back()->Send("GET /login/a/b HTTP/1.1\r\n"));
  }
  std::atomic<bool> done{false};
  // Sends one more header line every 200 ms so that no slow client looks idle.
  std::thread trickle([&] {
    while (!done) {
      for (auto& client : slow) client->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  auto answer = Callback("/login/player+one/" + Token(kPlayerOne));
  done = true;
  trickle.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  ASSERT_TRUE(WaitSignedIn(kPlayerOne));
}

// The server itself, with limits small enough to reach: a request that trickles in past its deadline, or whose
// headers outgrow the budget, loses its connection (at most with a 400), while the server goes on serving.
TEST(CallbackServer, CutsOffTricklingAndOversizedRequests) {
  ASSERT_TRUE(StartSocketLayer());
  CallbackHttpServer server({4096, 300, 4});
  server.Get("/ok", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
  // Port 0 picks a free loopback port, which the call returns.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  const auto Ask = [&] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    return client.Get("/ok");
  };
  // One normal request first shows the server answers before the limits are tried.
  ASSERT_TRUE(Ask());

  RawLoopbackClient trickling(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(trickling.Send("GET /ok HTTP/1.1\r\n"));
  bool closed = false;
  std::string answer;
  // A header line every 30 ms, up to 1000, until the server closes; the closing answer, if any, is
  // collected as it comes.
  for (int line = 0; line < 1000 && !closed; ++line) {
    if (!trickling.Send("X-Slow: 1\r\n")) break;
    answer += trickling.ReceiveUntilClosed(30, &closed);
  }
  if (!closed) answer += trickling.ReceiveUntilClosed(30000, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400", 0) == 0) << answer;

  // Lines each short enough for the HTTP library, together past the budget.
  std::string headers;
  // 100 lines of 109 bytes each ("X-Big: ", 100 letters, CRLF) give 10,900 bytes of headers.
  for (int line = 0; line < 100; ++line) headers += "X-Big: " + std::string(100, 'a') + "\r\n";
  RawLoopbackClient oversized(static_cast<std::uint16_t>(port));
  oversized.Send("GET /ok HTTP/1.1\r\n" + headers + "\r\n");
  answer = oversized.ReceiveUntilClosed(30000, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 400", 0) == 0) << answer;

  // Neither cut-off stopped the server: the next request gets 200.
  auto again = Ask();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  server.stop();
  serving.join();
  StopSocketLayer();
}

// The callback carries the user's session token: while the server listens, no second listener gets its port, be it
// another callback server or a server with the HTTP library's default options (SO_REUSEPORT, with which the kernel
// shares a port among the listeners that all set it, and deals the connections out among them).
TEST(CallbackServer, NoSecondListenerSharesItsPort) {
  ASSERT_TRUE(StartSocketLayer());
  CallbackHttpServer server;
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  // Waits until the first server listens, so the binds below meet a port already in use.
  ASSERT_TRUE(test_support::WaitUntil([&] { return server.is_running(); }));
  CallbackHttpServer secondCallback;
  httplib::Server libraryDefaults;
  // Tries both kinds of second server; each bind must fail.
  for (httplib::Server* second : {static_cast<httplib::Server*>(&secondCallback), &libraryDefaults}) {
    SCOPED_TRACE(second == &libraryDefaults ? "the library's defaults" : "a callback server");
    EXPECT_FALSE(second->bind_to_port("127.0.0.1", port));
  }
  server.stop();
  serving.join();
  StopSocketLayer();
}

}  // namespace
}  // namespace sign_in_test
