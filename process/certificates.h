// The CA bundle that every TLS connection and HTTPS client of the launcher verifies its peers with.
#pragma once

#include <string>

#include "foundation/ca_bundle.h"

inline constexpr const char* CACertificateBundlePath = CaBundleFile;

// Writes every certificate of the system's root store, in store order, as a PEM block (CR LF line ends) followed by
// "\n\n". The file is written beside its place and renamed over it. False, with the previous file untouched, when
// the store cannot be opened or the file cannot be written; an empty store gives an empty file.
bool WriteCACertificateBundle(const std::string& path = CACertificateBundlePath);
