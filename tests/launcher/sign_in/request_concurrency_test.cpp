// Login-server requests from many threads at once against the login server over TLS, sessions established while
// keep-alives go out, the shutdown while requests still wait, and the browser callback under parallel requests.
// No screens: the handlers find none and change only the session state.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "network/connection.h"
#include "network/hosts.h"
#include "network/packets.h"
#include "services/common/accounts.h"
#include "services/common/crypto.h"
#include "services/common/pki.h"
#include "services/login/login_server.h"
#include "tests/support/free_port.h"
#include "tests/support/helpers.h"

namespace {

using EConnectionError = Interface::EConnectionError;

using test_support::WaitUntil;

// Fixture for the concurrency tests. The suite-wide state (temp folder, certificates, an account
// store holding one account) is built once. Each test gets a fresh working folder, its own login
// server on an ephemeral loopback port, and host settings that point the launcher at that server.
class RequestConcurrency : public ::testing::Test {
 protected:
  // Runs once for the suite; TearDownTestSuite undoes each step in reverse. An ASSERT here only
  // returns from this function, so any statics after the failing step stay null.
  static void SetUpTestSuite() {
    ASSERT_TRUE(StartSocketLayer());
    // Suite root; SetUp creates one "run-N" folder under it per test, and TearDownTestSuite
    // removes the whole tree.
    state_ = new std::filesystem::path(test_support::NewTempFolder("vornak-sign-in-threads"));
    certificates_ = new services::ServiceCertificates;
    std::string error;
    // Writes the test CA and server certificates under the suite folder; caFile is later copied
    // beside each run as the trust file.
    ASSERT_TRUE(services::EnsureServiceCertificates(state_->string(), certificates_, &error)) << error;
    // Held through a shared_ptr so that every per-test LoginServer works on this same store, and
    // the account set up here stays valid across tests.
    accounts_ = new std::shared_ptr<services::AccountStore>(std::make_shared<services::AccountStore>());
    services::Account tester;
    tester.userName = "Tester";
    (*accounts_)->SetAccount(tester, "Sekr3t-Pa55word");
  }
  // Deletes in reverse order of creation. remove_all takes an error_code so that a folder it
  // cannot delete is ignored instead of throwing during teardown.
  static void TearDownTestSuite() {
    delete accounts_;
    delete certificates_;
    std::error_code ignored;
    std::filesystem::remove_all(*state_, ignored);
    delete state_;
    StopSocketLayer();
  }

  // The working directory is switched to the fresh run folder, so relative paths such as
  // data/login.dat and ca-bundle.crt resolve there. runs_ is pre-incremented, so the first test
  // uses "run-1" and no test reuses another's files.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = *state_ / ("run-" + std::to_string(++runs_));
    std::filesystem::create_directories(folder_ / "data");
    std::filesystem::current_path(folder_);
    // Puts the test CA into the run folder under the name the login connection trusts, so that its
    // TLS handshake with the test server verifies.
    std::filesystem::copy_file(certificates_->caFile, "ca-bundle.crt");
    {
      // Interface state is shared with the launcher's threads, so it is reset under the interface
      // locks; the flags and names an earlier test left behind would otherwise leak into this one.
      InterfaceLocks locks;
      Interface::stopping = false;
      Interface::loggedInUserName.clear();
      Interface::loginUserName.clear();
    }
    // A new server per test, so that ReceivedPackets and ConnectedClients count only this test's
    // traffic.
    server_ = std::make_unique<services::LoginServer>(*certificates_, *accounts_);
    std::string error;
    // Port 0 lets the server pick a free port, which Port() reads back for the host settings
    // below.
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    HostSettings_t hosts = DefaultHostSettings();
    hosts.login = {"localhost", server_->Port()};
    // The other hosts point at loopback port 1, so that any request the launcher makes to them
    // stays on this machine.
    hosts.web = hosts.news = hosts.download = {"127.0.0.1", 1};
    // The port was free a moment ago but is not held, so another process could still take it
    // before the callback server binds it.
    hosts.browserCallbackPort = FreeLoopbackPort();
    SetHostSettings(hosts);
  }

