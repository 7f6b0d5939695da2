// The trust check of programs: signatures in the appended layout, checked against the trusted roots, with the
// answers a caller of WinVerifyTrust expects.
#include <openssl/x509.h>

#include "platform/wintrust.h"
#include "services/common/signing.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace test_support;

const std::string program = "\x7f" "ELF stand-in program content " + std::string(3000, 'p');

services::Identity Expired(const services::Identity& ca) {
  services::Identity identity =
      services::IssueCertificate(ca, "Expired signer", "", services::CertificatePurpose::CodeSigning, 1);
  X509_gmtime_adj(X509_getm_notBefore(identity.certificate.get()), -10 * 86400);
  X509_gmtime_adj(X509_getm_notAfter(identity.certificate.get()), -86400);
  X509_sign(identity.certificate.get(), ca.key.get(), EVP_sha256());
  return identity;
}

class WinTrustTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    TrustOnly(Program(), certificates.CaPem());
  }

  static std::string Sign(const services::Identity& signer, const std::string& content = program) {
    return services::SignProgram(content, signer.certificate.get(), signer.key.get());
  }

  static LONG Check(const std::string& path) {
    const std::u16string widePath = fs::path(path).u16string();
    WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), widePath.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(nullptr, &action, &data);
    EXPECT_NE(data.hWVTStateData, nullptr);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
    EXPECT_EQ(data.hWVTStateData, nullptr);
    return result;
  }

  TestCertificates certificates;
};

TEST_F(WinTrustTest, AnswersForEachKindOfProgram) {
  const services::Identity otherCA = services::MakeCA("Untrusted CA", 1);
  const services::Identity untrusted =
      services::IssueCertificate(otherCA, "Untrusted signer", "", services::CertificatePurpose::CodeSigning, 1);
  const services::Identity serverOnly =
      services::IssueCertificate(certificates.ca, "Server", "", services::CertificatePurpose::Server, 1);
  const std::string good = Sign(certificates.signer);

  std::string tamperedContent = good;
  tamperedContent[10] = static_cast<char>(tamperedContent[10] ^ 1);
  std::string tamperedSignature = good;
  // A byte inside the signature value, just before the trailer.
  tamperedSignature[good.size() - 40 - 5] = static_cast<char>(tamperedSignature[good.size() - 40 - 5] ^ 1);
  std::string badLength = good;
  badLength[good.size() - 28 - 4] = 0x7F;  // sig_len far beyond the file
  std::string badIdType = good;
  badIdType[good.size() - 28 - 10] = 1;
  std::string badMagic = good;
  badMagic[good.size() - 1] = '!';

  struct Case {
    const char* name;
    std::string bytes;  // written unless missing
    bool missing;
    LONG expected;
  } cases[] = {
      {"signed.exe", good, false, 0},
      {"signed-empty.exe", Sign(certificates.signer, ""), false, 0},
      {"tampered.exe", tamperedContent, false, TRUST_E_BAD_DIGEST},
      {"appended.exe", good + "x", false, TRUST_E_NOSIGNATURE},
      {"unsigned.exe", program, false, TRUST_E_NOSIGNATURE},
      {"empty.exe", "", false, TRUST_E_NOSIGNATURE},
      {"missing.exe", "", true, TRUST_E_NOSIGNATURE},
      {"truncated.exe", good.substr(0, good.size() - 20), false, TRUST_E_NOSIGNATURE},
      {"bad-length.exe", badLength, false, TRUST_E_NOSIGNATURE},
      {"bad-id-type.exe", badIdType, false, TRUST_E_NOSIGNATURE},
      {"bad-magic.exe", badMagic, false, TRUST_E_NOSIGNATURE},
      {"untrusted.exe", Sign(untrusted), false, CERT_E_UNTRUSTEDROOT},
      {"self-signed.exe", Sign(otherCA), false, CERT_E_UNTRUSTEDROOT},
      {"expired.exe", Sign(Expired(certificates.ca)), false, CERT_E_EXPIRED},
      {"server-usage.exe", Sign(serverOnly), false, CERT_E_WRONG_USAGE},
  };
  for (const Case& c : cases) {
    if (!c.missing) WriteAll(c.name, c.bytes);
    EXPECT_EQ(Check(c.name), c.expected) << c.name;
  }
  // A changed signature value is never trusted, whatever the layer makes of it.
  WriteAll("tampered-signature.exe", tamperedSignature);
  EXPECT_NE(Check("tampered-signature.exe"), 0);
  // A folder is no program.
  fs::create_directory("folder.exe");
  EXPECT_EQ(Check("folder.exe"), TRUST_E_NOSIGNATURE);
}

TEST_F(WinTrustTest, TrustFollowsTheRootsInForce) {
  WriteAll("signed.exe", Sign(certificates.signer));
  EXPECT_EQ(Check("signed.exe"), 0);
  const services::Identity otherCA = services::MakeCA("Other roots", 1);
  TrustOnly(Program(), services::CertificatePem(otherCA.certificate.get()));
  EXPECT_EQ(Check("signed.exe"), CERT_E_UNTRUSTEDROOT);
  TrustOnly(Program(), "");
  EXPECT_EQ(Check("signed.exe"), CERT_E_UNTRUSTEDROOT);
}

TEST_F(WinTrustTest, RefusesOtherActionsSubjectsAndArguments) {
  WriteAll("signed.exe", Sign(certificates.signer));
  const std::u16string path = u"signed.exe";
  WINTRUST_FILE_INFO file{sizeof(WINTRUST_FILE_INFO), path.c_str(), nullptr, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
  EXPECT_EQ(data.hWVTStateData, nullptr);

  GUID other = action;
  other.Data1 ^= 1;
  EXPECT_EQ(WinVerifyTrust(nullptr, &other, &data), TRUST_E_ACTION_UNKNOWN);
  EXPECT_EQ(WinVerifyTrust(nullptr, nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, nullptr), E_INVALIDARG);
  data.dwUnionChoice = WTD_CHOICE_CATALOG;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = nullptr;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
  // Closing a state that was never handed out changes nothing and fails nothing.
  int notAState = 0;
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  data.hWVTStateData = reinterpret_cast<HANDLE>(&notAState);
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
}

}  // namespace
