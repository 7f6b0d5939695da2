// The root store over the system bundle (SSL_CERT_FILE), Base64 with header, and ca-bundle.crt written from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/system.h"
#include "platform/wincrypt.h"
#include "process/certificates.h"
#include "tests/app/services/test_pki.h"

namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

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
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("vornak-roots-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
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
  TestIdentity first = MakeTestCA("First root");
  TestIdentity second = MakeTestCA("Second root");
  WriteText(bundle, "# comment line\n" + ToPem(first.certificate.get()) +
                        "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg\n"
                        "-----END PRIVATE KEY-----\n" +
                        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" +
                        ToPem(second.certificate.get()));
  std::vector<std::vector<unsigned char>> contents = StoreContents();
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[0], ToDer(first.certificate.get()));
  EXPECT_EQ(contents[1], ToDer(second.certificate.get()));
}

TEST_F(RootStoreTest, AMissingBundleCannotBeOpenedAndAnEmptyOneIsAnEmptyStore) {
  UseBundle(folder / "absent.pem");
  EXPECT_EQ(CertOpenSystemStoreW(0, u"ROOT"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  UseBundle(bundle);
  WriteText(bundle, "");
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
  TestIdentity first = MakeTestCA("First root");
  TestIdentity second = MakeTestCA("Second root");
  WriteText(bundle, ToPem(first.certificate.get()) + ToPem(second.certificate.get()));
  WriteText(Output(), "an older, longer bundle that must not survive in part ..........................");

  ASSERT_TRUE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadText(Output()), WithCrLf(ToPem(first.certificate.get())) + "\n\n" +
                                    WithCrLf(ToPem(second.certificate.get())) + "\n\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "ca-bundle.crt.tmp"));
}

TEST_F(CABundleTest, AnEmptyStoreGivesAnEmptyFileAndAnUnopenableStoreKeepsTheOldFile) {
  WriteText(bundle, "");
  WriteText(Output(), "old bundle");
  ASSERT_TRUE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadText(Output()), "");

  WriteText(Output(), "old bundle");
  UseBundle(folder / "absent.pem");
  EXPECT_FALSE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadText(Output()), "old bundle");
}

TEST_F(CABundleTest, AFailedWriteKeepsTheOldFile) {
  TestIdentity root = MakeTestCA("Root");
  WriteText(bundle, ToPem(root.certificate.get()));
  WriteText(Output(), "old bundle");
  // The temporary file cannot be made where a folder of its name stands.
  std::filesystem::create_directory(folder / "ca-bundle.crt.tmp");
  EXPECT_FALSE(WriteCACertificateBundle(Output().string()));
  EXPECT_EQ(ReadText(Output()), "old bundle");
}

}  // namespace
