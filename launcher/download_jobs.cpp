// Download jobs: the running job (Interface::activeDownloader), the start of the next queued job by
// Interface::Frame, and the end of a game's job with its outcome on the row's page and the Try-again button.
#include <cstdint>

#include "download/downloader.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/download_job.h"
#include "launcher/game.h"
#include "launcher/library.h"
#include "process/translations.h"

SharedPointer<Downloader> Interface::activeDownloader;

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

// The job's kind from the callback's user data.
EDownloadKind KindOf(void* kind) { return static_cast<EDownloadKind>(reinterpret_cast<std::uintptr_t>(kind)); }

// Releases the running job when it is still d (Frame may have started the next one already). Caller holds the
// interface locks.
void ReleaseEndedJob(Downloader* d) {
  if (Interface::activeDownloader.Get() == d) Interface::activeDownloader.Reset();
}

std::string FailureText(EDownloadKind kind, std::int32_t error, std::int64_t signatureResult) {
  if (error == DownloadErrorMove)
    return Translate(kind == DownloadUpdate ? "UpdateErrorGameRunning" : "RepairErrorGameRunning");
  const char* key = kind == DownloadUpdate    ? "UpdateErrorUnknown"
                    : kind == DownloadInstall ? "InstallErrorUnknown"
                                              : "RepairErrorUnknown";
  return ReplaceEvery(Translate(key), "#Error", DownloadErrorText(error, signatureResult));
}

// The Try-again button queues the failed job once more. The handler runs on the frame thread inside the input
// dispatch, which holds the interface locks.
void SetTryAgainHandler(Game_t& row, const Downloader& d, EDownloadKind kind) {
  if (!row.tryAgainButton) return;
  const std::string gameName = d.gameName, folder = d.folder, baseUrl = d.baseUrl;
  const std::uint32_t version = d.version;
  row.tryAgainButton->SetOnClick(
      [gameName, folder, baseUrl, version, kind](InterfaceObject*, CustomArg, void*) {
        const auto found = Interface::games.find(gameName);
        if (found == Interface::games.end()) return;
        Game_t& game = found->second;
        HideIfThere(game.tryAgainButton);
        HideIfThere(game.playOldVersionButton);
        HideIfThere(game.playButton);
        if (game.playButton) game.playButton->SetPixelOffset({0, 0});
        DownloadJob_t job = GameJob(game, kind, version, false);
        job.folder = folder;
        job.baseUrl = baseUrl;
        Interface::downloadQueue.push_back(std::move(job));
      },
      {}, nullptr);
}

}  // namespace

// ---- The engine's side of Interface::Frame (the caller holds the three interface locks) ---------------------------

bool ActiveDownloadProgress(std::string* gameName, DownloadProgress_t* progress) {
  if (!Interface::activeDownloader) return false;
  *gameName = Interface::activeDownloader->gameName;
  *progress = Interface::activeDownloader->GetProgress();
  return true;
}

bool DownloadSlotFree() {
  return !Interface::activeDownloader || Interface::activeDownloader->finished.load() != 0;
}

bool StartDownloadJob(const DownloadJob_t& job) {
  SharedPointer<Downloader> downloader(new Downloader(job.mode, job.baseUrl, job.folder, job.callback,
                                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(job.kind)),
                                                      job.version, job.gameName, job.selectors,
                                                      job.runExecOfCurrentFiles));
  // A job whose info thread cannot start stays queued for the next frame. The callback cannot run before the
  // caller lets go of the interface locks, so the job is the running one by then.
  if (!Downloader::Start(downloader)) {
    Log("The download job could not be started; it stays queued.");
    return false;
  }
  Interface::activeDownloader = downloader;
  return true;
}

// ---- The end of a game's job ---------------------------------------------------------------------------------------

void Interface::GameDownloaderCallbackFunction(Downloader* d, const std::string&, const std::string& gameName,
                                               void* kindData) {
  InterfaceLocks locks;
  const EDownloadKind kind = KindOf(kindData);
  if (IsStopping()) {
    ReleaseEndedJob(d);
    return;
  }
  const auto found = games.find(gameName);
  if (found == games.end()) {
    ReleaseEndedJob(d);
    return;
  }
  Game_t& row = found->second;
  ClosePopupMenu();

  if (d->error != DownloadErrorNone) {
    ShowIfThere(row.tryAgainButton);
    SetTryAgainHandler(row, *d, kind);
    HideIfThere(row.progressBar);
    SetRowStatus(row, FailureText(kind, d->error, d->signatureResult));
    if (kind == DownloadUpdate) {
      ShowIfThere(row.playOldVersionButton);
    } else if (kind == DownloadRepair && row.playButton) {
      row.playButton->Show();
      const int height = row.tryAgainButton ? row.tryAgainButton->GetPixelSize().y : 0;
      row.playButton->SetPixelOffset({0, -height});
    }
    ReleaseEndedJob(d);
    return;
  }

  CreateGameShortcut(Utf8ToUtf16(row.name), Utf8ToUtf16(row.title), row.exe);
  ShowIfThere(row.playButton);
  LaunchIfRequested(row);
  HideIfThere(row.progressBar);
  SetRowStatus(row, TranslateWithTitle("GameIsUpToDate", row.title));
  ReleaseEndedJob(d);
}
