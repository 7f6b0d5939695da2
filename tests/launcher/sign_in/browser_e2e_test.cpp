// Signing in through the browser with a real one: Debian's Chromium, headless, is the browser that the launcher's
// shell call opens. A stand-in xdg-open first on the search path hands the page to the Chromium that the test drives
// through its DevTools protocol (over the --remote-debugging-pipe file descriptors 3 and 4), as xdg-open hands a page
// to a running browser. Chromium loads the services' sign-in page, signs in, follows the site's redirect to the
// launcher's callback on localhost and the callback's redirect back to the site.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sign_in_fixture.h"

extern char** environ;

namespace sign_in_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Chromium's pin for a certificate it has no root for: base64 of the SHA-256 of the certificate's public key.
std::string PublicKeyPin(X509* certificate) {
  unsigned char* der = nullptr;
  const int size = i2d_PUBKEY(X509_get0_pubkey(certificate), &der);
  if (size <= 0) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EVP_Digest(der, static_cast<std::size_t>(size), digest, &digestSize, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  std::string pin(4 * ((digestSize + 2) / 3) + 1, '\0');
  pin.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(pin.data()), digest,
                                                      static_cast<int>(digestSize))));
  return pin;
}

// Headless Chromium with a new empty profile, driven over its DevTools pipe: JSON messages ended by NUL.
class Chromium {
 public:
  Chromium(const fs::path& folder, const std::string& trustedKeyPin) : log_(folder / "chromium.log") {
    int toBrowser[2], fromBrowser[2];
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    const std::vector<std::string> arguments = {
        // Bounded even when the test dies before it ends the browser.
        "timeout", "-k", "5", "180", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
        "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-dev-shm-usage", "--user-data-dir=" + (folder / "profile").string(), "--remote-debugging-pipe",
        // The services' server certificate, and nothing else, is trusted without a root.
        "--ignore-certificate-errors-spki-list=" + trustedKeyPin, "about:blank"};
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toBrowser[0], 3);
    posix_spawn_file_actions_adddup2(&actions, fromBrowser[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, ended as a whole.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(toBrowser[0]);
    close(fromBrowser[1]);
    write_ = toBrowser[1];
    read_ = fromBrowser[0];
  }

  ~Chromium() {
    if (pid_ > 0 && write_ >= 0) Send("Browser.close", Json::object(), "");
    if (write_ >= 0) close(write_);
    if (read_ >= 0) close(read_);
    if (pid_ > 0) {
      const auto end = Clock::now() + std::chrono::seconds(10);
      int status = 0;
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
          kill(-pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  bool Started() const { return pid_ > 0; }
  std::string Log() const { return ReadText(log_); }

  // The answer's "result", or null after an error answer, or when none came within the limit.
  Json Call(const std::string& method, const Json& params, const std::string& session = "",
            std::chrono::seconds limit = std::chrono::seconds(60)) {
    const int id = Send(method, params, session);
    if (id == 0) return nullptr;
    const auto end = Clock::now() + limit;
    for (;;) {
      const std::size_t nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        const Json message = Json::parse(buffer_.substr(0, nul), nullptr, false);
        buffer_.erase(0, nul + 1);
        if (message.is_object() && message.value("id", 0) == id)
          return message.contains("result") ? message["result"] : Json(nullptr);
        continue;  // an event, or the answer to an earlier call
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd p{read_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      const ssize_t got = read(read_, chunk, sizeof chunk);
      if (got <= 0) return nullptr;  // the browser ended
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // A JavaScript expression's value in the page of session; null while the page cannot answer (it is navigating).
  Json Evaluate(const std::string& session, const std::string& expression) {
    const Json result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session,
                             std::chrono::seconds(10));
    if (!result.is_object() || result.contains("exceptionDetails") || !result.contains("result")) return nullptr;
    return result["result"].value("value", Json(nullptr));
  }

  // Waits until the expression's value in the page is true.
  bool WaitInPage(const std::string& session, const std::string& expression,
                  std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (Evaluate(session, expression) == Json(true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  int Send(const std::string& method, const Json& params, const std::string& session) {
    Json message = {{"id", ++lastId_}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    const std::string text = message.dump() + '\0';
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = write(write_, text.data() + sent, text.size() - sent);
      if (n <= 0) return 0;
      sent += static_cast<std::size_t>(n);
    }
    return lastId_;
  }

  fs::path log_;
  pid_t pid_ = -1;
  int write_ = -1;
  int read_ = -1;
  int lastId_ = 0;
  std::string buffer_;
};

class BrowserSignInInChromium : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    if (HasFatalFailure()) return;
    folder_ = test_support::NewTempFolder("vornak-chromium");
    fs::create_directories(folder_ / "bin");
    // xdg-open as the launcher's shell call finds it: it hands the page over and ends.
    const fs::path opener = folder_ / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder_ / "opened.txt").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    previousPath_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", ((folder_ / "bin").string() + ":" + previousPath_).c_str(), 1);
    // The shell layer's real call, in place of the screens tests' recorder.
    platform::shell::testing::SetShellExecuteRecorder(nullptr);
  }

  void TearDown() override {
    setenv("PATH", previousPath_.c_str(), 1);
    SignInTest::TearDown();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The pages handed to xdg-open so far, one a line.
  std::string Opened() const { return ReadText(folder_ / "opened.txt"); }

  fs::path folder_;
  std::string previousPath_;
};

TEST_F(BrowserSignInInChromium, ChromiumSignsInOnTheSiteAndItsRedirectSignsTheLauncherIn) {
  StartLauncher();
  ShowLoginScreen();
  ClickButton(Interface::loginScreen, "LoginViaWebsite");
  const std::string page = WebHostUrl() + "/account/login-launcher";
  const auto handedOver = Clock::now() + std::chrono::seconds(30);
  while (Opened().find('\n') == std::string::npos && Clock::now() < handedOver)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(Opened(), page + "\n");

  Chromium chromium(folder_, PublicKeyPin(certificates_->server.certificate.get()));
  ASSERT_TRUE(chromium.Started());
  const Json target = chromium.Call("Target.createTarget", {{"url", page}});
  ASSERT_TRUE(target.is_object() && target.contains("targetId")) << chromium.Log();
  const Json attached = chromium.Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  ASSERT_TRUE(attached.is_object() && attached.contains("sessionId")) << chromium.Log();
  const std::string session = attached["sessionId"];

  ASSERT_TRUE(chromium.WaitInPage(session, "document.readyState === 'complete' && location.href === '" + page +
                                               "' && document.querySelector('form') !== null"))
      << chromium.Evaluate(session, "location.href + ' ' + document.body.innerText").dump() << chromium.Log();
  // The user types the account's name and password and presses the button.
  ASSERT_EQ(chromium.Evaluate(session, std::string("document.querySelector('input[name=username]').value = '") +
                                           kTester + "';"
                                           "document.querySelector('input[name=password]').value = '" +
                                           kTesterPassword + "';"
                                           "document.querySelector('button[type=submit]').click(); true"),
            Json(true));

  // The site sent the browser to the launcher's callback, which sent it back to the site's page.
  const std::string done = WebHostUrl() + "/account/login-launcher-success";
  EXPECT_TRUE(chromium.WaitInPage(session, "document.readyState === 'complete' && location.href === '" + done +
                                               "' && document.body.innerText.includes('You are signed in')"))
      << chromium.Evaluate(session, "location.href + ' ' + document.body.innerText").dump() << chromium.Log();
  ASSERT_TRUE(WaitSignedIn(kTester));
  Settle();
  {
    InterfaceLocks locks;
    EXPECT_FALSE(Shown(Interface::loginScreen));
    EXPECT_EQ(Interface::ownedGames, std::set<unsigned>{1001});
  }
  EXPECT_EQ(Opened(), page + "\n") << "one page, once";
}

}  // namespace
}  // namespace sign_in_test
