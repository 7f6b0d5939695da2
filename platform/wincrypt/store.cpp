/*
 * Implements the Win32 certificate-store calls over a PEM bundle read with OpenSSL. For the ROOT
 * store, CertOpenSystemStoreW reads the whole root bundle file and splits it into PEM blocks; any
 * other store name gives an empty store. Each certificate's DER bytes are kept in an Entry, and
 * its CERT_CONTEXT points at those bytes. Every store handed out is recorded in a mutex-guarded
 * set, and enumeration and closing refuse any handle not in it. Contexts stay valid until
 * CertCloseStore deletes their store.
 */
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kernel.h"
#include "platform/kernel/internal.h"
#include "platform/wincrypt.h"
#include "platform/wincrypt/root_bundle.h"

// An HCERTSTORE is a pointer to this object. Each context's hCertStore points back to it, which
// lets enumeration reject a context that came from another store.
struct CertificateStore {
  struct Entry {
    // pbCertEncoded and cbCertEncoded describe der, so der must not be reallocated once the
    // context has been handed out.
    CERT_CONTEXT context{};
    std::vector<BYTE> der;
  };
  // unique_ptr: the contexts handed out must not move when the vector grows.
  std::vector<std::unique_ptr<Entry>> entries;
};

namespace {

// Open stores, so that a stale or foreign HCERTSTORE is refused instead of being dereferenced.
std::mutex storesMutex;
// Holds only the stores opened and not yet closed; the pointers are owned by their callers until
// CertCloseStore deletes them.
std::unordered_set<CertificateStore*> openStores;

// The lock is released on return, so the answer holds only until another thread closes the store.
bool IsOpen(CertificateStore* store) {
  std::lock_guard<std::mutex> lock(storesMutex);
  return openStores.count(store) != 0;
}

// On success, bytes holds exactly the file's contents. On failure, the last error is set: from
// errno when the file cannot be opened, ERROR_READ_FAULT when a read fails partway.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    SetLastError(platform::kernel::ErrorFromErrno(errno, path));
    return false;
  }
  bytes.clear();
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  return true;
}

// The DER form of one PEM block, or nothing when the block is no certificate or does not decode.
bool CertificateDer(const std::string& name, const unsigned char* data, long length, std::vector<BYTE>& der) {
  // A plain certificate is parsed only to check it, then kept byte for byte. A block with bytes
  // after the certificate is refused: with length 1000 and a certificate that ends at 990, cursor
  // stops short and nothing is returned.
  const unsigned char* cursor = data;
  if (name == "CERTIFICATE" || name == "X509 CERTIFICATE") {
    X509* certificate = d2i_X509(nullptr, &cursor, length);
    if (!certificate) return false;
    X509_free(certificate);
    if (cursor != data + length) return false;
    der.assign(data, data + length);
    return true;
  }
  if (name == "TRUSTED CERTIFICATE") {
    // OpenSSL's trust settings follow the certificate; the store holds the certificate alone.
    X509* certificate = d2i_X509_AUX(nullptr, &cursor, length);
    if (!certificate) return false;
    unsigned char* out = nullptr;
    // Re-encoding with i2d_X509 writes the certificate without the trust data that d2i_X509_AUX
    // read after it.
    int outLength = i2d_X509(certificate, &out);
    X509_free(certificate);
    if (outLength <= 0) return false;
    der.assign(out, out + outLength);
    OPENSSL_free(out);
    return true;
  }
  return false;
}

