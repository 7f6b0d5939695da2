// The root store over the system bundle (SSL_CERT_FILE), Base64 with header, and ca-bundle.crt written from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/system.h"
#include "platform/wincrypt.h"
#include "process/certificates.h"
#include "services/common/pki.h"
#include "tests/support/helpers.h"

namespace {

using services::CertificateDer;
using services::CertificatePem;
using test_support::ReadAll;
using test_support::WriteAll;

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class RootStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::NewTempFolder("vornak-roots");
    bundle = folder / "system-bundle.pem";
    UseBundle(bundle);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  static void UseBundle(const std::filesystem::path& path) {
    std::u16string text = path.u16string();
    ASSERT_TRUE(SetEnvironmentVariableW(u"SSL_CERT_FILE", text.c_str()));
  }
  static std::vector<std::vector<unsigned char>> StoreContents() {
    std::vector<std::vector<unsigned char>> contents;
    HCERTSTORE store = CertOpenSystemStoreW(0, u"ROOT");
    EXPECT_NE(store, nullptr);
    if (!store) return contents;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr)
      contents.emplace_back(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    EXPECT_TRUE(CertCloseStore(store, 0));
    return contents;
  }

  std::filesystem::path folder;
  std::filesystem::path bundle;
};

TEST_F(RootStoreTest, TheStoreHoldsTheBundlesCertificatesInOrderAndSkipsWhatIsNoCertificate) {
  const services::Identity first = services::MakeCA("First root", 1);
  const services::Identity second = services::MakeCA("Second root", 1);
  WriteAll(bundle, "# comment line\n" + CertificatePem(first.certificate.get()) +
                        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n"
                        "-----END PRIVATE KEY-----\n" +
                        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" +
                        CertificatePem(second.certificate.get()));
  std::vector<std::vector<unsigned char>> contents = StoreContents();
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0], CertificateDer(first.certificate.get()));
  EXPECT_EQ(contents[1], CertificateDer(second.certificate.get()));
}

TEST_F(RootStoreTest, AMissingBundleCannotBeOpenedAndAnEmptyOneIsAnEmptyStore) {
  UseBundle(folder / "absent.pem");
  EXPECT_EQ(CertOpenSystemStoreW(0, u"ROOT"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  UseBundle(bundle);
  WriteAll(bundle, "");
  EXPECT_TRUE(StoreContents().empty());
}

TEST_F(RootStoreTest, Base64WithHeaderWrapsAt64CharactersWithCrLf) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::u16string text;
  } cases[] = {
      {{}, u"-----BEGIN CERTIFICATE-----\r\n-----END CERTIFICATE-----\r\n"},
      {{'M'}, u"-----BEGIN CERTIFICATE-----\r\nTQ==\r\n-----END CERTIFICATE-----\r\n"},
      {{'M', 'a'}, u"-----BEGIN CERTIFICATE-----\r\nTWE=\r\n-----END CERTIFICATE-----\r\n"},
      {{'M', 'a', 'n'}, u"-----BEGIN CERTIFICATE-----\r\nTWFu\r\n-----END CERTIFICATE-----\r\n"},
      {std::vector<unsigned char>(48, 0xFF),
       u"-----BEGIN CERTIFICATE-----\r\n" + std::u16string(64, u'/') + u"\r\n-----END CERTIFICATE-----\r\n"},
      {std::vector<unsigned char>(49, 0xFF), u"-----BEGIN CERTIFICATE-----\r\n" + std::u16string(64, u'/') +
                                                 u"\r\n/w==\r\n-----END CERTIFICATE-----\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    DWORD needed = 0;
    ASSERT_TRUE(CryptBinaryToStringW(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), CRYPT_STRING_BASE64HEADER,
                                     nullptr, &needed));
    EXPECT_EQ(needed, c.text.size() + 1);
    std::u16string text(needed, u'#');
    DWORD length = needed;
    ASSERT_TRUE(CryptBinaryToStringW(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), CRYPT_STRING_BASE64HEADER,
                                     text.data(), &length));
    EXPECT_EQ(length, c.text.size());
    EXPECT_EQ(text, c.text + u'\0');
  }

  const unsigned char man[] = {'M', 'a', 'n'};
  char16_t small[8];
  DWORD length = 8;
  EXPECT_FALSE(CryptBinaryToStringW(man, 3, CRYPT_STRING_BASE64HEADER, small, &length));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 63u);
  length = 8;
  EXPECT_TRUE(CryptBinaryToStringW(man, 3, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, small, &length));
  EXPECT_EQ(std::u16string(small, length), u"TWFu");
  EXPECT_FALSE(CryptBinaryToStringW(man, 3, 0x0000000C, nullptr, &length));  // hexadecimal: not offered
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class CABundleTest : public RootStoreTest {
 protected:
  std::filesystem::path Output() const { return folder / "ca-bundle.crt"; }
};

TEST_F(CABundleTest, EveryRootIsWrittenAsAPemBlockWithCrLfFollowedByTwoLineFeeds) {
  const services::Identity first = services::MakeCA("First root", 1);
  const services::Identity second = services::MakeCA("Second root", 1);
  WriteAll(bundle, CertificatePem(first.certificate.get()) + CertificatePem(second.certificate.get()));
  WriteAll(Output(), "an older, longer bundle that must not survive in part ..........................");

  ASSERT_TRUE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadAll(Output()), WithCrLf(CertificatePem(first.certificate.get())) + "\n\n" +
                                    WithCrLf(CertificatePem(second.certificate.get())) + "\n\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "ca-bundle.crt.tmp"));
}

TEST_F(CABundleTest, AnEmptyStoreGivesAnEmptyFileAndAnUnopenableStoreKeepsTheOldFile) {
  WriteAll(bundle, "");
  WriteAll(Output(), "old bundle");
  ASSERT_TRUE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadAll(Output()), "");

  WriteAll(Output(), "old bundle");
  UseBundle(folder / "absent.pem");
  EXPECT_FALSE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadAll(Output()), "old bundle");
}

TEST_F(CABundleTest, AFailedWriteKeepsTheOldFile) {
  const services::Identity root = services::MakeCA("Root", 1);
  WriteAll(bundle, CertificatePem(root.certificate.get()));
  WriteAll(Output(), "old bundle");
  // The temporary file cannot be made where a folder of its name stands.
  std::filesystem::create_directory(folder / "ca-bundle.crt.tmp");
  EXPECT_FALSE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadAll(Output()), "old bundle");
}

}  // namespace
