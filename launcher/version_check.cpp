// The launcher's version check at start-up: the mirror file may choose the base URL of game and launcher files
// (one of two known ones); then the server's launcher version decides between the self-update and the sign-in.
#include <cstdio>
#include <string>

#include "download/download_types.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/library.h"
#include "launcher/mirror_file.h"
#include "platform/kernel.h"
#include "process/download.h"
#include "process/version.h"

std::string Interface::knownMirrors[2];

namespace {

// The whole file when it is no larger than limit; false otherwise (or when it cannot be read).
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->assign(limit + 1, '\0');
  const std::size_t read = std::fread(bytes->data(), 1, bytes->size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || read > limit) return false;
  bytes->resize(read);
  return true;
}

}  // namespace

void Interface::OnMirrorFileDownloaded(bool ok, const std::string& path) {
  // The caller holds the three interface locks.
  knownMirrors[0] = ContentDeliveryBaseUrl;
  knownMirrors[1] = downloadHostUrl;
  if (ok) {
    std::string bytes;
    const std::string chosen =
        ReadSmallFile(path, MirrorFileLimit, &bytes) ? ChooseMirror(bytes.data(), bytes.size(), knownMirrors) : "";
    if (!chosen.empty()) {
      mirrorBaseUrl = chosen;
    } else {
      Log("The mirror file names no known host (or cannot be read); the default download host stays.");
    }
    std::u16string widePath;
    if (Utf8PathToUtf16(path, &widePath)) DeleteFileW(widePath.c_str());
  }
  ++detachedThreads;
  DownloadFileAsync(downloadHostUrl + "launcher/version.dat", "newversion.dat",
                    [](bool downloaded, const std::string& file) {
                      OnLauncherVersionDownloaded(downloaded, file);
                      --Interface::detachedThreads;
                    });
}

void Interface::OnLauncherVersionDownloaded(bool ok, const std::string& path) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  // Only the start right after a self-update finds the marker.
  std::uint32_t updatedTo = 0;
  const bool justUpdated = TakeSelfUpdateMarker(&updatedTo);
  std::uint32_t serverVersion = 0;
  if (ok && ReadFetchedVersionFile(path, &serverVersion) && serverVersion > LauncherVersionNumber()) {
    if (justUpdated && updatedTo == serverVersion) {
      // Quillop has handed back, yet this launcher is still older than what it was updated to: the same update
      // would only run again and again. Reported once; the next start tries again.
      Log("The launcher update to " + std::to_string(serverVersion) + " did not take effect.");
      ReportFailedLauncherUpdate(DownloadErrorMove, 0);
      return;
    }
    Log("A newer launcher is available (" + std::to_string(serverVersion) + ").");
    QueueLauncherUpdate(serverVersion);
    return;
  }
  if (ok && !ReadFetchedVersionFile(path, &serverVersion)) Log("The server's launcher version file is not 4 bytes.");
  Initialize1();
}
