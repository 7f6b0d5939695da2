// Shared set-up of the download tests: a test CA trusted through SSL_CERT_FILE, a scratch folder, and short
// time-outs so that a fault fails a test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "platform/system.h"
#include "platform/urlmon_testing.h"
#include "tests/app/services/test_pki.h"
#include "tests/app/services/test_server.h"

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    trustedCA = new TestIdentity(MakeTestCA("Vornak test CA"));
    trustedServer = new TestIdentity(MakeTestServer(*trustedCA, "DNS:localhost,IP:127.0.0.1"));
    TestIdentity rogueCA = MakeTestCA("Rogue test CA");
    rogueServer = new TestIdentity(MakeTestServer(rogueCA, "DNS:localhost,IP:127.0.0.1"));
    wrongNameServer = new TestIdentity(MakeTestServer(*trustedCA, "DNS:elsewhere.invalid"));
  }
  static void TearDownTestSuite() {
    delete trustedCA;
    delete trustedServer;
    delete rogueServer;
    delete wrongNameServer;
  }

  void SetUp() override {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("vornak-download-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    caFile = folder / "trusted-ca.pem";
    WriteText(caFile, ToPem(trustedCA->certificate.get()));
    std::u16string caPath = caFile.u16string();
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", caPath.c_str()));
    SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(60));
  }
  void TearDown() override {
    ResetUrlDownloadTimeoutsForTesting();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static inline TestIdentity* trustedCA = nullptr;
  static inline TestIdentity* trustedServer = nullptr;
  static inline TestIdentity* rogueServer = nullptr;
  static inline TestIdentity* wrongNameServer = nullptr;
  std::filesystem::path folder;
  std::filesystem::path caFile;
};
