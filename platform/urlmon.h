// URL downloads of the platform layer (the URL moniker's URLDownloadToFileW and WinINet's cache call), over
// cpp-httplib with OpenSSL, with the Win32 names and values.
//
// http and https only. https verifies the server's certificate chain against the trusted roots of the certificate
// store (platform/wincrypt.h: the system bundle, or SSL_CERT_FILE) and its names against the host. The layer never
// logs a URL: queries carry passwords and session ids.
#pragma once

#include "platform/types.h"
#include "platform/unknwn.h"

// The download's progress receiver: the layer calls OnProgress (the only slot it uses) with
// BINDSTATUS_DOWNLOADINGDATA before each piece of the body is written, with the bytes received so far (this piece
// included) and the announced length (0 when the answer gives none); both are cut to 32 bits. A failure result
// ends the download with E_ABORT.
struct IBindStatusCallback : IUnknown {
  virtual HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) = 0;
};
using LPUNKNOWN = IUnknown*;
using LPBINDSTATUSCALLBACK = IBindStatusCallback*;

// Failure results of the URL moniker.
#define INET_E_INVALID_URL ((HRESULT)0x800C0002)
#define INET_E_NO_SESSION ((HRESULT)0x800C0003)
#define INET_E_CANNOT_CONNECT ((HRESULT)0x800C0004)
#define INET_E_RESOURCE_NOT_FOUND ((HRESULT)0x800C0005)
#define INET_E_OBJECT_NOT_FOUND ((HRESULT)0x800C0006)
#define INET_E_DATA_NOT_AVAILABLE ((HRESULT)0x800C0007)
#define INET_E_DOWNLOAD_FAILURE ((HRESULT)0x800C0008)
#define INET_E_AUTHENTICATION_REQUIRED ((HRESULT)0x800C0009)
#define INET_E_CONNECTION_TIMEOUT ((HRESULT)0x800C000B)
#define INET_E_INVALID_REQUEST ((HRESULT)0x800C000C)
#define INET_E_UNKNOWN_PROTOCOL ((HRESULT)0x800C000D)
#define INET_E_SECURITY_PROBLEM ((HRESULT)0x800C000E)
#define INET_E_REDIRECT_FAILED ((HRESULT)0x800C0014)
#define INET_E_INVALID_CERTIFICATE ((HRESULT)0x800C0019)
#ifndef E_ABORT
#define E_ABORT ((HRESULT)0x80004004)
#endif
#define BINDSTATUS_DOWNLOADINGDATA 5u
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#endif

// Downloads url into fileName, synchronously; caller and reserved are ignored, callback may be null.
// Redirects are followed (at most 10, never from https to http), gzip and deflate bodies are decoded, and no cache
// is involved. The body goes to a temporary file beside fileName, which replaces fileName only after a complete
// 2xx answer; on any failure fileName is untouched and no temporary file is left.
// Time-outs: 30 s to connect (TLS handshake included), 30 s without data while reading, 30 s from the start of a
// request to its answer's head (platform::https::HeadDeadline), 5 minutes in all. A download ends at once when the
// program quits (platform::https::SetQuitCheck).
// S_OK on success; otherwise INET_E_INVALID_URL, INET_E_UNKNOWN_PROTOCOL (not http or https), INET_E_CANNOT_CONNECT,
// INET_E_CONNECTION_TIMEOUT, INET_E_INVALID_CERTIFICATE (chain or name refused), INET_E_SECURITY_PROBLEM (other TLS
// failures), INET_E_OBJECT_NOT_FOUND (404, 410), INET_E_AUTHENTICATION_REQUIRED (401, 407), E_ACCESSDENIED (403),
// INET_E_DOWNLOAD_FAILURE (other answers, a broken transfer or body), INET_E_REDIRECT_FAILED, E_ABORT (the
// callback ended it, or the program quits),
// HRESULT_FROM_WIN32(error) when the file cannot be written, E_INVALIDARG for null arguments.
HRESULT URLDownloadToFileW(LPUNKNOWN caller, LPCWSTR url, LPCWSTR fileName, DWORD reserved,
                           LPBINDSTATUSCALLBACK callback);

// There is no cache: no entry ever exists, so the answer is FALSE with ERROR_FILE_NOT_FOUND (ERROR_INVALID_PARAMETER
// for a null URL), and nothing else happens.
BOOL DeleteUrlCacheEntryW(LPCWSTR url);
