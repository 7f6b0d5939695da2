// The finishing stage of a job, on the last worker: the staged programs' signatures, the list's programs, and for a
// game the removal of obsolete files, the moves into the game folder and the version file.
#include <deque>
#include <unordered_map>
#include <vector>

#include "download/downloader.h"
#include "download/info_list.h"
#include "download/signature.h"
#include "foundation/file.h"
#include "foundation/file_list.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "platform/kernel.h"

namespace {

void RemoveFile(const std::string& path) {
  std::u16string widePath;
  if (Utf8PathToUtf16(path, &widePath)) DeleteFileW(widePath.c_str());
}

bool IsElement(pugi::xml_node node) { return node.type() == pugi::node_element; }
bool IsFolder(pugi::xml_node node) { return std::string(node.name()) == "folder"; }

// Walks root breadth first (folders in listing order, each folder's entries in listing order), handing each entry
// with its folder path relative to root ("" or ending in '/'); visit returns false to end the walk. False when a
// folder could not be listed (a link, which the file calls refuse to follow): what it holds was not visited.
template <typename Visit>
bool WalkBreadthFirst(const std::string& root, Visit visit) {
  bool listed = true;
  std::deque<std::string> folders{std::string()};
  while (!folders.empty()) {
    const std::string rel = folders.front();
    folders.pop_front();
    FileList_t list((root + rel).c_str());
    if (list.error != 0) listed = false;
    for (const FileList_t::FileDesc_t& entry : list.entries) {
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.isDirectory) folders.push_back(rel + entry.name + "/");
      if (!visit(rel, entry)) return listed;
    }
  }
  return listed;
}

}  // namespace

void Downloader::Finish() {
  {
    // Files still queued were never fetched: the job cannot count as done.
    LOCK lock(&mutex);
    if (error == DownloadErrorNone && !fileQueue.empty()) error = DownloadErrorFile;
  }
  std::u16string incoming;
  if (Utf8PathToUtf16(IncomingFolder(), &incoming)) RemoveDirectoryW(incoming.c_str());

  if (error == DownloadErrorNone && CheckStagedSignatures()) {
    RunExecEntries();
    if (mode == DownloadGame) InstallStagedFiles();
  }
  finished.exchange(1);
  if (callback) callback(this, std::string(), gameName, userData);
}

bool Downloader::CheckStagedSignatures() {
  const std::string staging = StagingFolder();
  bool passed = true;
  WalkBreadthFirst(staging, [&](const std::string& rel, const FileList_t::FileDesc_t& entry) {
    if (entry.isDirectory || GetLowerCaseExtension(entry.name) != "exe") return true;
    const LONG result = VerifyFileSignature(staging + rel + entry.name);
    signatureResult = result;
    if (result == 0) return true;
    Log("Signature check failed: " + staging + rel + entry.name);
    error = DownloadErrorSignature;
    passed = false;
    return false;
  });
  return passed;
}

