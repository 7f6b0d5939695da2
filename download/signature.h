// The code-signature check of programs before they run.
#pragma once

#include <string>

#include "platform/types.h"

// WinVerifyTrust's answer for the program (UTF-8 path) under the Authenticode policy, without interface and
// without revocation check: 0 when it is signed by a trusted signer (any trusted signer), otherwise the failure's
// code (TRUST_E_NOSIGNATURE also for a missing file). 0 without looking at the file while SignatureCheckDisabled
// is set. Keeps no state between calls; any thread may call it.
LONG VerifyFileSignature(const std::string& path);

// "--disable_signature_check": the download engine's switch, set by start-up before any check runs.
extern bool SignatureCheckDisabled;
