// Shared set-up of the download tests: a test CA trusted through SSL_CERT_FILE, a scratch folder, and short
// time-outs so that a fault fails a test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "platform/system.h"
#include "platform/urlmon_testing.h"
#include "services/common/pki.h"
#include "tests/support/helpers.h"
#include "tests/support/test_server.h"

// Lists file names without their folder, only one level deep; the set keeps them sorted and
// unique.
inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The identities are built once for all tests of the suite and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    trustedCA = new services::Identity(services::MakeCA("Vornak test CA", 1));
    trustedServer = new services::Identity(Server(*trustedCA, "DNS:localhost,IP:127.0.0.1"));
    // The rogue CA is local: it is dropped after issuing its server and is never written to a
    // trusted file, so its server should fail verification.
    const services::Identity rogueCA = services::MakeCA("Rogue test CA", 1);
    rogueServer = new services::Identity(Server(rogueCA, "DNS:localhost,IP:127.0.0.1"));
    // Signed by the trusted CA, but its name matches neither localhost nor 127.0.0.1.
    wrongNameServer = new services::Identity(Server(*trustedCA, "DNS:elsewhere.invalid"));
  }
  static void TearDownTestSuite() {
    delete trustedCA;
    delete trustedServer;
    delete rogueServer;
    delete wrongNameServer;
  }

  void SetUp() override {
    folder = test_support::NewTempFolder("vornak-download");
    caFile = folder / "trusted-ca.pem";
    // Each test writes the trusted CA into its own scratch folder and points SSL_CERT_FILE at that
    // copy.
    test_support::WriteAll(caFile, services::CertificatePem(trustedCA->certificate.get()));
    std::u16string caPath = caFile.u16string();
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", caPath.c_str()));
    // The three limits stay in force until TearDown resets them.
    SetUrlDownloadTimeoutsForTesting(std::chrono::seconds(10), std::chrono::seconds(10), std::chrono::seconds(60));
  }
  void TearDown() override {
    ResetUrlDownloadTimeoutsForTesting();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    std::filesystem::remove_all(folder, ignored);
  }

  // A server certificate from ca for subjectAltNames, valid for a day.
  static services::Identity Server(const services::Identity& ca, const std::string& subjectAltNames) {
    return services::IssueCertificate(ca, "test server", subjectAltNames, services::CertificatePurpose::Server, 1);
  }

  static inline services::Identity* trustedCA = nullptr;
  static inline services::Identity* trustedServer = nullptr;
  static inline services::Identity* rogueServer = nullptr;
  static inline services::Identity* wrongNameServer = nullptr;
  std::filesystem::path folder;
  std::filesystem::path caFile;
};
