/*
 * Asks WinVerifyTrust about one program per call, keeping all its state in locals.
 */
#include "download/signature.h"

#include "foundation/text.h"
#include "platform/wintrust.h"

// Read on every call without a lock; start-up sets it before any check.
bool SignatureCheckDisabled = false;

LONG VerifyFileSignature(const std::string& path) {
  if (SignatureCheckDisabled) return 0;
  // A path that does not convert whole would name another file: nothing checked is nothing trusted.
  std::u16string widePath;
  if (!Utf8PathToUtf16(path, &widePath)) return TRUST_E_NOSIGNATURE;

  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = widePath.c_str();
  file.hFile = nullptr;
  file.pgKnownSubject = nullptr;

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.pPolicyCallbackData = nullptr;
  data.pSIPClientData = nullptr;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.hWVTStateData = nullptr;
  data.pwszURLReference = nullptr;
  data.dwProvFlags = 0;
  data.dwUIContext = 0;
  data.pSignatureSettings = nullptr;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &data);
  // The closing call releases the state that the verifying call left in hWVTStateData. Its own
  // answer is dropped, and the first result is returned.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return result;
}
