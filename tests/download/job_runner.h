// A download job as the launcher runs one, for the tests of whole jobs against a server: started on its threads,
// then waited for while the test reads its progress as the frame thread would, with what its callback saw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "download/downloader.h"
#include "foundation/version.h"

namespace download_test {

inline const std::string gamePrefix = "games/gravelon/";

// What the job callback saw.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  bool textEmpty = false;
  std::string gameName;
  std::thread::id thread;
  std::uint8_t finishedAtCall = 0;
};

inline void RecordOutcome(Downloader* downloader, const std::string& text, const std::string& gameName, void* user) {
  auto* outcome = static_cast<Outcome*>(user);
  std::lock_guard<std::mutex> lock(outcome->mutex);
  outcome->calls += 1;
  outcome->textEmpty = text.empty();
  outcome->gameName = gameName;
  outcome->thread = std::this_thread::get_id();
  outcome->finishedAtCall = downloader->finished.load();
  outcome->done.notify_all();
}

struct Job {
  int mode = DownloadGame;
  std::string tree = gamePrefix;
  std::string folder = "Games/Gravelon/";
  std::string gameName = "Gravelon";
  unsigned version = 1;
  std::set<std::string> selectors = {"Client", "EN"};
  bool runExec = false;
  std::string base;  // the server's base URL; the tree follows it
};

struct Ran {
  SharedPointer<Downloader> downloader;
  std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
  std::uint64_t progressReads = 0;
};

inline Ran StartJob(const Job& job) {
  Ran ran;
  ran.downloader = SharedPointer<Downloader>(new Downloader(job.mode, job.base + job.tree, job.folder, &RecordOutcome,
                                                            ran.outcome.get(), job.version, job.gameName,
                                                            job.selectors, job.runExec));
  EXPECT_TRUE(Downloader::Start(ran.downloader));
  return ran;
}

// Waits for the job's callback, reading the progress meanwhile; checks that the callback came once, on a thread of
// the job.
inline void WaitForJob(Ran& ran, const Job& job) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::unique_lock<std::mutex> lock(ran.outcome->mutex);
  while (ran.outcome->calls == 0 && std::chrono::steady_clock::now() < deadline) {
    ran.outcome->done.wait_for(lock, 5ms);
    lock.unlock();
    // The frame thread's view while the job runs.
    const DownloadProgress_t progress = ran.downloader->GetProgress();
    EXPECT_LE(progress.filesDone, progress.filesTotal);
    ++ran.progressReads;
    lock.lock();
  }
  EXPECT_EQ(ran.outcome->calls, 1) << "the job did not end";
  EXPECT_TRUE(ran.outcome->textEmpty);
  EXPECT_EQ(ran.outcome->gameName, job.gameName);
  EXPECT_NE(ran.outcome->thread, std::this_thread::get_id());
}

inline Ran RunJob(const Job& job) {
  Ran ran = StartJob(job);
  WaitForJob(ran, job);
  return ran;
}

// The version a version file names; 0xFFFFFFFF when there is none.
inline std::uint32_t InstalledVersion(const std::string& path = "Games/Gravelon/version.dat") {
  std::uint32_t version = 0;
  return ReadVersionFile(path, &version) ? version : 0xFFFFFFFFu;
}

}  // namespace download_test
