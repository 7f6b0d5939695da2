// The download server's file lists (info.xml): reading with its limits, counting, and the comparison and queueing
// walk against an empty scratch folder. Every path the walk queues must stay inside the job's staging folder and
// every URL on the job's host; the walk runs with and without selectors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "download/info_list.h"

namespace {

bool HasParentComponent(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

std::filesystem::path& ScratchFolder() {
  static std::filesystem::path folder;
  return folder;
}

void RemoveScratchFolder() {
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(ScratchFolder(), ignored);
}

}  // namespace

// The walk works relative to the working folder (it creates staging folders there), so the fuzzer runs in a scratch
// folder of its own: the paths on the command line (corpus folders, artifact prefix, dictionary) are made absolute
// first, so that they still name what they named.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::filesystem::path origin = std::filesystem::current_path();
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  arguments.reserve(static_cast<std::size_t>(*argc));
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (i > 0 && !argument.empty() && argument[0] != '-' && argument[0] != '/') argument = (origin / argument).string();
    for (const char* option : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
      const std::size_t length = std::strlen(option);
      if (argument.compare(0, length, option) == 0 && argument.size() > length && argument[length] != '/')
        argument = option + (origin / argument.substr(length)).string();
    }
    arguments.push_back(std::move(argument));
  }
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();

  std::random_device random;
  ScratchFolder() = std::filesystem::temp_directory_path() /
                    ("vornak-fuzz-info-xml-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(ScratchFolder());
  std::filesystem::current_path(ScratchFolder());
  std::atexit(RemoveScratchFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document document;
  if (!ParseFileList(data, size, document)) return 0;
  const pugi::xml_node files = FileListElement(document);
  for (bool withSelectors : {false, true}) {
    const std::set<std::string> selectors =
        withSelectors ? std::set<std::string>{"Client", "EN"} : std::set<std::string>{};
    Downloader downloader(DownloadGame, "https://fuzz.invalid:8443/base/", "Games/F/", nullptr, nullptr, 1, "F",
                          selectors, true);
    const std::string staging = downloader.StagingFolder();
    downloader.CountFiles(files);
    downloader.CompareTree(files, staging, "Games/F/", "");
    for (const DownloadFileEntry_t& entry : downloader.fileQueue) {
      if (entry.path.compare(0, staging.size(), staging) != 0 || HasParentComponent(entry.path)) std::abort();
      const UrlParts_t parts = SplitUrl(entry.url);
      if (parts.host != "fuzz.invalid" || parts.port != "8443") std::abort();
    }
    for (const DownloadExecEntry_t& entry : downloader.execQueue) {
      if (HasParentComponent(entry.directory + entry.name)) std::abort();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all("Downloads", ignored);
  std::filesystem::remove_all("Games", ignored);
  return 0;
}
