// Code signing of the programs the services hand out: the layout the launcher's trust check reads (the Linux
// kernel's signed-module layout): content, detached DER PKCS#7 signature over it (SHA-256, signer certificate
// included), a 12-byte trailer {0, 0, id_type 2, 0, 0, 0, 0, 0, signature length as big-endian u32} and the magic
// "~Module signature appended~\n".
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "services/common/pki.h"

namespace services {

inline constexpr char ProgramSignatureMagic[] = "~Module signature appended~\n";

// content followed by its signature in the layout above. Throws std::runtime_error when OpenSSL fails.
std::string SignProgram(const std::string& content, X509* certificate, EVP_PKEY* key);

// The code-signing identity of the services: <stateFolder>/pki/code-signing.crt and .key, issued by ca with the
// code-signing usage; made again when missing, unreadable, not issued by ca, or running out within 2 days.
// False with *error on failure.
bool EnsureCodeSigningIdentity(const std::string& stateFolder, const Identity& ca, Identity* out, std::string* error);

}  // namespace services