  // Stops the interface and waits until its detached threads have all finished, and only then
  // stops the server. This way no late thread touches a stopped server or a folder being left. The
  // working directory is restored last, so the suite's remove_all can delete the run folders.
  void TearDown() override {
    Interface::Stop();
    Interface::ShutdownAccount();
    EXPECT_TRUE(WaitUntil([] { return Interface::detachedThreads.load() == 0; }));
    server_->Stop();
    SetHostSettings(DefaultHostSettings());
    {
      InterfaceLocks locks;
      Interface::stopping = false;
      Interface::loggedInUserName.clear();
    }
    std::filesystem::current_path(previous_);
  }

  // Builds a GetUsername request bound to the connection's request info. The SharedPointer takes
  // over the raw new.
  static SharedPointer<NetworkPacket> UserNameRequest(const SharedPointer<NetworkConnection>& connection,
                                                      const std::string& name) {
    auto* packet = new NetworkPacketGetUsername(NetworkConnection::RequestCreateInfo(connection));
    packet->UserName = name;
    return SharedPointer<NetworkPacket>(packet);
  }

  static inline std::filesystem::path* state_ = nullptr;
  static inline services::ServiceCertificates* certificates_ = nullptr;
  static inline std::shared_ptr<services::AccountStore>* accounts_ = nullptr;
  // Counter behind the per-test folder names.
  static inline int runs_ = 0;
  std::unique_ptr<services::LoginServer> server_;
  std::filesystem::path previous_, folder_;
};

// Twelve threads start LoginServerRequest at the same moment. Each sends its own name and must get
// that same name back in its own completion. All twelve must have gone through one connection, and
// the server must see one client.
TEST_F(RequestConcurrency, RequestsStartedTogetherShareOneConnectionAndGetTheirOwnAnswers) {
  constexpr int count = 12;
  // The request threads are detached: what they write lives as long as the last of them, even when the wait below
  // gives up first.
  struct Results {
    std::mutex mutex;
    // Preset to count empty strings; each completion writes only its own index, so a misrouted or
    // missing answer shows up at that index.
    std::vector<std::string> answers = std::vector<std::string>(count);
    std::set<NetworkConnection*> connections;
    std::atomic<int> done{0};
  };
  const auto results = std::make_shared<Results>();
  // The latch's count equals the thread count: arrive_and_wait blocks until all twelve have
  // arrived, so the requests begin as close together as the scheduler allows.
  std::latch start(count);
  std::vector<std::thread> starters;
  for (int i = 0; i < count; ++i) {
    // start is captured by reference; that is fine only because every starter is joined below,
    // before start goes out of scope.
    starters.emplace_back([&start, results, i] {
      start.arrive_and_wait();
      // The first callback gets the connection to use; its address is recorded so the test can
      // count how many distinct connections were handed out.
      const bool started = Interface::LoginServerRequest(
          [results, i](const SharedPointer<NetworkConnection>& connection) {
            {
              std::lock_guard<std::mutex> lock(results->mutex);
              results->connections.insert(connection.Get());
            }
            return UserNameRequest(connection, "user-" + std::to_string(i));
          },
          [results, i](EConnectionError code, NetworkPacketInfo_t* record) {
            std::string name = code == EConnectionError::None ? "(no record)" : "(failed)";
            if (record != nullptr) {
              SharedPointer<NetworkPacket> answer = record->PopAnswer();
              if (auto* spelled = dynamic_cast<NetworkPacketGetUsername*>(answer.Get())) name = spelled->UserName;
            }
            {
              std::lock_guard<std::mutex> lock(results->mutex);
              results->answers[static_cast<std::size_t>(i)] = name;
            }
            // Incremented after the answer is stored under the mutex, so once done reaches count
            // every slot has been written.
            ++results->done;
          },
          {});
      EXPECT_TRUE(started);
    });
  }
  // Joining only proves every request was started; the answers arrive later on other threads,
  // hence the WaitUntil.
  for (std::thread& starter : starters) starter.join();
  ASSERT_TRUE(WaitUntil([&] { return results->done.load() == count; }));
  std::lock_guard<std::mutex> lock(results->mutex);
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(results->answers[static_cast<std::size_t>(i)], "user-" + std::to_string(i));
  // One pointer in the set means all twelve requests shared a single connection.
  EXPECT_EQ(results->connections.size(), 1u) << "one connection opened between them";
  EXPECT_EQ(server_->ConnectedClients(), 1u);
}

