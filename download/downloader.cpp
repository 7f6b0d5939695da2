// The Downloader's life and its info stage: construction, start, the file list's download and its comparison with
// what is on disk, and the progress snapshot.
#include "download/downloader.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "download/hash.h"
#include "download/info_list.h"
#include "download/transfer_limits.h"
#include "foundation/file.h"
#include "foundation/file_list.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "platform/kernel.h"
#include "platform/urlmon.h"

namespace {

// The progress snapshot is refreshed at most this often (100 ns units).
constexpr std::int64_t sampleInterval = 7500000;

void CreateFolder(const std::string& path) {
  std::u16string widePath;
  if (Utf8PathToUtf16(path, &widePath)) CreateDirectoryW(widePath.c_str(), nullptr);
}

void RemoveFile(const std::string& path) {
  std::u16string widePath;
  if (Utf8PathToUtf16(path, &widePath)) DeleteFileW(widePath.c_str());
}

bool IsElement(pugi::xml_node node) { return node.type() == pugi::node_element; }
bool IsFolder(pugi::xml_node node) { return std::string(node.name()) == "folder"; }

// Entry name -> listed size of one folder's listing (folders listed with size 0).
std::map<std::string, std::uint64_t> ListingSizes(const std::string& path) {
  FileList_t list(path.empty() ? "." : path.c_str());
  std::map<std::string, std::uint64_t> sizes;
  for (const FileList_t::FileDesc_t& entry : list.entries) {
    if (entry.name == "." || entry.name == "..") continue;
    sizes.emplace(entry.name, entry.isDirectory ? 0 : entry.size);
  }
  return sizes;
}

// The info stage's receiver of the list's progress: a list is never larger than a list may be, and it arrives at
// the least rate every transfer must keep.
class ListDownloadCallback final : public IBindStatusCallback {
 public:
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnProgress(ULONG progress, ULONG, ULONG, LPCWSTR) override {
    if (progress > MaxFileListBytes) {
      Log("The file list is larger than a list may be; it is refused.");
      return E_ABORT;
    }
    if (!rate.Allows(progress)) {
      if (rate.Stalled()) Log("The file list arrives too slowly; it is given up.");
      return E_ABORT;
    }
    return S_OK;
  }

 private:
  TransferRateGuard rate;
};

// One selected file entry of a comparison. Its copies are those whose listed size is the entry's (never 0): the
// target's first, then the staging folder's.
struct FileCheck {
  pugi::xml_node entry;
  std::string rel;
  std::string name;
  std::uint64_t size = 0;
  const char* hash = "";
  std::size_t listedAt = 0;  // the checks planned before its folder was listed
  bool staged = false;       // the staging folder's listing holds the name
  bool inTarget = false;     // paths[0] is the target's copy
  int copies = 0;
  std::string paths[2];
  int match[2] = {-1, -1};   // -1 not hashed yet, 0 another hash, 1 the listed hash
};

// A step of a comparison in document order: a staging folder to make, or a file check.
struct CompareStep {
  static constexpr std::size_t folderStep = ~std::size_t{0};
  std::string folder;
  std::size_t check = folderStep;
};

// Runs work(i) for every i below count, spread over the machine's hardware threads (the calling one included) with
// at least `perThread` items for each.
template <typename Work>
void ForEachOnThreads(std::size_t count, std::size_t perThread, Work work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  const std::size_t threads =
      std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), (count + perThread - 1) / perThread);
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() + 1 < threads) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads only make it slower: the calling thread takes what the others leave.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

// The two listings of one folder of the list (relative path rel) in the staging and the target folder.
struct FolderListing {
  std::string rel;
  std::map<std::string, std::uint64_t> staging, target;
};

struct ComparePlan {
  std::vector<FolderListing> folders;  // in document order
  std::size_t nextFolder = 0;
  std::vector<CompareStep> steps;
  std::vector<FileCheck> checks;
};

// The folders below node, in the order the plan walks them.
void CollectFolders(pugi::xml_node node, const std::string& rel, std::vector<FolderListing>& folders) {
  folders.push_back({rel, {}, {}});
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (!IsElement(child) || !IsFolder(child)) continue;
    const std::string name = FolderEntryName(child);
    if (IsPlainEntryName(name)) CollectFolders(child, rel + name + "/", folders);
  }
}

