// VerifyFileSignature: the trust check's answer for a program file, and the switch that turns the check off.
#include "download/signature.h"
#include "platform/wintrust.h"
#include "services/common/signing.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace test_support;

// The certificates member is constructed with the fixture, before SetUp runs, so its CA is ready
// when SetUp makes it the only root the program trusts. A file signed by certificates.signer can
// then pass and no other file can.
class VerifyFileSignatureTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    TrustOnly(Program(), certificates.CaPem());
  }

  TestCertificates certificates;
};

TEST_F(VerifyFileSignatureTest, AnswersAndHonoursTheSwitch) {
  const std::string program = "\x7f" "ELF stand-in program content " + std::string(3000, 'p');
  WriteAll("dir/signed.exe",
            services::SignProgram(program, certificates.signer.certificate.get(), certificates.signer.key.get()));
  WriteAll("dir/unsigned.exe", program);
  EXPECT_EQ(VerifyFileSignature("dir/signed.exe"), 0);
  // An unsigned file, a missing file and a path that is not valid UTF-8 all give
  // TRUST_E_NOSIGNATURE, so a caller cannot tell them apart by the result.
  EXPECT_EQ(VerifyFileSignature("dir/unsigned.exe"), TRUST_E_NOSIGNATURE);
  EXPECT_EQ(VerifyFileSignature("dir/missing.exe"), TRUST_E_NOSIGNATURE);
  EXPECT_EQ(VerifyFileSignature(std::string("dir/\xff.exe")), TRUST_E_NOSIGNATURE);
  // SignatureCheckDisabled is shared global state, and with it set even a missing file passes.
  // EXPECT rather than ASSERT lets the reset below run when a check fails.
  SignatureCheckDisabled = true;
  EXPECT_EQ(VerifyFileSignature("dir/unsigned.exe"), 0);
  EXPECT_EQ(VerifyFileSignature("dir/missing.exe"), 0);
  SignatureCheckDisabled = false;
}

}  // namespace