// The stored login is followed by one sign-in, then six more token sign-ins each paired with a
// keep-alive, while another thread keeps reading the signed-in name. The name must never change,
// and the login file must end up whole and readable.
TEST_F(RequestConcurrency, SessionsAndKeepAlivesFromManyThreadsLeaveAWholeLoginFile) {
  const services::Bytes token = (*accounts_)->IssueToken("Tester", true);
  {
    // A 192-byte record: the name NUL-padded in bytes 0..63, the 64-byte token at 64, and zeros in
    // the last 64 bytes.
    std::ofstream out("data/login.dat", std::ios::binary);
    std::string record(192, '\0');
    std::memcpy(record.data(), "Tester", 6);
    std::memcpy(record.data() + 64, token.data(), 64);
    out << record;
  }
  // Sends a LoginToken with the issued token and returns whether the request started; answered
  // grows by one for each answer whose code is None.
  const auto signIn = [&](std::atomic<int>* answered) {
    return Interface::LoginServerRequest(
        [&](const SharedPointer<NetworkConnection>& connection) {
          auto* packet = new NetworkPacketLoginToken(NetworkConnection::RequestCreateInfo(connection));
          std::memcpy(packet->Token, token.data(), 64);
          return SharedPointer<NetworkPacket>(packet);
        },
        [answered](EConnectionError code, NetworkPacketInfo_t*) { *answered += code == EConnectionError::None; },
        {});
  };
  // One session first, so that every keep-alive names a session the server knows.
  std::atomic<int> first{0};
  ASSERT_TRUE(signIn(&first));
  // Waits for both the answer and the signed-in name, read under the locks, so that the session
  // exists before any keep-alive is started.
  ASSERT_TRUE(WaitUntil([&] {
    InterfaceLocks locks;
    return first.load() == 1 && Interface::loggedInUserName == "Tester";
  }));

  constexpr int signIns = 6;
  std::atomic<int> answered{0};
  std::atomic<bool> reading{true};
  // Another thread reads the session as the frame does.
  std::thread reader([&] {
    // Each read takes the interface locks, as the frame does; an EXPECT failure is reported for
    // every read that sees another name.
    while (reading) {
      InterfaceLocks locks;
      const std::string name = Interface::loggedInUserName;
      EXPECT_EQ(name, "Tester");
    }
  });
  for (int i = 0; i < signIns; ++i) {
    ASSERT_TRUE(signIn(&answered));
    ASSERT_TRUE(Interface::StartKeepAlive());
  }
  ASSERT_TRUE(WaitUntil([&] { return answered.load() == signIns; }));
  // Thirteen packets: the first token sign-in plus six token sign-ins and six keep-alives (1 + 2 ×
  // 6).
  ASSERT_TRUE(WaitUntil([&] { return server_->ReceivedPackets().size() == 1 + 2 * signIns; }));
  // The reader is stopped and joined before the final checks, so the checks do not race with it
  // and the thread is not destroyed while still joinable.
  reading = false;
  reader.join();
  {
    InterfaceLocks locks;
    EXPECT_EQ(Interface::loggedInUserName, "Tester");
  }
  LoginRecord_t record;
  // After the concurrent session updates, the file must still read as a Valid record with the name
  // and the issued token, and no data/login.dat.new may be left beside it.
  ASSERT_EQ(ReadLoginFile(&record), LoginFileState::Valid);
  EXPECT_EQ(record.NameText(), "Tester");
  EXPECT_EQ(services::Bytes(record.token, record.token + 64), token);
  EXPECT_FALSE(std::filesystem::exists("data/login.dat.new"));
}

