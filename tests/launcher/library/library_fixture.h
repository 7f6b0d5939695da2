// The launcher's screens (as the screens tests build them) against the maker's services in this process: the login
// server over TLS and the download host with its builds on loopback, trusted through the test CA. The news host is
// the download host too, so that the alert request that ends the start-up chain shows in its request log.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/signature.h"
#include "foundation/version.h"
#include "interface/dispatch.h"
#include "launcher/library.h"
#include "platform/shell_testing.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/winsock.h"
#include "process/window.h"
#include "services/common/accounts.h"
#include "services/common/pki.h"
#include "services/common/signing.h"
#include "services/download/download_host.h"
#include "services/login/login_server.h"
#include "tests/support/helpers.h"
#include "tests/support/screens_fixture.h"

namespace library_test {

using namespace screens_test;
namespace fs = std::filesystem;

inline constexpr const char* kOwner = "Owner";      // owns the game (product 1001)
inline constexpr const char* kNobody = "Nobody";    // owns nothing
inline constexpr const char* kLinked = "Linked";    // owns nothing, Steam linked
inline constexpr const char* kGravelon = "Gravelon";
inline constexpr const char* kPublicTest = "Gravelon (public test)";

using test_support::ReadAll;

// Written beside the file and renamed over it: a program that still runs from the old file keeps it busy.
inline void WriteAll(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path temporary = path.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  fs::rename(temporary, path);
}

inline std::vector<std::string> Lines(const fs::path& path) {
  return test_support::Lines(ReadAll(path));
}

inline std::string VersionBytes(std::uint32_t version) {
  return std::string{static_cast<char>(version >> 24), static_cast<char>(version >> 16),
                     static_cast<char>(version >> 8), static_cast<char>(version)};
}

inline bool InstalledAs(const std::string& name, std::uint32_t version) {
  std::uint32_t installed = 0;
  return ReadVersionFile("Games/" + name + "/version.dat", &installed) && installed == version;
}

// The shortcut's file of a row's title, as the start menu holds it.
inline fs::path ShortcutOf(const fs::path& working, const std::string& title) {
  return working / "xdg" / "applications" / "Vornak" / (title + ".desktop");
}

// One build on the download host: files by relative path, and its list.
struct Build_t {
  std::map<std::string, std::string> files;
  std::string list;
};

class LibraryTest : public ScreensTest {
 public:
  // The stand-in program's bytes (unsigned).
  static const std::string* StandIn() { return standIn_; }

 protected:
  static void SetUpTestSuite() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    state_ = new fs::path(test_support::NewTempFolder("vornak-library"));
    certificates_ = new services::ServiceCertificates;
    std::string error;
    ASSERT_TRUE(services::EnsureServiceCertificates(state_->string(), certificates_, &error)) << error;
    signer_ = new services::Identity;
    ASSERT_TRUE(services::EnsureCodeSigningIdentity(state_->string(), certificates_->ca, signer_, &error)) << error;
    standIn_ = new std::string(ReadAll(STAND_IN_GAME));
    ASSERT_FALSE(standIn_->empty());
  }
  static void TearDownTestSuite() {
    delete standIn_;
    delete signer_;
    delete certificates_;
    std::error_code ignored;
    fs::remove_all(*state_, ignored);
    delete state_;
    WSACleanup();
  }

