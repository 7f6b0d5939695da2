// The records the screens share with the download engine: a queued download job and a progress snapshot.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class Downloader;

// Kind of a job, handed to its callback as the user data.
enum EDownloadKind : std::uint64_t { DownloadUpdate = 0, DownloadInstall = 1, DownloadRepair = 2 };
// What a job fetches.
enum EDownloadMode : std::int32_t { DownloadGame = 0, DownloadLauncher = 1 };

using DownloaderCallback = void (*)(Downloader* downloader, const std::string& text, const std::string& gameName,
                                    void* kind);

// A waiting job of Interface::downloadQueue; Interface::Frame turns the front one into the running Downloader.
struct DownloadJob_t {
  bool runExecOfCurrentFiles = false;  // run the list's programs also when they are already present (repair)
  std::set<std::string> selectors;     // the game row's selector set; empty for the launcher
  std::uint64_t kind = DownloadUpdate;
  std::string gameName;                // empty for the launcher's own update
  std::uint32_t version = 0;
  DownloaderCallback callback = nullptr;
  std::string folder;                  // ends in '/': Games/<name>/ or Launcher/
  std::string baseUrl;
  std::int32_t mode = DownloadGame;
};

// Progress of the running job, as the engine samples it.
struct DownloadProgress_t {
  std::uint64_t bytesDownloaded = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesToDownload = 0;
  std::uint64_t bytesTotal = 0;
  std::uint64_t speed = 0;  // bytes per second
  std::uint64_t filesDone = 0;
  std::uint64_t filesTotal = 0;
};

// The download engine's side of Interface::Frame (caller holds the three interface locks).
// The running job's game name and progress; false when no job runs.
bool ActiveDownloadProgress(std::string* gameName, DownloadProgress_t* progress);
// Whether the next job may start: none runs, or the running one has set its finished flag.
bool DownloadSlotFree();
// Makes the job's Downloader the running job and starts its info thread; false when it could not be started (the
// job then stays queued).
bool StartDownloadJob(const DownloadJob_t& job);
