/*
 * Makes and keeps the services' certificates: P-256 keys and X.509 v3 certificates built with
 * OpenSSL, saved as PEM files in the state folder and read back on later starts.
 * EnsureServiceCertificates loads both CAs first. A CA that is missing, mismatched or within 30
 * days of its end is made again, and that forces every leaf to be issued again, since leaves
 * signed by the old key would no longer verify. Otherwise each leaf is loaded and kept only if its
 * issuer's key verifies it and it stays valid for 2 more days. Each pair is written key first,
 * every file through a temporary file that is renamed over the old one.
 */
#include "services/common/pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace services {
namespace {

// Subject alternative names of both localhost server leaves in OpenSSL's config form: the DNS name
// and the IPv4 and IPv6 loopback addresses.
constexpr const char* localNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
// A CA is replaced once fewer than 30 days remain and a server leaf once fewer than 2 remain, so a
// 365-day CA serves about 335 days and a 30-day leaf about 28.
constexpr int caDays = 365;
constexpr int serverDays = 30;

KeyPtr NewKey() {
  // A failed generation becomes an exception, so callers never get an Identity with an empty key.
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

// Builds an extension from OpenSSL's config text, such as "critical,CA:TRUE", and appends it. The
// issuer is passed as context so that "hash" and "keyid:always" can read the subject's and the
// issuer's keys; for a self-signed CA both are the same certificate. The certificate holds its own
// copy, so the local extension is freed.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("bad certificate extension: " + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// The unsigned body shared by CAs and leaves. Version 2 means X.509 v3 because the field counts
// from zero. notBefore lies an hour back to allow for clock skew. notAfter lies validDays × 86400
// s ahead, so 30 days gives 2,592,000 s; the cast to long comes before the multiplication. The
// issuer name, the extensions and the signature are left to the caller.
CertificatePtr NewCertificate(EVP_PKEY* subjectKey, const std::string& commonName, int validDays) {
  CertificatePtr certificate(X509_new());
  if (!certificate) throw std::runtime_error("no memory for a certificate");
  X509_set_version(certificate.get(), 2);
  BIGNUM* serial = BN_new();
  // A 127-bit random value gives a positive serial that fits well within the 20-octet limit for
  // serial numbers.
  BN_rand(serial, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get()));
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(validDays) * 86400);
  X509_set_pubkey(certificate.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Vornak test services"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  return certificate;
}

// Takes ownership of the memory BIO: it copies the BIO's bytes into a string, then frees it.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}


// The key is written first, and && stops at the first failure. If the certificate write then
// fails, the new key sits beside the old certificate, and LoadIdentity rejects that mismatch on
// the next start, so the pair is made again.
bool SaveIdentity(const Identity& identity, const std::filesystem::path& certificateFile,
                  const std::filesystem::path& keyFile) {
  return WriteFileReplacing(keyFile, PrivateKeyPem(identity.key.get()), true) &&
         WriteFileReplacing(certificateFile, CertificatePem(identity.certificate.get()), false);
}

// Still valid `days` from now.
bool ValidFor(X509* certificate, int days) {
  // With days = 2, limit is now + 172,800 s. X509_cmp_time returns 1 when the certificate's time
  // is later, -1 when it is earlier and 0 on error, so an unreadable time counts as not valid in
  // both checks.
  std::time_t limit = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::time_t now = std::time(nullptr);
  return X509_cmp_time(X509_get0_notAfter(certificate), &limit) > 0 &&
         X509_cmp_time(X509_get0_notBefore(certificate), &now) < 0;
}

// Both identities must be complete. The issuer's private key carries its public half, so
// X509_verify returns 1 only for a leaf signed by that key; a leaf from an earlier CA key gives
// false.
bool IssuedBy(const Identity& identity, const Identity& issuer) {
  return identity && issuer && X509_verify(identity.certificate.get(), issuer.key.get()) == 1;
}

}  // namespace

// For "ca.key" the text first goes to "ca.key.tmp". A secret file is narrowed to owner read and
// write before any text is written; a failure to change the permissions is ignored. The inner
// scope closes the stream before the rename.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& text, bool secret) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (secret) {
      std::error_code ignored;
      std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   ignored);
    }
    out << text;
    // Flushing and checking the stream catches a failed write before the partial file can replace
    // the old one.
    out.flush();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  // A failed rename leaves the temporary file, so it is removed here.
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

// The two files are read independently, and a file that is missing or unparsable leaves its member
// empty, which makes the Identity false. Keys are read without a password callback.
Identity LoadIdentity(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile) {
  Identity identity;
  if (BIO* bio = BIO_new_file(certificateFile.c_str(), "rb")) {
    identity.certificate.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
  }
  if (BIO* bio = BIO_new_file(keyFile.c_str(), "rb")) {
    identity.key.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
  }
  // A certificate and key that both loaded but do not belong together become an empty Identity, so
  // the caller makes the pair again.
  if (identity && X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) return Identity();
  return identity;
}

// Self-signed: the issuer name equals the subject name, and the extensions and signature use the
// certificate's own key. The subject key identifier added here is what the leaves' authority key
// identifier is taken from.
Identity MakeCA(const std::string& commonName, int validDays) {
  Identity ca;
  ca.key = NewKey();
  ca.certificate = NewCertificate(ca.key.get(), commonName, validDays);
  X509_set_issuer_name(ca.certificate.get(), X509_get_subject_name(ca.certificate.get()));
  AddExtension(ca.certificate.get(), ca.certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.certificate.get(), ca.certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.certificate.get(), ca.certificate.get(), NID_subject_key_identifier, "hash");
  // X509_sign returns the signature's size, or 0 on failure.
  if (X509_sign(ca.certificate.get(), ca.key.get(), EVP_sha256()) == 0) throw std::runtime_error("signing failed");
  return ca;
}

