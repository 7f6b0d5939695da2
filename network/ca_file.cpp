/*
 * Downloads a fresh copy of the certificate file from the web host's HTTPS address when the local
 * copy is older than the allowed age, reporting the result through an optional callback.
 */
#include "network/ca_file.h"

#include <ctime>
#include <string>

#include "foundation/file.h"
#include "network/hosts.h"
#include "process/download.h"

bool RefreshCACertificateFile(std::function<void(bool ok)> done) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t age = now - GetFileWriteTime(MakerCACertificatePath);
  // At or below 1,209,600 seconds, no download starts and the function returns false.
  if (age <= MakerCACertificateMaxAge) return false;
  const std::string url = HttpsBaseUrl(GetHostSettings().web) + "/vornak-ca.crt";
  DownloadFileAsync(url, MakerCACertificatePath, [done = std::move(done)](bool ok, const std::string&) {
    if (done) done(ok);
  });
  return true;
}

void RefreshCACertificateFile() { RefreshCACertificateFile(nullptr); }
