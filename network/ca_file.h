// The copy of the maker's CA certificate beside the program, refreshed from the web host when it is older than
// 14 days. No connection of the launcher reads it; the connections trust ca-bundle.crt.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr const char* MakerCACertificatePath = "vornak-ca.crt";
inline constexpr std::int64_t MakerCACertificateMaxAge = 1209600;  // 14 days in seconds

// When the file's age is above MakerCACertificateMaxAge (a missing file counts as very old), downloads
// "/vornak-ca.crt" from the web host in the background and puts it in place only when the whole answer came.
// Nothing is reported; a failure leaves the file as it was and the refresh is tried at the next start.
void RefreshCACertificateFile();

// The same, with done(ok) run on the download's thread when a download was started. Returns whether one was.
bool RefreshCACertificateFile(std::function<void(bool ok)> done);