// Walks the tree in document order with the folders' listings and plans its steps; makes, removes and hashes
// nothing.
void PlanComparison(Downloader& downloader, ComparePlan& plan, pugi::xml_node node, const std::string& staging,
                    const std::string& target, const std::string& rel) {
  const FolderListing& listing = plan.folders[plan.nextFolder++];
  const std::size_t listedAt = plan.checks.size();

  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (!IsElement(child)) continue;
    if (IsFolder(child)) {
      const std::string name = FolderEntryName(child);
      if (!IsPlainEntryName(name)) continue;
      plan.steps.push_back({staging + rel + name});
      PlanComparison(downloader, plan, child, staging, target, rel + name + "/");
      continue;
    }
    if (!downloader.IsSelected(child.attribute("selector"))) continue;
    const pugi::xml_attribute nameAttribute = child.attribute("name");
    const std::string name = nameAttribute.value();
    if (!nameAttribute || !IsPlainEntryName(name)) continue;
    plan.steps.push_back({std::string(), plan.checks.size()});
    FileCheck& check = plan.checks.emplace_back();
    check.entry = child;
    check.rel = rel;
    check.name = name;
    check.size = child.attribute("size").as_ullong();
    check.hash = child.attribute("hash").value();
    check.listedAt = listedAt;
    const auto inTarget = listing.target.find(name);
    if (inTarget != listing.target.end() && inTarget->second != 0 && inTarget->second == check.size) {
      check.paths[check.copies++] = target + rel + name;
      check.inTarget = true;
    }
    const auto inStaging = listing.staging.find(name);
    check.staged = inStaging != listing.staging.end();
    if (check.staged && inStaging->second != 0 && inStaging->second == check.size)
      check.paths[check.copies++] = staging + rel + name;
  }
}

// Hashes the copies of the checks, each check's in order until one has the listed hash, on several threads. A file
// is hashed by one thread at a time (the hash opens it without sharing): a check that names a copy of an earlier
// one is left unhashed, for its turn.
void HashCopies(std::vector<FileCheck>& checks) {
  std::vector<FileCheck*> work;
  std::unordered_set<std::string_view> named;
  for (FileCheck& check : checks) {
    bool distinct = true;
    for (int copy = 0; copy < check.copies; ++copy) {
      if (!named.insert(check.paths[copy]).second) distinct = false;
    }
    if (check.copies > 0 && distinct) work.push_back(&check);
  }
  ForEachOnThreads(work.size(), 2, [&](std::size_t i) {
    FileCheck& check = *work[i];
    for (int copy = 0; copy < check.copies; ++copy) {
      check.match[copy] = HashFile(check.paths[copy]) == check.hash ? 1 : 0;
      if (check.match[copy] == 1) break;
    }
  });
}

}  // namespace

