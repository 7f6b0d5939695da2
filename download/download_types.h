// The records the download engine shares with its callers: what a job fetches, how it ended, its callback and its
// progress snapshot.
#pragma once

#include <cstdint>
#include <string>

class Downloader;

// What a job fetches.
enum EDownloadMode : std::int32_t { DownloadGame = 0, DownloadLauncher = 1 };

// How a job ended (Downloader::error).
enum EDownloadError : std::int32_t {
  DownloadErrorNone = 0,
  DownloadErrorList = 1,       // the file list is missing, unreadable or malformed
  DownloadErrorFile = 3,       // a file failed its download and hash check too often
  DownloadErrorMove = 4,       // moving a file into the game folder failed
  DownloadErrorSignature = 5,  // a staged program failed its signature check
};

// Called once when a job ends, on the thread that ends it, with no Downloader lock held; kind is the job's user
// data. text is always empty.
using DownloaderCallback = void (*)(Downloader* downloader, const std::string& text, const std::string& gameName,
                                    void* kind);

// Progress of a running job (Downloader::GetProgress).
struct DownloadProgress_t {
  std::uint64_t bytesDownloaded = 0;  // body bytes received in this job
  std::uint64_t bytesDone = 0;        // received plus found present
  std::uint64_t bytesToDownload = 0;  // listed size of what was queued
  std::uint64_t bytesTotal = 0;       // listed size of every selected entry
  std::uint64_t speed = 0;            // bytes per second
  std::uint64_t filesDone = 0;
  std::uint64_t filesTotal = 0;
};
