// Where the layer finds the trusted roots, shared by the certificate store and the URL downloads so that both trust
// the same certificates.
#pragma once

#include <string>

namespace platform::wincrypt {

// The file named by SSL_CERT_FILE when it is set and not empty, otherwise OpenSSL's default certificate file.
std::string RootBundlePath();

}  // namespace platform::wincrypt