  void SetUp() override {
    ScreensTest::SetUp();
    if (HasFatalFailure()) return;
    ResetLibraryState();
    content_ = folder_.parent_path() / (folder_.filename().string() + "-content");
    fs::create_directories(content_);

    accounts_ = std::make_shared<services::AccountStore>();
    services::Account owner;
    owner.userName = kOwner;
    owner.ownedGames = {1001};
    accounts_->SetAccount(owner, "owner");
    services::Account nobody;
    nobody.userName = kNobody;
    accounts_->SetAccount(nobody, "nobody");
    services::Account linked;
    linked.userName = kLinked;
    linked.steamLinked = true;
    accounts_->SetAccount(linked, "linked");

    std::string error;
    login_ = std::make_unique<services::LoginServer>(*certificates_, accounts_);
    ASSERT_TRUE(login_->Start("127.0.0.1", 0, &error)) << error;
    WriteGameBuild(1, DefaultBuild(1));
    host_ = std::make_unique<services::DownloadHost>(certificates_->server, *signer_);
    ASSERT_TRUE(host_->Load(content_.string(), &error)) << error;
    ASSERT_TRUE(host_->Start("127.0.0.1", 0, &error)) << error;

    HostSettings_t hosts = GetHostSettings();
    hosts.login = {"localhost", login_->Port()};
    hosts.download = {"localhost", host_->Port()};
    hosts.news = {"localhost", host_->Port()};
    SetHostSettings(hosts);
    // The login connection and the download workers trust ca-bundle.crt beside the program, the small downloads
    // and the signature check the platform's roots (SSL_CERT_FILE).
    fs::copy_file(certificates_->caFile, "ca-bundle.crt");
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", Utf8ToUtf16(certificates_->caFile).c_str()));
    SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(5), std::chrono::seconds(5), std::chrono::seconds(20));
    // Start-menu entries go to a folder of this test.
    ASSERT_TRUE(SetEnvironmentVariableW(u"XDG_DATA_HOME", (folder_ / "xdg").u16string().c_str()));

