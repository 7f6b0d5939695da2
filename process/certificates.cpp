#include "process/certificates.h"

#include <string>

#include "foundation/log.h"
#include "platform/wincrypt.h"
#include "process/settings.h"

bool WriteCACertificateBundle(const std::string& path) {
  HCERTSTORE store = CertOpenSystemStoreW(0, u"ROOT");
  if (!store) {
    Log("Could not open the root certificate store; " + path + " stays as it was.");
    return false;
  }
  std::string bundle;
  bool complete = true;
  for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate;
       certificate = CertEnumCertificatesInStore(store, certificate)) {
    DWORD length = 0;
    if (!CryptBinaryToStringW(certificate->pbCertEncoded, certificate->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              nullptr, &length) ||
        length == 0) {
      complete = false;
      break;
    }
    std::u16string text(length, u'\0');
    if (!CryptBinaryToStringW(certificate->pbCertEncoded, certificate->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              text.data(), &length)) {
      complete = false;
      break;
    }
    text.resize(length);
    // All of it is ASCII: one byte per character, as a narrow stream in the "C" locale writes it.
    for (char16_t c : text) bundle += static_cast<char>(c);
    bundle += "\n\n";
  }
  CertCloseStore(store, 0);
  // A bundle missing some roots would make good servers fail: keep the previous file rather than write it.
  if (!complete || !ReplaceFileContents(path, bundle)) {
    Log("Could not write " + path + "; it stays as it was.");
    return false;
  }
  return true;
}