// Blocks that are not certificates, or that do not decode, are skipped without an error. The store
// keeps the certificates it did read, in file order.
void LoadBundle(const std::string& text, CertificateStore& store) {
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) return;
  while (!BIO_eof(bio)) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    ERR_clear_error();
    if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) {
      unsigned long error = ERR_peek_last_error();
      // "No start line" means no further PEM block remains, which ends the loop; any other failure
      // is treated as one bad block.
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;
      continue;  // a damaged block: PEM_read_bio has consumed it, go on with the next
    }
    std::vector<BYTE> der;
    // The size must fit cbCertEncoded, which is a DWORD.
    if (CertificateDer(name, data, length, der) && der.size() <= 0xFFFFFFFFu) {
      auto entry = std::make_unique<CertificateStore::Entry>();
      entry->der = std::move(der);
      entry->context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
      entry->context.pbCertEncoded = entry->der.data();
      entry->context.cbCertEncoded = static_cast<DWORD>(entry->der.size());
      entry->context.pCertInfo = nullptr;
      entry->context.hCertStore = &store;
      store.entries.push_back(std::move(entry));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(bio);
  // Clears the errors left by the final failed read and by skipped blocks, so later OpenSSL
  // callers do not see them.
  ERR_clear_error();
}

// Folds ASCII letters only. Both strings must end together: u"root" matches "ROOT", but u"ROOTS"
// does not.
bool EqualsIgnoringCase(const char16_t* text, const char* ascii) {
  for (; *text && *ascii; ++text, ++ascii) {
    char16_t a = *text;
    char16_t b = static_cast<unsigned char>(*ascii);
    if (a >= u'a' && a <= u'z') a = a - u'a' + u'A';
    if (b >= u'a' && b <= u'z') b = b - u'a' + u'A';
    if (a != b) return false;
  }
  return *text == 0 && *ascii == 0;
}

}  // namespace

namespace platform::wincrypt {

std::string RootBundlePath() {
  const char* overridden = std::getenv(X509_get_default_cert_file_env());
  // A variable that is set but empty, such as SSL_CERT_FILE=, falls back to OpenSSL's default
  // file.
  if (overridden && *overridden) return overridden;
  return X509_get_default_cert_file();
}

}  // namespace platform::wincrypt

// The provider is not used. A NULL name is refused, and a name other than ROOT (case ignored)
// yields an empty but open store.
HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY provider, LPCWSTR subsystemProtocol) {
  if (!subsystemProtocol) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto store = std::make_unique<CertificateStore>();
  if (EqualsIgnoringCase(subsystemProtocol, "ROOT")) {
    std::string text;
    // The last error from ReadWholeFile is kept. The unique_ptr frees the half-built store when
    // this returns.
    if (!ReadWholeFile(platform::wincrypt::RootBundlePath(), text)) return nullptr;
    LoadBundle(text, *store);
  }
  std::lock_guard<std::mutex> lock(storesMutex);
  openStores.insert(store.get());
  SetLastError(ERROR_SUCCESS);
  return store.release();
}

// With previous NULL this returns the first entry. Otherwise it searches linearly for previous and
// returns the entry after it.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous) {
  if (!store || !IsOpen(store) || (previous && previous->hCertStore != store)) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  size_t next = 0;
  if (previous) {
    while (next < store->entries.size() && &store->entries[next]->context != previous) ++next;
    if (next == store->entries.size()) {
      SetLastError(static_cast<DWORD>(E_INVALIDARG));
      return nullptr;
    }
    ++next;
  }
  // Past the last entry, or in an empty store, enumeration ends with CRYPT_E_NOT_FOUND.
  if (next >= store->entries.size()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return nullptr;
  }
  return &store->entries[next]->context;
}

// Contexts belong to their store and live until CertCloseStore, so there is nothing to release per
// context.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) { return TRUE; }

BOOL CertCloseStore(HCERTSTORE store, DWORD flags) {
  if (!store) return TRUE;
  {
    std::lock_guard<std::mutex> lock(storesMutex);
    // Removing the handle from the set before the delete makes a second close of the same handle
    // fail with E_INVALIDARG, and stops enumeration from accepting the handle during or after the
    // delete.
    if (openStores.erase(store) == 0) {
      SetLastError(static_cast<DWORD>(E_INVALIDARG));
      return FALSE;
    }
  }
  delete store;
  return TRUE;
}
