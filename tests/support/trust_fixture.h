// Shared by the tests of downloads and of the trust check of programs: a scratch folder that is the working folder
// while a test runs (the download engine works with paths relative to it, as the launcher does in its program
// folder), trusted roots, and test certificates.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/system.h"
#include "services/common/pki.h"
#include "tests/support/helpers.h"

namespace test_support {

namespace fs = std::filesystem;

inline std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// Trusts exactly the given PEM text: through SSL_CERT_FILE (the platform's trusted roots) and ca-bundle.crt in the
// working folder (the download workers' roots), as the launcher's start-up arranges it.
inline void TrustOnly(const fs::path& folder, const std::string& pem) {
  WriteAll(folder / "trusted-roots.pem", pem);
  WriteAll(folder / "ca-bundle.crt", pem);
  const std::u16string path = (folder / "trusted-roots.pem").u16string();
  ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", path.c_str()));
}

// A fresh folder per test that is the working folder until the test ends.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = NewTempFolder("vornak-download");
    fs::create_directories(folder / "program");
    previous = fs::current_path();
    fs::current_path(folder / "program");
  }
  void TearDown() override {
    fs::current_path(previous);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The working folder.
  fs::path Program() const { return folder / "program"; }

  fs::path folder;
  fs::path previous;
};

// A CA and what it issues, valid from an hour ago for a day.
struct TestCertificates {
  services::Identity ca = services::MakeCA("Download test CA", 1);
  services::Identity server =
      services::IssueCertificate(ca, "localhost", "DNS:localhost,IP:127.0.0.1", services::CertificatePurpose::Server, 1);
  services::Identity signer =
      services::IssueCertificate(ca, "Download test signer", "", services::CertificatePurpose::CodeSigning, 1);

  std::string CaPem() const { return services::CertificatePem(ca.certificate.get()); }
};

}  // namespace test_support
