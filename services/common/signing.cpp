/*
 * Signs programs in the appended-signature layout and keeps a code-signing identity issued by the
 * services' CA in the state folder. SignProgram builds a detached PKCS#7 signature over the
 * content, then appends the signature, the trailer and the magic to a copy of the content.
 * EnsureCodeSigningIdentity loads the pair from disk, or issues and saves a new one when the
 * stored one cannot be used.
 */
#include "services/common/signing.h"

#include "services/common/pki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace services {
namespace {

constexpr int codeSigningDays = 30;

// Deleters for unique_ptr, so that the BIO and the PKCS7 structure are freed on every path that
// throws.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct Pkcs7Free {
  void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};


// Reused only if complete, signed by ca's key (a certificate from an earlier CA fails), and ending
// more than two days (172,800 s) from now.
bool Usable(const Identity& identity, const Identity& ca) {
  if (!identity || X509_verify(identity.certificate.get(), ca.key.get()) != 1) return false;
  std::time_t limit = std::time(nullptr) + 2 * 86400;
  return X509_cmp_time(X509_get0_notAfter(identity.certificate.get()), &limit) > 0;
}

}  // namespace

std::string SignProgram(const std::string& content, X509* certificate, EVP_PKEY* key) {
  // BIO_new_mem_buf takes an int length, so content longer than 2^31 − 1 bytes is refused.
  if (content.size() > 0x7FFFFFFFu) throw std::runtime_error("program too large to sign");
  std::unique_ptr<BIO, BioFree> data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!data) throw std::runtime_error("no memory to sign the program");
  // DETACHED keeps the content out of the structure, and BINARY signs the bytes unchanged, with no
  // newline translation. PARTIAL lets the SHA-256 signer be added before PKCS7_final computes the
  // signature over data. The signer certificate is included, since NOCERTS is not set.
  const int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL;
  std::unique_ptr<PKCS7, Pkcs7Free> p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!p7 || PKCS7_sign_add_signer(p7.get(), certificate, key, EVP_sha256(), flags) == nullptr ||
      PKCS7_final(p7.get(), data.get(), flags) != 1)
    throw std::runtime_error("signing the program failed");
  unsigned char* der = nullptr;
  const int length = i2d_PKCS7(p7.get(), &der);
  if (length <= 0) throw std::runtime_error("encoding the signature failed");
  std::string result = content;
  result.append(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  // For a 1,234-byte signature (0x4D2) the trailer ends in 00 00 04 D2. The magic is appended
  // without its terminating NUL, so the result is content + signature + 12 + 28 bytes.
  const std::uint32_t signatureLength = static_cast<std::uint32_t>(length);
  const char trailer[12] = {0, 0, 2, 0, 0, 0, 0, 0,
                            static_cast<char>(signatureLength >> 24), static_cast<char>(signatureLength >> 16),
                            static_cast<char>(signatureLength >> 8), static_cast<char>(signatureLength)};
  result.append(trailer, sizeof trailer);
  result += ProgramSignatureMagic;
  return result;
}

bool EnsureCodeSigningIdentity(const std::string& stateFolder, const Identity& ca, Identity* out, std::string* error) {
  const std::filesystem::path folder = std::filesystem::path(stateFolder) / "pki";
  const std::filesystem::path certificateFile = folder / "code-signing.crt";
  const std::filesystem::path keyFile = folder / "code-signing.key";
  try {
    std::error_code ioError;
    std::filesystem::create_directories(folder, ioError);
    if (ioError) throw std::runtime_error("cannot create the folder: " + ioError.message());
    Identity identity = LoadIdentity(certificateFile, keyFile);
    // The CA's common key check means a CA that was made again forces a new code-signing
    // certificate too.
    if (!Usable(identity, ca)) {
      identity = IssueCertificate(ca, "Vornak Test Code Signing", "", CertificatePurpose::CodeSigning,
                                  codeSigningDays);
      // The key is written first, as in SaveIdentity. A half-finished write leaves a mismatched
      // pair, which LoadIdentity rejects next time.
      if (!WriteFileReplacing(keyFile, PrivateKeyPem(identity.key.get()), true) ||
          !WriteFileReplacing(certificateFile, CertificatePem(identity.certificate.get()), false))
        throw std::runtime_error("cannot write the certificate");
    }
    *out = std::move(identity);
    return true;
  } catch (const std::exception& failure) {
    *error = "code-signing certificate in " + folder.string() + ": " + failure.what();
    return false;
  }
}

}  // namespace services