    platform::shell::testing::SetShellExecuteRecorder([this](const platform::shell::testing::ShellOpen_t& opened) {
      std::lock_guard<std::mutex> lock(shellMutex_);
      shellOpens_.push_back(opened.argument);
    });
    platform::window::testing::SetMessageBoxHandler([this](const platform::window::testing::ShownMessageBox&) {
      std::lock_guard<std::mutex> lock(shellMutex_);
      return boxAnswer_;
    });
    // The message loop's part: boxes that other threads ask for (while they may hold the interface locks).
    boxServer_ = std::thread([this] {
      while (!stopBoxServer_.load()) {
        ServeMessageBoxRequest();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }

  void TearDown() override {
    // A job that still runs ends once its host is gone; its callback finds the interface stopping.
    if (host_) host_->Stop();
    WaitForJobEnd();
    if (started_) {
      Interface::Shutdown();
      started_ = false;
    }
    WaitForJobEnd();
    stopBoxServer_ = true;
    if (boxServer_.joinable()) boxServer_.join();
    ScreensTest::TearDown();
    if (login_) login_->Stop();
    platform::shell::testing::SetShellExecuteRecorder(nullptr);
    platform::window::testing::SetMessageBoxHandler(nullptr);
    platform::testing::SetMoveFileFailure(nullptr);
    SetEnvironmentVariableW(u"SSL_CERT_FILE", nullptr);
    SetEnvironmentVariableW(u"XDG_DATA_HOME", nullptr);
    ResetLibraryState();
    std::error_code ignored;
    fs::remove_all(content_, ignored);
  }

  static void ResetLibraryState() {
    InterfaceLocks locks;
    Interface::stopping = false;
    Interface::activeDownloader.Reset();
    Interface::downloadQueue.clear();
    Interface::ownedGames.clear();
    Interface::loggedInUserName.clear();
    Interface::steamLinked = false;
    std::memset(Interface::sessionID, 0, sizeof Interface::sessionID);
    LaunchGameId.clear();
    SignatureCheckDisabled = false;
    AppId = 0;
  }

  // Waits until no job runs: a game job's callback clears the running job; a launcher job that succeeded does not
  // (the launcher quits), so a finished one counts as ended.
  void WaitForJobEnd() {
    for (int i = 0; i < 3000; ++i) {
      {
        InterfaceLocks locks;
        if (!Interface::activeDownloader) return;
        const Downloader& job = *Interface::activeDownloader;
        if (job.mode == DownloadLauncher && job.finished.load() != 0 && QuitState.load() != 0) {
          Interface::activeDownloader.Reset();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "a download job did not end";
  }

  // ---- Content on the download host -------------------------------------------------------------------------------

  Build_t DefaultBuild(unsigned version) const {
    Build_t build;
    build.files["Gravelon.exe"] = *standIn_;
    build.files["Setup.exe"] = *standIn_ + std::string(1, '\0');  // another program, run after a download
    build.files["ClientDebug.bat"] = "printf 'debug %s' \"$PWD\" > GravelonDebugOutput.txt\n";
    build.files["readme.txt"] = "Gravelon " + std::to_string(version);
    build.files["data/a.txt"] = "alpha of version " + std::to_string(version);
    std::mt19937 generator(version);
    std::string large(600000, '\0');
    for (char& c : large) c = static_cast<char>(generator() & 0xFF);
    build.files["data/b.bin"] = large;
    build.files["lang/en.pak"] = "english";
    build.files["lang/fr.pak"] = "francais";
    build.list =
        "<files><file name=\"Gravelon.exe\"/><file name=\"Setup.exe\" exec=\"--install\" execName=\"Setup\"/>"
        "<file name=\"ClientDebug.bat\"/><file name=\"readme.txt\"/>"
        "<folder name=\"data\"><file name=\"a.txt\"/><file name=\"b.bin\"/></folder>"
        "<folder name=\"lang\"><file name=\"en.pak\" selector=\"EN\"/><file name=\"fr.pak\" selector=\"FR\"/>"
        "</folder></files>";
    return build;
  }

  void WriteBuild(const std::string& tree, unsigned version, const Build_t& build) {
    const fs::path folder = content_ / tree / std::to_string(version);
    for (const auto& [path, bytes] : build.files) WriteAll(folder / path, bytes);
    if (!build.list.empty()) WriteAll(folder / "info.xml", build.list);
    builds_[tree + std::to_string(version)] = build;
  }
  void WriteGameBuild(unsigned version, const Build_t& build) { WriteBuild("games/gravelon", version, build); }
  void Reload() {
    std::string error;
    ASSERT_TRUE(host_->Load(content_.string(), &error)) << error;
  }

  // A file of a game build as the host serves it (programs signed).
  std::string Served(unsigned version, const std::string& rel) const {
    return host_->ServedFile("games/gravelon/" + std::to_string(version) + "/" + rel);
  }

  // The files of the default build that the game's selectors admit.
  static std::vector<std::string> InstalledFiles() {
    return {"Gravelon.exe", "Setup.exe", "ClientDebug.bat", "readme.txt", "data/a.txt", "data/b.bin", "lang/en.pak"};
  }

  // The game as a completed install of that version leaves it, written directly.
  void InstallDirectly(const std::string& name, unsigned version) {
    const fs::path folder = fs::path("Games") / name;
    for (const std::string& rel : InstalledFiles()) {
      const std::string bytes = Served(version, rel);
      ASSERT_FALSE(bytes.empty()) << rel;
      WriteAll(folder / rel, bytes);
    }
    for (const char* program : {"Gravelon.exe", "Setup.exe"})
      fs::permissions(folder / program, fs::perms::owner_exec, fs::perm_options::add);
    WriteAll(folder / "info.xml", Served(version, "info.xml"));
    WriteAll(folder / "version.dat", VersionBytes(version));
  }

  bool Requested(const std::string& path) const {
    const std::vector<std::string> requests = host_->Requests();
    return std::find(requests.begin(), requests.end(), path) != requests.end();
  }
  std::size_t RequestCount(const std::string& path) const {
    const std::vector<std::string> requests = host_->Requests();
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), path));
  }

  // ---- Driving the launcher ---------------------------------------------------------------------------------------

  // Polls condition under the interface locks until it holds, running a frame between polls when asked (jobs start
  // in frames).
  bool WaitFor(const std::function<bool()>& condition, bool frames = true,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        InterfaceLocks locks;
        if (condition()) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      if (frames && QuitState.load() == 0) RunFrame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Settle() {
    for (int i = 0; i < 2000 && Interface::detachedThreads.load() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Interface::Initialize, then the start-up chain up to the sign-in stage (the alert file requested of the news
  // host, which is the download host here).
  void StartLauncher() {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Requested("en"); })) << "the start-up chain did not reach the sign-in";
    Settle();
    RunFrame();
  }

  // A session of the login server for the account, as a sign-in leaves it, and the main screen.
  void SignIn(const std::string& user, bool steamLinked = false) {
    const std::vector<std::uint8_t> session =
        accounts_->StartSession(user, static_cast<std::int64_t>(std::time(nullptr)));
    ASSERT_EQ(session.size(), 64u);
    {
      InterfaceLocks locks;
      std::memcpy(Interface::sessionID, session.data(), 64);
      Interface::loggedInUserName = user;
      Interface::steamLinked = steamLinked;
      if (Interface::loginScreen) Interface::loginScreen->Hide();
      Interface::InitializeMainScreen();
    }
    RunFrame();
  }

  void ContinueWithoutSignIn() {
    {
      InterfaceLocks locks;
      Interface::ContinueWithoutLogin();
    }
    RunFrame();
  }

  static Game_t& Row(const std::string& name) { return Interface::games.at(name); }
  static std::string Status(const std::string& name) { return TextOf(Row(name).statusText.Get()); }
  static bool Shown(const SharedPointer<InterfaceObject>& object) { return object && !object->IsHidden(); }
  static std::string WithTitle(const std::string& key, const std::string& name) {
    return TranslateWithTitle(key, Row(name).title);
  }

  // The game options button on the games bar.
  static InterfaceObject* GameOptionsButton() {
    InterfaceObject* bar = Interface::gamesBar.Get();
    return bar == nullptr || bar->children.empty() ? nullptr : bar->children.back().Get();
  }
  // The labels of the open popup menu's rows.
  static std::vector<std::string> MenuLabels() {
    std::vector<std::string> labels;
    if (!Interface::popupMenu) return labels;
    for (const SharedPointer<InterfaceObject>& row : Interface::popupMenu->children)
      labels.push_back(CaptionOf(row.Get()));
    return labels;
  }
  void ClickMenuEntry(const std::string& key) {
    InterfaceObject* entry = Interface::popupMenu ? FindButton(Interface::popupMenu.Get(), Translate(key)) : nullptr;
    ASSERT_NE(entry, nullptr) << key;
    Click(entry);
  }
  void OpenGameMenu() {
    RunFrame();
    Click(GameOptionsButton());
    ASSERT_TRUE(Interface::popupMenu) << "the game menu did not open";
  }

  std::vector<std::string> ShellOpens() {
    std::lock_guard<std::mutex> lock(shellMutex_);
    return shellOpens_;
  }
  void AnswerBoxesWith(int answer) {
    std::lock_guard<std::mutex> lock(shellMutex_);
    boxAnswer_ = answer;
  }

  // The stand-in program's log in a folder: one line per start, its arguments separated by tabs.
  static bool WaitForLogLines(const fs::path& folder, std::size_t count) {
    for (int i = 0; i < 2000; ++i) {
      if (Lines(folder / "stand-in-game.log").size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
    return line;
  }

  static inline fs::path* state_ = nullptr;
  static inline services::ServiceCertificates* certificates_ = nullptr;
  static inline services::Identity* signer_ = nullptr;
  static inline std::string* standIn_ = nullptr;
  std::shared_ptr<services::AccountStore> accounts_;
  std::unique_ptr<services::LoginServer> login_;
  std::unique_ptr<services::DownloadHost> host_;
  fs::path content_;
  std::map<std::string, Build_t> builds_;
  std::mutex shellMutex_;
  std::vector<std::string> shellOpens_;
  int boxAnswer_ = IDNO;
  std::thread boxServer_;
  std::atomic<bool> stopBoxServer_{false};
};

}  // namespace library_test