Downloader::Downloader(int mode, const std::string& baseUrl, const std::string& folder, DownloaderCallback callback,
                       void* userData, unsigned version, const std::string& gameName,
                       const std::set<std::string>& selectors, bool runExecOfCurrentFiles)
    : mode(mode),
      baseUrl(baseUrl),
      folder(folder),
      callback(callback),
      userData(userData),
      selectors(selectors),
      runExecOfCurrentFiles(runExecOfCurrentFiles),
      gameName(gameName),
      version(version) {
  ConfineJobFolders();
  CreateDirectoryA("Downloads", nullptr);
  for (std::size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
    CreateDirectoryA(("Downloads/" + folder.substr(0, slash)).c_str(), nullptr);
  CreateDirectoryA(("Downloads/" + folder + std::to_string(version)).c_str(), nullptr);
  fileQueue.push_back({baseUrl + std::to_string(version) + "/info.xml", StagingFolder() + "info.xml", std::string()});
}

void ConfineJobFolders() {
  // A job's folder holds what it stages (Downloads/<folder><version>/); a game's folder may be a link to wherever
  // the game is kept.
  platform::kernel::ConfineFileCalls("Downloads", 0);
  platform::kernel::ConfineFileCalls("Games", 1);
}

Downloader::~Downloader() {
  for (HANDLE& thread : threads) CloseHandleIfValid(&thread);
  CloseHandleIfValid(&infoThread);
}

std::string Downloader::StagingFolder() const { return "Downloads/" + folder + std::to_string(version) + "/"; }

std::string Downloader::IncomingFolder() const {
  return "Downloads/" + folder + std::to_string(version) + ".incoming/";
}

std::string Downloader::IncomingSlotFile(std::uint16_t slot, bool program) const {
  return IncomingFolder() + "slot" + std::to_string(slot) + (program ? ".exe" : "");
}

bool Downloader::Start(const SharedPointer<Downloader>& downloader) {
  if (!downloader) return false;
  {
    LOCK lock(&downloader->mutex);
    downloader->sampleTime = GetTimestamp();
    downloader->sampleSpeed = 0;
    downloader->sampleBytes = 0;
    downloader->queuedBytes = 0;
    downloader->error = DownloadErrorNone;
    downloader->signatureResult = 0;
  }
  downloader->finished.store(0);
  auto* record = new DownloadThreadArg_t{downloader, 0};
  HANDLE thread = CreateThread(nullptr, 0, &Downloader::InfoThread, record, 0, nullptr);
  if (thread == nullptr) {
    delete record;
    return false;
  }
  LOCK lock(&downloader->mutex);
  downloader->infoThread = thread;
  return true;
}

DWORD Downloader::InfoThread(void* arg) {
  auto* record = static_cast<DownloadThreadArg_t*>(arg);
  SharedPointer<Downloader> self = std::move(record->downloader);
  delete record;
  self->RunInfoStage(self);
  return 0;
}

void Downloader::RunInfoStage(const SharedPointer<Downloader>& self) {
  DownloadFileEntry_t list;
  {
    LOCK lock(&mutex);
    activeWorkers = DownloadWorkerCount;
    const std::int64_t now = GetTimestamp();
    for (int s = 0; s < DownloadWorkerCount; ++s) {
      slotBytes[s] = slotFileSize[s] = slotSpeed[s] = slotWindowBytes[s] = 0;
      slotWindowStart[s] = now;
    }
    completedBytes = 0;
    if (!fileQueue.empty()) list = fileQueue.front();
  }

  // The list must be the one just fetched: a failed download leaves an older file in place.
  bool listOk = false;
  std::u16string url, path;
  if (!list.url.empty() && Utf8PathToUtf16(list.url, &url) && Utf8PathToUtf16(list.path, &path)) {
    DeleteUrlCacheEntryW(url.c_str());
    ListDownloadCallback progress;
    const HRESULT result = URLDownloadToFileW(nullptr, url.c_str(), path.c_str(), 0, &progress);
    if (FAILED(result)) Log("File list download failed: " + std::to_string(static_cast<std::uint32_t>(result)));
    listOk = SUCCEEDED(result);
  }

  // A document without a list is refused like a malformed one: it is an error page far more likely than a version
  // without files (which the server writes as <files/>), and taking it for one would install nothing and still
  // record the version as installed.
  pugi::xml_document document;
  pugi::xml_node files;
  if (listOk && LoadFileList(list.path, document)) files = FileListElement(document);
  if (!files) {
    {
      LOCK lock(&mutex);
      error = DownloadErrorList;
    }
    // A refused list, or an earlier one, must not stay where the next try could take it for this version's.
    RemoveFile(list.path);
    std::u16string staging;
    if (Utf8PathToUtf16(StagingFolder(), &staging)) RemoveDirectoryW(staging.c_str());
  } else {
    const std::pair<std::uint64_t, std::uint64_t> counts = CountFiles(files);
    {
      LOCK lock(&mutex);
      filesTotal = counts.first;
      bytesTotal = counts.second;
    }
    if (mode == DownloadGame) {
      CompareTree(files, StagingFolder(), folder, "");
    } else {
      CompareTree(files, StagingFolder(), "", "");
      // The launcher's own list never goes into the program folder.
      RemoveFile(list.path);
    }
  }

  bool failed;
  {
    LOCK lock(&mutex);
    if (!fileQueue.empty()) fileQueue.pop_front();
    failed = error != DownloadErrorNone;
  }
  document.reset();
  if (failed) {
    if (callback) callback(this, std::string(), gameName, userData);
    return;
  }

  // A job that ended mid-transfer (the launcher was killed) left its bodies in the slots: they would keep the
  // incoming folder from being removed when this job finishes. Only the slots' own files go.
  for (std::uint16_t slot = 0; slot < DownloadWorkerCount; ++slot) {
    RemoveFile(IncomingSlotFile(slot, false));
    RemoveFile(IncomingSlotFile(slot, true));
  }

  for (std::uint16_t slot = 0; slot < DownloadWorkerCount; ++slot) {
    auto* record = new DownloadThreadArg_t{self, slot};
    HANDLE thread = CreateThread(nullptr, 0, &Downloader::DownloadThread, record, 0, nullptr);
    if (thread != nullptr) {
      LOCK lock(&mutex);
      threads[slot] = thread;
      continue;
    }
    // A worker that cannot start is done at once; the others take its share of the queue.
    delete record;
    Log("A download worker could not be started.");
    if (WorkerDone()) Finish();
  }
}

std::pair<std::uint64_t, std::uint64_t> Downloader::CountFiles(pugi::xml_node node) {
  std::uint64_t count = 0, bytes = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (!IsElement(child)) continue;
    if (IsFolder(child)) {
      if (!IsPlainEntryName(FolderEntryName(child))) continue;
      const std::pair<std::uint64_t, std::uint64_t> inner = CountFiles(child);
      count += inner.first;
      bytes += inner.second;
    } else if (IsPlainEntryName(child.attribute("name").value()) && IsSelected(child.attribute("selector"))) {
      count += 1;
      bytes += child.attribute("size").as_ullong();
    }
  }
  return {count, bytes};
}