// With the server silent it receives the packets but never answers. Four requests are left
// waiting; Stop and ShutdownAccount must end each one with an error code and no record, and must
// clear the login server connection.
TEST_F(RequestConcurrency, ShutdownWhileRequestsWaitEndsThemAll) {
  services::LoginServerFaults faults;
  faults.silent = true;
  server_->SetFaults(faults);
  constexpr int count = 4;
  std::atomic<int> results{0};
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(Interface::LoginServerRequest(
        [](const SharedPointer<NetworkConnection>& connection) { return UserNameRequest(connection, "someone"); },
        [&](EConnectionError code, NetworkPacketInfo_t* record) {
          EXPECT_NE(code, EConnectionError::None);
          EXPECT_EQ(record, nullptr);
          ++results;
        },
        {}));
  }
  // Waiting until all four have reached the server ensures the requests are pending on answers,
  // not still connecting, when shutdown begins.
  ASSERT_TRUE(WaitUntil([&] { return server_->ReceivedPackets().size() == count; }));
  Interface::Stop();
  Interface::ShutdownAccount();
  ASSERT_TRUE(WaitUntil([] { return Interface::detachedThreads.load() == 0; }));
  // The count must equal the number of requests: every waiting request got its completion.
  EXPECT_EQ(results.load(), count);
  // loginServerConnection is read under LoginServerMutex, the lock this test takes to read it.
  LOCK lock(&LoginServerMutex);
  EXPECT_FALSE(Interface::loginServerConnection);
}

// The website sign-in starts the browser callback server on browserCallbackPort; the URL points at
// loopback port 1. Six threads then send ten callbacks each, half with a well-formed token
// (answered 302) and half with a short one (answered 400).
TEST_F(RequestConcurrency, TheBrowserCallbackAnswersParallelRequests) {
  Interface::StartWebsiteLogin(u"https://127.0.0.1:1/account/login-launcher");
  const std::uint16_t port = GetHostSettings().browserCallbackPort;
  const std::string token(128, 'b');
  ASSERT_TRUE(WaitUntil([&] {
    // The probe only needs some HTTP answer to "/", which shows the callback server is listening
    // before the threads start.
    httplib::Client probe("127.0.0.1", port);
    return static_cast<bool>(probe.Get("/"));
  }));
  constexpr int threads = 6, perThread = 10;
  std::atomic<int> redirects{0}, refusals{0};
  std::vector<std::thread> browsers;
  for (int t = 0; t < threads; ++t) {
    browsers.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      for (int i = 0; i < perThread; ++i) {
        // Alternates per request and is offset per thread: with t = 1, i = 0 gives 1 (short token)
        // and i = 1 gives 2 (good token). Since perThread is even, each thread sends exactly five
        // of each.
        const bool good = (i + t) % 2 == 0;
        // The path is /login/player<t>/<token>; the good token is 128 'b's, and substr(2) cuts it
        // to 126.
        const std::string target = "/login/player" + std::to_string(t) + "/" + (good ? token : token.substr(2));
        auto answer = client.Get(target.c_str());
        // A request counts only when its status matches its kind, so a wrong status or a failed
        // request leaves a counter short.
        if (answer && answer->status == 302 && good) ++redirects;
        if (answer && answer->status == 400 && !good) ++refusals;
      }
    });
  }
  for (std::thread& browser : browsers) browser.join();
  // 6 × 10 / 2 = 30 for each counter.
  EXPECT_EQ(redirects.load(), threads * perThread / 2);
  EXPECT_EQ(refusals.load(), threads * perThread / 2);
  Interface::Stop();
  Interface::ShutdownAccount();
  // ShutdownAccount must have ended the callback server.
  EXPECT_FALSE(Interface::websiteLoginServerRunning.load());
  EXPECT_FALSE(std::filesystem::exists("data/login.dat")) << "no login screen: the callbacks change nothing";
}

}  // namespace
