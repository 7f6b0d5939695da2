// The trust check of the platform layer (WinTrust's WinVerifyTrust), with the Win32 names and values.
//
// Linux programs carry no Authenticode, so a signed program here is laid out as the Linux kernel lays out a signed
// module: the content, a detached DER PKCS#7 signature over it, a 12-byte trailer
//   {algo, hash, id_type (2 = PKCS#7), signer_len, key_id_len, pad[3], sig_len (big-endian u32)}
// (every byte but id_type and sig_len is 0) and then the magic "~Module signature appended~\n".
// The check verifies every signer's signature over the content, builds each signer's chain to the trusted roots
// (the system's CA bundle as OpenSSL finds it; SSL_CERT_FILE overrides it, as for the certificate store and the URL
// downloads) at the current time, and requires the code-signing extended key usage in each signer's certificate,
// as Authenticode does. There is no revocation check and no time stamp: an expired signer fails.
#pragma once

#include "platform/types.h"
#include "platform/unknwn.h"

// Results (LONG, as HRESULTs).
#define TRUST_E_PROVIDER_UNKNOWN ((LONG)0x800B0001)
#define TRUST_E_ACTION_UNKNOWN ((LONG)0x800B0002)
#define TRUST_E_SUBJECT_FORM_UNKNOWN ((LONG)0x800B0003)
#define TRUST_E_NOSIGNATURE ((LONG)0x800B0100)
#define CERT_E_EXPIRED ((LONG)0x800B0101)
#define CERT_E_UNTRUSTEDROOT ((LONG)0x800B0109)
#define CERT_E_CHAINING ((LONG)0x800B010A)
#define CERT_E_WRONG_USAGE ((LONG)0x800B0110)
#define TRUST_E_SYSTEM_ERROR ((LONG)0x80096001)
#define TRUST_E_CERT_SIGNATURE ((LONG)0x80096004)
#define TRUST_E_BAD_DIGEST ((LONG)0x80096010)

// dwUIChoice. No interface is ever shown here, whatever is asked.
#define WTD_UI_ALL 1u
#define WTD_UI_NONE 2u
#define WTD_UI_NOBAD 3u
#define WTD_UI_NOGOOD 4u
// fdwRevocationChecks. Revocation is never checked.
#define WTD_REVOKE_NONE 0x0u
#define WTD_REVOKE_WHOLECHAIN 0x1u
// dwUnionChoice. Only files are supported; the others answer TRUST_E_SUBJECT_FORM_UNKNOWN.
#define WTD_CHOICE_FILE 1u
#define WTD_CHOICE_CATALOG 2u
#define WTD_CHOICE_BLOB 3u
#define WTD_CHOICE_SIGNER 4u
#define WTD_CHOICE_CERT 5u
// dwStateAction.
#define WTD_STATEACTION_IGNORE 0x0u
#define WTD_STATEACTION_VERIFY 0x1u
#define WTD_STATEACTION_CLOSE 0x2u

// {00AAC56B-CD44-11D0-8CC2-00C04FC295EE}: the Authenticode policy, the only action known here.
inline constexpr GUID WINTRUST_ACTION_GENERIC_VERIFY_V2 = {
    0x00AAC56Bu, 0xCD44u, 0x11D0u, {0x8Cu, 0xC2u, 0x00u, 0xC0u, 0x4Fu, 0xC2u, 0x95u, 0xEEu}};

struct WINTRUST_FILE_INFO {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;  // the file checked
  HANDLE hFile;           // ignored: the file is always opened by its path
  GUID* pgKnownSubject;   // ignored
};

struct WINTRUST_CATALOG_INFO;
struct WINTRUST_BLOB_INFO;
struct WINTRUST_SGNR_INFO;
struct WINTRUST_CERT_INFO;
struct WINTRUST_SIGNATURE_SETTINGS;

struct WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  union {
    WINTRUST_FILE_INFO* pFile;
    WINTRUST_CATALOG_INFO* pCatalog;
    WINTRUST_BLOB_INFO* pBlob;
    WINTRUST_SGNR_INFO* pSgnr;
    WINTRUST_CERT_INFO* pCert;
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;  // set by WTD_STATEACTION_VERIFY, released by WTD_STATEACTION_CLOSE
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  WINTRUST_SIGNATURE_SETTINGS* pSignatureSettings;
};

// Checks the file that data->pFile names. 0 when it is signed and every signer is trusted; otherwise:
// TRUST_E_NOSIGNATURE (no signature in the layout above, a signature that does not decode, or a file that cannot
// be read, a missing one included), TRUST_E_BAD_DIGEST (the content or the signature was changed),
// CERT_E_UNTRUSTEDROOT (no chain to a trusted root), CERT_E_EXPIRED (a certificate of the chain is outside its
// validity period), CERT_E_WRONG_USAGE (a signer without the code-signing usage), TRUST_E_CERT_SIGNATURE or
// CERT_E_CHAINING (other chain faults); TRUST_E_ACTION_UNKNOWN for another action, TRUST_E_SUBJECT_FORM_UNKNOWN for
// another subject or a missing file info, E_INVALIDARG for a null action or data.
// WTD_STATEACTION_VERIFY leaves a state in hWVTStateData that WTD_STATEACTION_CLOSE releases (answering 0; an
// unknown state is left alone). Thread-safe; the window is ignored.
LONG WinVerifyTrust(HWND window, GUID* action, LPVOID data);