bool Downloader::IsSelected(pugi::xml_attribute selector) {
  return !selector || selectors.empty() || selectors.count(selector.value()) != 0;
}

void Downloader::CompareTree(pugi::xml_node node, const std::string& staging, const std::string& target,
                             const std::string& rel) {
  // The folders are listed and the copies worth hashing hashed on several threads; the results are then taken in
  // document order, as one walk taking them one by one would. Nothing that runs before a listing or hash in that
  // walk changes what it finds, but for the removals below.
  ComparePlan plan;
  CollectFolders(node, rel, plan.folders);
  ForEachOnThreads(plan.folders.size(), 4, [&](std::size_t i) {
    FolderListing& folder = plan.folders[i];
    folder.staging = ListingSizes(staging + folder.rel);
    folder.target = ListingSizes(target + folder.rel);
  });
  PlanComparison(*this, plan, node, staging, target, rel);
  HashCopies(plan.checks);

  // Staging copies removed so far -> the check that removed them.
  std::unordered_map<std::string, std::size_t> removedAt;
  for (const CompareStep& step : plan.steps) {
    if (step.check == CompareStep::folderStep) {
      CreateFolder(step.folder);
      continue;
    }
    FileCheck& check = plan.checks[step.check];
    int matched = -1;
    for (int copy = 0; copy < check.copies && matched < 0; ++copy) {
      const std::string& path = check.paths[copy];
      if (!removedAt.empty()) {
        // A repeated entry meets a copy that an earlier one removed: it was either gone when its folder was listed,
        // or is hashed as it is now.
        const auto removed = removedAt.find(path);
        if (removed != removedAt.end()) {
          if (removed->second < check.listedAt) continue;
          check.match[copy] = -1;
        }
      }
      if (check.match[copy] < 0) check.match[copy] = HashFile(path) == check.hash ? 1 : 0;
      if (check.match[copy] == 1) matched = copy;
    }
    if (matched < 0) {
      QueueEntry(check.entry, staging, check.rel);
      continue;
    }
    const bool isTarget = matched == 0 && check.inTarget;
    const std::string directory = (isTarget ? target : staging) + check.rel;
    if (isTarget && check.staged) {
      RemoveFile(staging + check.rel + check.name);
      removedAt.emplace(staging + check.rel + check.name, step.check);
    }
    LOCK lock(&mutex);
    filesDone += 1;
    presentBytes += check.size;
    const pugi::xml_attribute exec = check.entry.attribute("exec");
    if (runExecOfCurrentFiles && exec) {
      const pugi::xml_attribute execName = check.entry.attribute("execName");
      execQueue.push_back({check.name, directory, execName ? execName.value() : check.name, exec.value()});
    }
  }
}

void Downloader::QueueEntry(pugi::xml_node entry, const std::string& staging, const std::string& rel) {
  const std::string name = entry.attribute("name").value();
  if (!IsPlainEntryName(name) || !IsSelected(entry.attribute("selector"))) return;
  const std::uint64_t size = entry.attribute("size").as_ullong();
  const pugi::xml_attribute exec = entry.attribute("exec");
  const pugi::xml_attribute execName = entry.attribute("execName");
  LOCK lock(&mutex);
  fileQueue.push_back({baseUrl + std::to_string(version) + "/" + rel + name, staging + rel + name,
                       entry.attribute("hash").value(), size});
  if (exec) execQueue.push_back({name, staging + rel, execName ? execName.value() : name, exec.value()});
  queuedBytes += size;
}

DownloadProgress_t Downloader::GetProgress() {
  LOCK lock(&mutex);
  DownloadProgress_t progress;
  progress.filesDone = filesDone;
  progress.filesTotal = filesTotal;
  progress.bytesTotal = bytesTotal;
  progress.bytesDownloaded = completedBytes;
  for (int s = 0; s < DownloadWorkerCount; ++s) {
    progress.bytesDownloaded += slotBytes[s];
    progress.speed += slotSpeed[s];
  }
  progress.bytesDone = progress.bytesDownloaded + presentBytes;
  progress.bytesToDownload = queuedBytes;
  const std::int64_t now = GetTimestamp();
  if (now - sampleTime < sampleInterval) {
    progress.speed = sampleSpeed;
    progress.bytesDownloaded = sampleBytes;
  } else {
    sampleTime = now;
    sampleSpeed = progress.speed;
    sampleBytes = progress.bytesDownloaded;
  }
  return progress;
}