void Downloader::RunExecEntries() {
  while (!execQueue.empty()) {
    const DownloadExecEntry_t entry = execQueue.front();
    execQueue.pop_front();
    if (GetLowerCaseExtension(entry.name) != "exe") continue;
    const std::string path = entry.directory + entry.name;
    if (VerifyFileSignature(path) != 0) continue;
    std::u16string application, commandText;
    const std::string command = entry.arguments.empty() ? entry.name : entry.name + " " + entry.arguments;
    if (!Utf8PathToUtf16(path, &application) || !Utf8PathToUtf16(command, &commandText)) continue;
    std::vector<char16_t> commandLine(commandText.begin(), commandText.end());
    commandLine.push_back(u'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      continue;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
}

void Downloader::InstallStagedFiles() {
  const std::string staging = StagingFolder();

  {
    pugi::xml_document newList, oldList;
    if (LoadFileList(staging + "info.xml", newList) && LoadFileList(folder + "info.xml", oldList)) {
      // A new list without "files" is no list at all (an error page that happens to be XML): it removes nothing.
      const pugi::xml_node newFiles = FileListElement(newList);
      const pugi::xml_node oldFiles = FileListElement(oldList);
      if (newFiles && oldFiles) RemoveObsoleteFiles(newFiles, oldFiles, folder);
    }
  }

  // The game folder is made by the version check; a job that comes without one still has somewhere to go.
  for (std::size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
    CreateDirectoryA(folder.substr(0, slash).c_str(), nullptr);

  bool moveFailed = false;
  const bool listed = WalkBreadthFirst(staging, [&](const std::string& rel, const FileList_t::FileDesc_t& entry) {
    const std::string target = folder + rel + entry.name;
    // Neither end of a move may lead out of its folder through a link planted in it.
    if (PassesThroughLink(staging, rel + entry.name) || PassesThroughLink(folder, rel + entry.name)) {
      Log("A path of the game passes through a link; it is not moved: " + target);
      moveFailed = true;
      return true;
    }
    if (entry.isDirectory) {
      std::u16string widePath;
      if (Utf8PathToUtf16(target, &widePath)) CreateDirectoryW(widePath.c_str(), nullptr);
      return true;
    }
    // The list becomes the installed list only once everything it names is in place.
    if (rel.empty() && entry.name == "info.xml") return true;
    if (!RenameFile(staging + rel + entry.name, target)) {
      Log("Moving a file into the game folder failed: " + target);
      moveFailed = true;
    }
    return true;
  });
  if (!listed) {
    Log("A staged folder could not be listed; the files in it are not moved: " + staging);
    moveFailed = true;
  }
  if (!moveFailed && !RenameFile(staging + "info.xml", folder + "info.xml")) moveFailed = true;
  if (moveFailed) {
    error = DownloadErrorMove;
    return;
  }

  // version.dat names what was installed: the job's version. newversion.dat, which the version check wrote, becomes
  // it when it names the same version; a later check may have put a newer number there meanwhile.
  std::uint32_t announced = 0;
  const std::string announcedPath = folder + "newversion.dat";
  if (!(ReadVersionFile(announcedPath, &announced) && announced == version &&
        RenameFile(announcedPath, folder + "version.dat")))
    WriteVersionFile(folder + "version.dat", version);
}

void Downloader::RemoveObsoleteFiles(pugi::xml_node newNode, pugi::xml_node oldNode, const std::string& dir) {
  // The new entries of this level by name, in document order: one pass, however long the lists are.
  std::unordered_map<std::string, std::vector<pugi::xml_node>> newByName;
  for (pugi::xml_node newChild = newNode.first_child(); newChild; newChild = newChild.next_sibling()) {
    if (IsElement(newChild)) newByName[newChild.attribute("name").value()].push_back(newChild);
  }
  for (pugi::xml_node oldChild = oldNode.first_child(); oldChild; oldChild = oldChild.next_sibling()) {
    if (!IsElement(oldChild)) continue;
    const std::string name = oldChild.attribute("name").value();
    if (!IsPlainEntryName(name)) continue;
    const auto found = newByName.find(name);
    if (IsFolder(oldChild)) {
      if (PassesThroughLink(dir, name + "/")) {
        Log("A folder of the game is a link; the files below it stay: " + dir + name);
        continue;
      }
      if (found == newByName.end()) {
        RemoveFolderFiles(dir + name, oldChild);
        continue;
      }
      for (pugi::xml_node newChild : found->second) RemoveObsoleteFiles(newChild, oldChild, dir + name + "/");
    } else if (found == newByName.end() || !IsSelected(found->second.back().attribute("selector"))) {
      RemoveFile(dir + name);
    }
  }
}

void Downloader::RemoveFolderFiles(const std::string& path, pugi::xml_node folderNode) {
  for (pugi::xml_node child = folderNode.first_child(); child; child = child.next_sibling()) {
    if (!IsElement(child)) continue;
    const std::string name = child.attribute("name").value();
    if (!IsPlainEntryName(name)) continue;
    if (!IsFolder(child))
      RemoveFile(path + "/" + name);
    else if (PassesThroughLink(path + "/", name + "/"))
      Log("A folder of the game is a link; the files below it stay: " + path + "/" + name);
    else
      RemoveFolderFiles(path + "/" + name, child);
  }
}
