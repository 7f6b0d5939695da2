// The copy of the maker's CA certificate: fetched from the web host when missing or older than 14 days, left alone
// otherwise, and never replaced by a failed download.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "network/ca_file.h"
#include "network/hosts.h"
// The connection's headers stay usable beside a library built on the system's sockets (as here, cpp-httplib).
#include "network/login_connection.h"
#include "network/packets.h"
#include "network/ssl_connection.h"
#include "platform/system.h"
#include "services/common/pki.h"
#include "tests/support/helpers.h"
#include "tests/support/test_server.h"

namespace {

using test_support::ReadAll;

class CAFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::NewTempFolder("vornak-ca-file");
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    ca = services::MakeCA("CA file test CA", 1);
    serverIdentity = services::IssueCertificate(ca, "localhost", "DNS:localhost,IP:127.0.0.1",
                                                services::CertificatePurpose::Server, 1);
    test_support::WriteAll(folder / "trusted.pem", services::CertificatePem(ca.certificate.get()));
    const std::u16string trusted = (folder / "trusted.pem").u16string();
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", trusted.c_str()));

    server = std::make_unique<TestServer>(&serverIdentity);
    server->Routes().Get("/vornak-ca.crt", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      if (failing) {
        response.status = 404;
        return;
      }
      response.set_content("fresh CA certificate", "application/x-x509-ca-cert");
    });
    server->Start();

    HostSettings_t settings = DefaultHostSettings();
    settings.web = {"localhost", static_cast<std::uint16_t>(server->Port())};
    SetHostSettings(settings);
  }

  void TearDown() override {
    server.reset();
    SetHostSettings(DefaultHostSettings());
    std::filesystem::current_path(previousDirectory);
    std::filesystem::remove_all(folder);
  }

  // The age is judged in whole seconds from two clock readings, and a loaded machine can take seconds between the
  // write and the refresh: the cases stay this far from the limit.
  static constexpr std::int64_t margin = 60;

  // Writes the local copy with a write time `age` seconds ago.
  void WriteCopy(std::int64_t age) {
    std::ofstream(folder / MakerCACertificatePath, std::ios::binary) << "old CA certificate";
    const auto when = std::chrono::system_clock::now() - std::chrono::seconds(age);
    std::filesystem::last_write_time(folder / MakerCACertificatePath, std::chrono::file_clock::from_sys(when));
  }

  // Runs the refresh; whether a download started and, if so, its outcome.
  bool Refresh(bool* ok) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    const bool started = RefreshCACertificateFile([&](bool result) {
      std::lock_guard<std::mutex> lock(mutex);
      *ok = result;
      finished = true;
      done.notify_all();
    });
    if (started) {
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; }));
    }
    return started;
  }

  std::string Copy() const { return ReadAll(folder / MakerCACertificatePath); }

  std::filesystem::path folder;
  std::filesystem::path previousDirectory;
  services::Identity ca;
  services::Identity serverIdentity;
  std::unique_ptr<TestServer> server;
  std::atomic<int> requests{0};
  std::atomic<bool> failing{false};
};

TEST_F(CAFileTest, AMissingCopyIsFetched) {
  bool ok = false;
  ASSERT_TRUE(Refresh(&ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Copy(), "fresh CA certificate");
}

TEST_F(CAFileTest, ACopyUpTo14DaysOldIsKept) {
  WriteCopy(MakerCACertificateMaxAge - margin);
  bool ok = false;
  EXPECT_FALSE(Refresh(&ok));
  EXPECT_EQ(Copy(), "old CA certificate");
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(CAFileTest, ACopyOlderThan14DaysIsReplaced) {
  WriteCopy(MakerCACertificateMaxAge + margin);
  bool ok = false;
  ASSERT_TRUE(Refresh(&ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Copy(), "fresh CA certificate");
  EXPECT_EQ(requests.load(), 1);
}

TEST_F(CAFileTest, AFailedDownloadLeavesTheCopyAsItWas) {
  WriteCopy(MakerCACertificateMaxAge + 100);
  failing = true;
  bool ok = true;
  ASSERT_TRUE(Refresh(&ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Copy(), "old CA certificate");
  EXPECT_EQ(requests.load(), 1);
}

}  // namespace
