// Certificates made at test time: a CA and server certificates it signs, valid from an hour ago for a day, so that
// nothing that expires is ever committed.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

struct TestIdentity {
  KeyPtr key;
  CertificatePtr certificate;
};

// A self-signed CA.
TestIdentity MakeTestCA(const std::string& commonName);

// A server certificate signed by ca, for subjectAltNames such as "DNS:localhost,IP:127.0.0.1".
TestIdentity MakeTestServer(const TestIdentity& ca, const std::string& subjectAltNames);

// PEM text of a certificate (LF line ends).
std::string ToPem(X509* certificate);
// DER bytes of a certificate.
std::vector<unsigned char> ToDer(X509* certificate);
