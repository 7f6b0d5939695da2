// The root certificate store of the platform layer: the system's CA bundle as OpenSSL finds it (the file named by
// SSL_CERT_FILE when that is set, OpenSSL's default certificate file otherwise), with the CryptoAPI names and values.
#pragma once

#include "platform/types.h"

using HCRYPTPROV_LEGACY = ULONG_PTR;

// A certificate store. Opaque outside the layer.
struct CertificateStore;
using HCERTSTORE = CertificateStore*;

#define X509_ASN_ENCODING 0x00000001u
#define PKCS_7_ASN_ENCODING 0x00010000u

// One certificate of a store. The context belongs to its store and stays valid until the store is closed; the
// certificate is not decoded here, so pCertInfo is always null.
struct CERT_INFO;
struct CERT_CONTEXT {
  DWORD dwCertEncodingType;
  BYTE* pbCertEncoded;  // DER
  DWORD cbCertEncoded;
  CERT_INFO* pCertInfo;
  HCERTSTORE hCertStore;
};
using PCCERT_CONTEXT = const CERT_CONTEXT*;

#define CRYPT_E_NOT_FOUND ((HRESULT)0x80092004)
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234u
#endif

// Opens the store "ROOT" (any case): the certificates of the system bundle in file order. Null, with the last
// error set (2 for a missing bundle), when the bundle cannot be read; an empty bundle gives an empty store. Blocks
// that are not valid certificates are skipped. Any other store name opens an empty store.
HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY provider, LPCWSTR subsystemProtocol);
// The certificate after `previous` (the first for null); null at the end, last error CRYPT_E_NOT_FOUND.
PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous);
// Contexts belong to their store: freeing one does nothing.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);
#define CERT_CLOSE_STORE_FORCE_FLAG 0x1u
#define CERT_CLOSE_STORE_CHECK_FLAG 0x2u
// Frees the store and every context enumerated from it.
BOOL CertCloseStore(HCERTSTORE store, DWORD flags);

// Binary to text.
#define CRYPT_STRING_BASE64HEADER 0x00000000u  // "-----BEGIN CERTIFICATE-----" ... "-----END CERTIFICATE-----"
#define CRYPT_STRING_BASE64 0x00000001u
#define CRYPT_STRING_NOCRLF 0x40000000u  // no line breaks at all
#define CRYPT_STRING_NOCR 0x80000000u    // LF instead of CR LF
// Base64 in lines of 64 characters, each ending in CR LF. With string null, *length gets the size needed, the
// terminating NUL included; otherwise the text and its NUL are written when they fit (*length then gets the length
// without the NUL), else FALSE with ERROR_MORE_DATA and *length the size needed.
BOOL CryptBinaryToStringW(const BYTE* binary, DWORD binaryLength, DWORD flags, LPWSTR string, DWORD* length);
