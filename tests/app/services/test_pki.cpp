#include "tests/app/services/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("EVP_EC_gen failed");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) throw std::runtime_error(std::string("extension failed: ") + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

CertificatePtr NewCertificate(const std::string& commonName, EVP_PKEY* key) {
  CertificatePtr certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  X509_set_pubkey(certificate.get(), key);
  return certificate;
}

}  // namespace

TestIdentity MakeTestCA(const std::string& commonName) {
  TestIdentity ca{NewKey(), nullptr};
  ca.certificate = NewCertificate(commonName, ca.key.get());
  X509* certificate = ca.certificate.get();
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(certificate, certificate, NID_subject_key_identifier, "hash");
  if (!X509_sign(certificate, ca.key.get(), EVP_sha256())) throw std::runtime_error("signing the CA failed");
  return ca;
}

TestIdentity MakeTestServer(const TestIdentity& ca, const std::string& subjectAltNames) {
  TestIdentity server{NewKey(), nullptr};
  server.certificate = NewCertificate("test server", server.key.get());
  X509* certificate = server.certificate.get();
  X509_set_issuer_name(certificate, X509_get_subject_name(ca.certificate.get()));
  AddExtension(certificate, ca.certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate, ca.certificate.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(certificate, ca.certificate.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(certificate, ca.certificate.get(), NID_subject_alt_name, subjectAltNames.c_str());
  AddExtension(certificate, ca.certificate.get(), NID_authority_key_identifier, "keyid");
  if (!X509_sign(certificate, ca.key.get(), EVP_sha256())) throw std::runtime_error("signing the server failed");
  return server;
}

std::string ToPem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

std::vector<unsigned char> ToDer(X509* certificate) {
  unsigned char* out = nullptr;
  int length = i2d_X509(certificate, &out);
  std::vector<unsigned char> der(out, out + length);
  OPENSSL_free(out);
  return der;
}
