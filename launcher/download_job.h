// The records the screens share with the download engine: a queued download job and a progress snapshot.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "download/download_types.h"  // EDownloadMode, DownloaderCallback, DownloadProgress_t

// Kind of a job, handed to its callback as the user data.
enum EDownloadKind : std::uint64_t { DownloadUpdate = 0, DownloadInstall = 1, DownloadRepair = 2 };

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

// The download engine's side of Interface::Frame (caller holds the three interface locks).
// The running job's game name and progress; false when no job runs.
bool ActiveDownloadProgress(std::string* gameName, DownloadProgress_t* progress);
// Whether the next job may start: none runs, or the running one has set its finished flag.
bool DownloadSlotFree();
// Makes the job's Downloader the running job and starts its info thread; false when it could not be started (the
// job then stays queued).
bool StartDownloadJob(const DownloadJob_t& job);