// The issuer must be complete, because its certificate supplies the issuer name and the key
// identifier and its key signs. The extended key usage is chosen by purpose: serverAuth for TLS
// hosts, codeSigning otherwise.
Identity IssueCertificate(const Identity& issuer, const std::string& commonName, const std::string& subjectAltNames,
                          CertificatePurpose purpose, int validDays) {
  Identity identity;
  identity.key = NewKey();
  identity.certificate = NewCertificate(identity.key.get(), commonName, validDays);
  X509* certificate = identity.certificate.get();
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer.certificate.get()));
  AddExtension(certificate, issuer.certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate, issuer.certificate.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate, issuer.certificate.get(), NID_ext_key_usage,
               purpose == CertificatePurpose::Server ? "serverAuth" : "codeSigning");
  AddExtension(certificate, issuer.certificate.get(), NID_subject_key_identifier, "hash");
  AddExtension(certificate, issuer.certificate.get(), NID_authority_key_identifier, "keyid:always");
  // An empty list adds no extension; the code-signing certificate is issued this way.
  if (!subjectAltNames.empty())
    AddExtension(certificate, issuer.certificate.get(), NID_subject_alt_name, subjectAltNames);
  if (X509_sign(certificate, issuer.key.get(), EVP_sha256()) == 0) throw std::runtime_error("signing failed");
  return identity;
}

std::string CertificatePem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  return BioText(bio);
}

// With a null output pointer, i2d_X509 allocates the buffer itself. It is copied out and then
// released with OPENSSL_free.
std::vector<unsigned char> CertificateDer(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0) throw std::runtime_error("encoding a certificate failed");
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// The key is written without a cipher or passphrase, which is why its files are saved owner-only.
std::string PrivateKeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return BioText(bio);
}

bool EnsureServiceCertificates(const std::string& stateFolder, ServiceCertificates* out, std::string* error) {
  const std::filesystem::path folder = std::filesystem::path(stateFolder) / "pki";
  std::error_code ioError;
  std::filesystem::create_directories(folder, ioError);
  if (ioError) {
    *error = "cannot create " + folder.string() + ": " + ioError.message();
    return false;
  }
  try {
    ServiceCertificates certificates;
    // Both CAs are loaded before any leaf, because a CA that must be replaced decides whether the
    // leaf files are still worth reading.
    certificates.ca = LoadIdentity(folder / "ca.crt", folder / "ca.key");
    certificates.otherCA = LoadIdentity(folder / "other-ca.crt", folder / "other-ca.key");
    // Once either CA is new, every leaf is issued again, because the old leaves were signed by a
    // key that is now gone.
    bool freshCA = false;
    if (!certificates.ca || !ValidFor(certificates.ca.certificate.get(), 30)) {
      certificates.ca = MakeCA("Vornak Test CA", caDays);
      freshCA = true;
      if (!SaveIdentity(certificates.ca, folder / "ca.crt", folder / "ca.key")) throw std::runtime_error("write");
    }
    if (!certificates.otherCA || !ValidFor(certificates.otherCA.certificate.get(), 30)) {
      certificates.otherCA = MakeCA("Untrusted Test CA", caDays);
      freshCA = true;
      if (!SaveIdentity(certificates.otherCA, folder / "other-ca.crt", folder / "other-ca.key"))
        throw std::runtime_error("write");
    }
    // The leaves to keep: file base name, issuer, common name and alternative names. wrong-name
    // gives a certificate whose name does not match localhost, and other-server gives one for
    // localhost from the CA no client trusts.
    struct Leaf {
      Identity* identity;
      const Identity* issuer;
      const char* name;
      const char* commonName;
      const char* altNames;
    } leaves[] = {
        {&certificates.server, &certificates.ca, "server", "localhost", localNames},
        {&certificates.wrongName, &certificates.ca, "wrong-name", "wrong-name.invalid", "DNS:wrong-name.invalid"},
        {&certificates.otherServer, &certificates.otherCA, "other-server", "localhost", localNames},
    };
    for (Leaf& leaf : leaves) {
      const std::filesystem::path certificateFile = folder / (std::string(leaf.name) + ".crt");
      const std::filesystem::path keyFile = folder / (std::string(leaf.name) + ".key");
      // After a new CA the old leaf files are not read, since the leaves are replaced in any case.
      if (!freshCA) *leaf.identity = LoadIdentity(certificateFile, keyFile);
      // A leaf that is missing or mismatched fails IssuedBy and is issued again, as is one that is
      // valid for fewer than 2 more days.
      if (freshCA || !IssuedBy(*leaf.identity, *leaf.issuer) || !ValidFor(leaf.identity->certificate.get(), 2)) {
        *leaf.identity =
            IssueCertificate(*leaf.issuer, leaf.commonName, leaf.altNames, CertificatePurpose::Server, serverDays);
        if (!SaveIdentity(*leaf.identity, certificateFile, keyFile)) throw std::runtime_error("write");
      }
    }
    // caFile holds the path of the CA's PEM file, not the PEM text.
    certificates.caFile = (folder / "ca.crt").string();
    *out = std::move(certificates);
    return true;
  } catch (const std::exception& failure) {
    *error = std::string("certificates in ") + folder.string() + ": " + failure.what();
    return false;
  }
}

}  // namespace services
