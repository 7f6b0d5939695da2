// The download engine: one running download job (a game's install, update or repair, or the launcher's own
// update).
//
// A job goes: constructed (its list entry queued) -> Start -> info stage (InfoThread: the file list is fetched into
// the staging folder Downloads/<folder><version>/ and compared with what is on disk) -> four workers
// (DownloadThread: the missing files over HTTPS, each checked against the list's hash) -> finishing stage on the
// last worker (signature check of the staged programs, the list's programs run, and for a game the obsolete files
// removed, the staged files moved into the game folder and the version file written) -> `finished` set and the
// job's callback called. A list that fails ends the job in the info stage: the callback is called there and
// `finished` stays clear.
//
// `mutex` guards the queues, counters and slots; it is a leaf lock: nothing else is locked while it is held, and
// the callback is never called with it held. Callers read progress only through GetProgress.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "download/download_types.h"
#include "foundation/mutex.h"
#include "foundation/shared_pointer.h"
#include "platform/types.h"

// A file for the workers to fetch.
struct DownloadFileEntry_t {
  std::string url;
  std::string path;  // the staged file to write
  std::string hash;  // expected HashFile value; empty for the list itself
  std::uint64_t size = 0;  // the listed size: the body must have exactly this length
};

// A program of the list to run in the finishing stage.
struct DownloadExecEntry_t {
  std::string name;         // file name
  std::string directory;    // folder holding the file, ending in '/'
  std::string displayName;  // execName, else name
  std::string arguments;    // the exec value
};

inline constexpr int DownloadWorkerCount = 4;

class Downloader {
 public:
  // The fields of a queued job; userData is the job kind, handed back to the callback. Creates the staging
  // folders and queues the list entry.
  Downloader(int mode, const std::string& baseUrl, const std::string& folder, DownloaderCallback callback,
             void* userData, unsigned version, const std::string& gameName, const std::set<std::string>& selectors,
             bool runExecOfCurrentFiles);
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Starts the job: resets the progress sample, error and finished state, then runs InfoThread on a thread of its
  // own (kept in infoThread). False when the thread could not be made (nothing runs then).
  static bool Start(const SharedPointer<Downloader>& downloader);
  // Thread procedure of the info stage; arg is a heap DownloadThreadArg_t.
  static DWORD InfoThread(void* arg);

  DownloadProgress_t GetProgress();

  // The walks of a list. Entries whose names IsPlainEntryName refuses are skipped with everything below them.
  // {selected files, sum of their sizes} below a "files" or "folder" element.
  std::pair<std::uint64_t, std::uint64_t> CountFiles(pugi::xml_node node);
  // True without a selector attribute, with an empty selector set, or when the set holds the value exactly.
  bool IsSelected(pugi::xml_attribute selector);
  // Counts the entries below node whose copy in target or staging has the listed size and hash as present, and
  // queues every other selected file. staging, target and rel are empty or end in '/'; an empty target + rel
  // stands for the working folder. The copies are hashed on several threads; the results are taken in document
  // order, so the counts and queues come out as one entry after the other would make them.
  void CompareTree(pugi::xml_node node, const std::string& staging, const std::string& target, const std::string& rel);
  void QueueEntry(pugi::xml_node entry, const std::string& staging, const std::string& rel);
  // Deletes below dir the files of the old list that the new one no longer holds (or holds under a selector the
  // job does not admit). Folders stay.
  void RemoveObsoleteFiles(pugi::xml_node newNode, pugi::xml_node oldNode, const std::string& dir);
  void RemoveFolderFiles(const std::string& path, pugi::xml_node folderNode);

  // The staging folder: "Downloads/" + folder + decimal version + "/".
  std::string StagingFolder() const;

  std::uint64_t completedBytes = 0;  // bodies of files downloaded and verified
  std::uint64_t queuedBytes = 0;     // listed sizes of the queued files
  std::uint64_t filesTotal = 0;
  std::uint64_t filesDone = 0;       // present or downloaded
  std::uint64_t bytesTotal = 0;
  std::uint64_t presentBytes = 0;
  std::uint64_t slotBytes[DownloadWorkerCount] = {};
  std::uint64_t slotFileSize[DownloadWorkerCount] = {};
  std::uint64_t slotSpeed[DownloadWorkerCount] = {};
  std::uint64_t slotWindowBytes[DownloadWorkerCount] = {};
  std::int64_t slotWindowStart[DownloadWorkerCount] = {};
  MUTEX mutex;
  HANDLE threads[DownloadWorkerCount] = {};
  HANDLE infoThread = nullptr;
  std::map<std::string, std::uint64_t> failuresByUrl;
  std::uint64_t failures = 0;
  std::deque<DownloadFileEntry_t> fileQueue;
  std::deque<DownloadExecEntry_t> execQueue;
  std::atomic<std::uint8_t> finished{0};
  std::int32_t mode = DownloadGame;
  std::int16_t activeWorkers = 0;
  std::int64_t sampleTime = 0;
  std::uint64_t sampleSpeed = 0;
  std::uint64_t sampleBytes = 0;
  std::string baseUrl;
  std::string folder;
  std::int32_t error = DownloadErrorNone;  // set before `finished` and the callback; read it after them
  std::int64_t signatureResult = 0;        // the failed signature check, sign-extended
  DownloaderCallback callback = nullptr;
  void* userData = nullptr;
  std::set<std::string> selectors;
  bool runExecOfCurrentFiles = false;
  std::string gameName;
  std::uint32_t version = 0;

 private:
  friend class DownloadCallback;

  static DWORD DownloadThread(void* arg);
  // The body of the info stage, on its thread.
  void RunInfoStage(const SharedPointer<Downloader>& self);
  // Fetches the queued files on worker slot `slot` until the queue is empty.
  void RunWorker(std::uint16_t slot);
  // Counts a worker (or a worker that could not start) as done; true for the one that brought the count to 0.
  bool WorkerDone();
  // The finishing stage, then `finished` and the callback.
  void Finish();
  bool CheckStagedSignatures();
  void RunExecEntries();
  void InstallStagedFiles();
  // Where a worker writes a body before it is verified: beside the staging folder, never inside it.
  std::string IncomingFolder() const;
  // The file of worker slot `slot` there; a program's body gets a program's name, so that it is created startable.
  std::string IncomingSlotFile(std::uint16_t slot, bool program) const;
};

// Confines the platform's file calls below the folders that jobs and the game menu write in: nothing below
// "Downloads/" or "Games/<name>/" is reached through a link, while those folders themselves (and "Games/") may be
// links. Process-wide and idempotent; every Downloader calls it before it touches a file, the game menu before its
// file actions.
void ConfineJobFolders();

// The heap record handed to a job thread; the thread takes the reference and frees the record.
struct DownloadThreadArg_t {
  SharedPointer<Downloader> downloader;
  std::uint16_t slot = 0;
};

// The per-file progress receiver of a worker (one per file, on the worker's stack).
class DownloadCallback {
 public:
  DownloadCallback(Downloader* downloader, std::uint16_t slot) : downloader(downloader), slot(slot) {}
  // Bytes of the current file received so far, and its size as announced; always lets the transfer go on (0).
  HRESULT OnProgress(std::uint64_t progress, std::uint64_t progressMax);

 private:
  Downloader* downloader;
  std::uint16_t slot;
  std::uint64_t lastReported = 0;
};
