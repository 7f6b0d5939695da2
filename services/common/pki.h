// The services' own certificates: a test CA and the certificates it issues, made with OpenSSL at first start in
// the state folder and made again when missing, broken or about to expire. Nothing of it is kept in the sources.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace services {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

struct Identity {
  KeyPtr key;
  CertificatePtr certificate;

  explicit operator bool() const { return key && certificate; }
};

enum class CertificatePurpose { Server, CodeSigning };

// A self-signed CA (P-256 key, SHA-256), valid from an hour ago for validDays.
Identity MakeCA(const std::string& commonName, int validDays);
// A certificate issued by issuer. subjectAltNames in OpenSSL's form ("DNS:localhost,IP:127.0.0.1"), or empty for
// none (the common name alone then names the subject).
Identity IssueCertificate(const Identity& issuer, const std::string& commonName, const std::string& subjectAltNames,
                          CertificatePurpose purpose, int validDays);

std::string CertificatePem(X509* certificate);
std::vector<unsigned char> CertificateDer(X509* certificate);
std::string PrivateKeyPem(EVP_PKEY* key);

// The certificates every host of the services uses.
struct ServiceCertificates {
  std::string caFile;    // PEM of the test CA: what clients of the services trust
  Identity ca;           // "Vornak Test CA"
  Identity server;       // from the CA, for localhost, 127.0.0.1 and ::1
  Identity wrongName;    // from the CA, for "wrong-name.invalid" only
  Identity otherCA;      // a CA that no client trusts
  Identity otherServer;  // from the other CA, for localhost, 127.0.0.1 and ::1
};

// Writes text beside path and renames it over path, so a failure leaves the old file; secret files are owner-only.
bool WriteFileReplacing(const std::filesystem::path& path, const std::string& text, bool secret);
// A certificate and its key from PEM files; empty when either is missing, unreadable or they do not match.
Identity LoadIdentity(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile);

// Loads the certificates from <stateFolder>/pki/, or makes them (the folder too) when a file is missing or
// unreadable, the server certificates run out within 2 days or the CA within 30. False with *error on failure.
bool EnsureServiceCertificates(const std::string& stateFolder, ServiceCertificates* out, std::string* error);

}  // namespace services
