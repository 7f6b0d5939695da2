// The launcher's screens (as the screens tests build them) against the maker's services in this process: the login
// server over TLS and the web host with the account web API, both on loopback ports, trusted through the test CA.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interface/text_area.h"
#include "interface/text_area_input.h"
#include "launcher/account.h"
#include "network/ssl_connection.h"
#include "platform/system.h"
#include "process/interface_hooks.h"
#include "services/common/accounts.h"
#include "services/common/crypto.h"
#include "services/common/pki.h"
#include "services/login/login_server.h"
#include "services/web/account_api.h"
#include "services/web/web_server.h"
#include "tests/support/free_port.h"
#include "tests/support/helpers.h"
#include "tests/support/screens_fixture.h"

namespace sign_in_test {

using namespace screens_test;
using Bytes = std::vector<std::uint8_t>;

// Names of the accounts the suite creates in SetUpTestSuite; kTesterPassword is Tester's password.
inline constexpr const char* kTester = "Tester";
inline constexpr const char* kTesterPassword = "Sekr3t-Pa55word";
inline constexpr const char* kGuarded = "Guarded";
inline constexpr const char* kUnconfirmed = "Unconfirmed";
inline constexpr const char* kPlayerOne = "player one";
// Tester's account value, which the session block carries at offset 256 with its lowest byte
// first.
inline constexpr std::uint64_t kTesterValue = 0x0102030405060708ull;

inline Bytes Sha512Of(const std::string& text) { return services::Sha512(text); }
inline std::string Hex(const Bytes& bytes) { return services::ToHex(bytes); }
// Upper-cases ASCII letters only, so that the log test can search for hex in either case.
inline std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Fixture for the sign-in tests on top of ScreensTest. It creates the accounts for the suite. Each
// test gets a login server and a web host serving the account API on loopback ports, host settings
// pointing at both, and the test CA trusted by both kinds of client.
class SignInTest : public ScreensTest {
 protected:
  // Four accounts, each covering a case the tests need. Tester has an account value and owns game
  // 1001. Guarded has a random two-factor secret. Unconfirmed has its e-mail unconfirmed. player
  // one is marked steamLinked.
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartSocketLayer());
    state_ = new std::filesystem::path(test_support::NewTempFolder("vornak-sign-in"));
    certificates_ = new services::ServiceCertificates;
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(state_->string(), certificates_, &error)) << error;
    accounts_ = new std::shared_ptr<services::AccountStore>(std::make_shared<services::AccountStore>());
    services::Account tester;
    tester.userName = kTester;
    tester.accountValue = kTesterValue;
    tester.ownedGames = {1001};
    (*accounts_)->SetAccount(tester, kTesterPassword);
    services::Account guarded;
    guarded.userName = kGuarded;
    // Twenty random bytes; the two-factor test derives the current code from this same secret with
    // TotpCode.
    guarded.twoFactorSecret = services::RandomBytes(20);
    (*accounts_)->SetAccount(guarded, "guarded");
    services::Account unconfirmed;
    unconfirmed.userName = kUnconfirmed;
    unconfirmed.emailConfirmed = false;
    (*accounts_)->SetAccount(unconfirmed, "password");
    services::Account player;
    player.userName = kPlayerOne;
    player.steamLinked = true;
    (*accounts_)->SetAccount(player, "Pl4yer-one");
  }
  static void TearDownTestSuite() {
    delete accounts_;
    delete certificates_;
    std::error_code ignored;
    std::filesystem::remove_all(*state_, ignored);
    delete state_;
    StopSocketLayer();
  }

  // An ASSERT inside ScreensTest::SetUp only returns from that call, so HasFatalFailure stops this
  // setup from going on over a broken base.
  void SetUp() override {
    ScreensTest::SetUp();
    if (HasFatalFailure()) return;
    ResetAccountState();
    std::string error;
    login_ = std::make_unique<services::LoginServer>(*certificates_, *accounts_);
    ASSERT_TRUE(login_->Start("127.0.0.1", 0, &error)) << error;
    // Chosen before the web API is built, since the API gets the same port that
    // browserCallbackPort is set to below.
    callbackPort_ = FreeLoopbackPort();
    // A result of 0 is taken as no free port found.
    ASSERT_NE(callbackPort_, 0);
    webApi_ = std::make_unique<services::AccountWebApi>(*accounts_, callbackPort_);
    web_ = std::make_unique<services::WebServer>(certificates_->server);
    webApi_->AddRoutes(*web_);
    ASSERT_TRUE(web_->Start("127.0.0.1", 0, &error)) << error;

    // Starts from the current settings and replaces only the login host, web host and callback
    // port.
    HostSettings_t hosts = GetHostSettings();
    hosts.login = {"localhost", login_->Port()};
    hosts.web = {"localhost", web_->Port()};
    hosts.browserCallbackPort = callbackPort_;
    SetHostSettings(hosts);
    // The login connection trusts ca-bundle.crt beside the program, the web downloads SSL_CERT_FILE.
    std::filesystem::copy_file(certificates_->caFile, "ca-bundle.crt");
    // The environment variable takes a UTF-16 string, so the UTF-8 path is converted first.
    const std::u16string ca = Utf8ToUtf16(certificates_->caFile);
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", ca.c_str()));
    SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(10));
  }

  // When started_ is false, the interface's requests are ended here. Both servers are stopped only
  // after ScreensTest::TearDown has run. The certificate variable is cleared and the account state
  // reset so that the next test starts clean.
  void TearDown() override {
    if (!started_) {
      Interface::Stop();
      Interface::ShutdownAccount();
    }
    ScreensTest::TearDown();
    if (web_) web_->Stop();
    if (login_) login_->Stop();
    SetEnvironmentVariableW(u"SSL_CERT_FILE", nullptr);
    ResetAccountState();
  }

  // Clears what a sign-in leaves in the interface. Under the locks, it resets the flags, names and
  // callbacks, empties the owned games, sets AppId to 0 and zeroes the four 64-byte blocks:
  // password hash, offline hash, session id and session token.
  static void ResetAccountState() {
    InterfaceLocks locks;
    Interface::stopping = false;
    AppId = 0;
    Interface::loginUserName.clear();
    Interface::loggedInUserName.clear();
    for (std::uint8_t* block : {Interface::passwordHash, Interface::offlinePasswordHash, Interface::sessionID,
                                Interface::sessionToken})
      std::memset(block, 0, 64);
    Interface::steamLinked = false;
    Interface::loginErrorCallback = nullptr;
    Interface::loginSuccessCallback = nullptr;
    Interface::ownedGames.clear();
    Interface::steamSessionID.clear();
  }

  // The launcher's start: Interface::Initialize, whose version check (the download host is closed) goes on with the
  // start-up sign-in from the stored login; returns once that has run its course.
  void StartLauncher() {
    Start();
    Settle();
  }

  // Ends the launcher's interface as Shutdown does, ready for another Start in the same test.
  void StopLauncher() {
    // Shutdown, then waiting for the detached threads, so that nothing runs on while state is
    // reset. started_ goes false, so TearDown also ends the account side if the test stops here.
    Interface::Shutdown();
    WaitForDetachedThreads();
    started_ = false;
    ResetInterfaceState();
    ResetAccountState();
  }

  // Polls condition under the interface locks until it holds; with frames, runs a frame between polls (Steam's
  // callbacks arrive in frames).
  bool WaitFor(const std::function<bool()>& condition, bool frames = false,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The condition is tested before the deadline check, so it runs at least once even with a zero
    // limit. Polls are about 5 ms apart, and the default limit is 20 s.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        InterfaceLocks locks;
        if (condition()) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      if (frames) RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool WaitSignedIn(const std::string& name) {
    // Requires both the name and the games screen, so the sign-in has also reached the screens.
    return WaitFor([&] { return Interface::loggedInUserName == name && IsShown(Interface::gamesScreen.Get()); });
  }

  // Makes every detached thread of the launcher end, so that what they did is all done.
  void Settle() {
    // At most 2000 polls of 5 ms, about 10 s; after that it returns without reporting anything,
    // even if threads are still running.
    for (int i = 0; i < 2000 && Interface::detachedThreads.load() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void ShowLoginScreen() {
    {
      InterfaceLocks locks;
      // Shown under the locks; the frame that follows lets the screen take effect before fields
      // are typed into.
      Interface::loginScreen->Show();
    }
    RunFrame();
  }

  // Types text into a field as the keyboard does.
  void Type(const SharedPointer<InterfaceObject>& field, const std::string& text) {
    {
      InterfaceLocks locks;
      // The field is assumed to be an InterfaceTextArea. Focusing at the end means typed text is
      // appended to whatever the field already holds.
      static_cast<InterfaceTextArea*>(field.Get())->FocusAtEnd();
    }
    // Each code point is dispatched on its own, as one key press.
    for (char32_t c : Utf8ToUtf32(text)) DispatchCharacter(static_cast<std::uint32_t>(c));
  }

  // A frame runs first so that the screen is current, then the button is found by its translated
  // label. An ASSERT failure names the key, but it returns only from this helper, not from the
  // test.
  void ClickButton(const SharedPointer<InterfaceObject>& screen, const std::string& key) {
    RunFrame();
    InterfaceObject* button = FindButton(screen.Get(), Translate(key));
    ASSERT_NE(button, nullptr) << key;
    ASSERT_TRUE(IsShown(button)) << key;
    Click(button);
  }

  // The text is appended to whatever the fields already hold, so tests that sign in more than once
  // clear the fields first.
  void SignInWithPassword(const std::string& name, const std::string& password) {
    ShowLoginScreen();
    Type(Interface::usernameField, name);
    Type(Interface::passwordField, password);
    ClickButton(Interface::loginScreen, "Login");
  }

  static std::string Line(const SharedPointer<InterfaceObject>& line) { return TextOf(line.Get()); }
  static bool Shown(const SharedPointer<InterfaceObject>& object) { return IsShown(object.Get()); }

  // The stored login as bytes; empty when there is none.
  static Bytes StoredLogin() {
    std::ifstream in("data/login.dat", std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Builds the 192-byte layout. The name takes at most 63 bytes, so byte 63 stays NUL; the token
  // and hash each take at most 64 bytes, at offsets 64 and 128. A shorter input leaves zeros
  // behind it.
  static void WriteStoredLogin(const std::string& name, const Bytes& token, const Bytes& hash) {
    Bytes record(192, 0);
    std::memcpy(record.data(), name.data(), std::min<std::size_t>(name.size(), 63));
    std::memcpy(record.data() + 64, token.data(), std::min<std::size_t>(token.size(), 64));
    std::memcpy(record.data() + 128, hash.data(), std::min<std::size_t>(hash.size(), 64));
    WriteFileBytes("data/login.dat", record);
  }

  static void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    // trunc, so the file holds exactly these bytes whatever it held before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The 1024 bytes games read; empty when the block cannot be opened.
  static Bytes SessionBlock() {
    // Read-only; when no mapping of that name exists, or no view can be mapped, the result is
    // empty, which differs from a zeroed block.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SessionSharedMemoryName);
    if (mapping == nullptr) return {};
    Bytes bytes;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SessionSharedMemorySize)) {
      const auto* begin = static_cast<const std::uint8_t*>(view);
      bytes.assign(begin, begin + SessionSharedMemorySize);
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return bytes;
  }

  // The packets the login server received of a type.
  std::vector<services::ReceivedLoginPacket> Received(std::uint32_t type) const {
    std::vector<services::ReceivedLoginPacket> matching;
    for (const auto& packet : login_->ReceivedPackets())
      if (packet.type == type) matching.push_back(packet);
    return matching;
  }

  // Copies a 64-byte interface block, such as sessionID, so it can be compared with Bytes.
  static Bytes Block(const std::uint8_t (&bytes)[64]) { return Bytes(bytes, bytes + 64); }

  static inline std::filesystem::path* state_ = nullptr;
  static inline services::ServiceCertificates* certificates_ = nullptr;
  static inline std::shared_ptr<services::AccountStore>* accounts_ = nullptr;
  std::unique_ptr<services::LoginServer> login_;
  std::unique_ptr<services::WebServer> web_;
  std::unique_ptr<services::AccountWebApi> webApi_;
  std::uint16_t callbackPort_ = 0;
};

}  // namespace sign_in_test
