// The game menu of the games bar (reset settings, debug start, screenshots folder, repair, uninstall) for the game
// whose page is shown, and the start of a game asked for by a shortcut (--launch_game).
#include <system_error>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/info_list.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/interface.h"
#include "launcher/game.h"
#include "launcher/library.h"
#include "launcher/popup_menu.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/translations.h"
#include "process/window.h"

namespace {

using CustomArg = SharedPointer<InterfaceObject::CustomArg_t>;

constexpr const char16_t* GameMenuName = u"GameMenu";
constexpr unsigned GameMenuWidth = 250;

// A menu entry's action on the row of that name (when it is still there). Frame thread, interface locks held.
template <typename Action>
InterfaceObject::EventCallback OnRow(const std::string& name, Action action) {
  return [name, action](InterfaceObject*, CustomArg, void*) {
    const auto found = Interface::games.find(name);
    if (found != Interface::games.end()) action(found->second);
  };
}

void DeleteFileUtf8(const std::string& path) {
  std::u16string wide;
  if (Utf8PathToUtf16(path, &wide)) DeleteFileW(wide.c_str());
}

std::u16string FullPathOf(const std::u16string& path) {
  std::vector<char16_t> buffer(32768);
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::u16string();
  return std::u16string(buffer.data(), length);
}

void ResetSettings(Game_t& row) {
  ConfineJobFolders();
  DeleteFileUtf8(GameFolder(row.name) + "data/settings.xml");
}

// Runs the game's debug batch file in the game folder, and opens the output file it writes once it ended
// successfully. The batch file is started as a program, never as part of a command text; nobody waits for it but a
// watcher of its own.
void StartDebug(Game_t& row) {
  const std::u16string folder = Utf8ToUtf16("Games/" + row.name);
  const bool absolute = !row.debugBatch.empty() && (row.debugBatch[0] == u'/' || row.debugBatch[0] == u'\\');
  const std::u16string script = FullPathOf(absolute ? row.debugBatch : folder + u"/" + row.debugBatch);
  const std::u16string output = FullPathOf(folder + u"/" + row.debugOutput);
  if (script.empty()) {
    Log("The debug start could not run (no path for its batch file).");
    return;
  }
  std::u16string commandLine = QuoteCommandLineArgument(script);
  std::vector<char16_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(u'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(script.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    Log("The debug start could not run (error " + std::to_string(GetLastError()) + ").");
    return;
  }
  CloseHandle(process.hThread);
  HANDLE batch = process.hProcess;
  try {
    std::thread([batch, output] {
      WaitForSingleObject(batch, INFINITE);
      DWORD exitCode = 1;
      GetExitCodeProcess(batch, &exitCode);
      CloseHandle(batch);
      if (exitCode == 0 && !output.empty())
        ShellExecuteW(nullptr, u"open", output.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }).detach();
  } catch (const std::system_error&) {
    CloseHandle(batch);
  }
}

void OpenScreenshotsFolder(Game_t& row) {
  const std::u16string path = Utf8ToUtf16("Games\\" + row.name + "\\") + row.screenshotsFolder;
  ShellExecuteW(nullptr, u"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Repair(Game_t& row, std::uint32_t installedVersion) {
  CreateGameFolders(row.name);
  HideIfThere(row.playButton);
  Interface::downloadQueue.push_back(GameJob(row, DownloadRepair, installedVersion, true));
  SetRowStatus(row, Translate("WaitingForAnotherUpdate"));
}

void Uninstall(Game_t& row) {
  const std::u16string text = Utf8ToUtf16(TranslateWithTitle("GamesMenu.UninstallConfirm", row.title));
  if (ShowMessageBox(text, Utf8ToUtf16(Translate("GamesMenu.Uninstall")), MB_YESNO | MB_ICONQUESTION) == IDNO) return;
  HideIfThere(row.playButton);
  ConfineJobFolders();
  const std::string folder = GameFolder(row.name);
  pugi::xml_document list;
  if (LoadFileList(folder + "info.xml", list)) {
    DeleteListedFiles(FileListElement(list), folder);
  } else {
    Log("The installed file list of " + row.name + " is missing or broken; only the version files are removed.");
  }
  for (const char* file : {"info.xml", "version.dat", "newversion.dat"}) DeleteFileUtf8(folder + file);
  ShowIfThere(row.installGameButton);
  DeleteGameShortcut(Utf8ToUtf16(row.title));
  SetRowStatus(row, TranslateWithTitle("GameNotInstalled", row.title));
}

}  // namespace

void DeleteListedFiles(pugi::xml_node element, const std::string& prefix) {
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.attribute("name").value();
    if (!IsPlainEntryName(name)) continue;
    const std::string path = prefix + name;
    if (std::string(child.name()) == "folder") {
      // A folder that is a link may lead out of the game folder: nothing below it is the game's to delete.
      if (PassesThroughLink(prefix, name + "/")) {
        Log("A folder of the game is a link; the files below it stay: " + path);
        continue;
      }
      DeleteListedFiles(child, path + "/");
    } else {
      DeleteFileUtf8(path);
    }
  }
}

void Interface::ShowGameMenu(const VECTOR4<int, int, int, int>& anchor) {
  if (popupMenu && popupMenuName == GameMenuName) {
    ClosePopupMenu();
    return;
  }
  Game_t* shown = nullptr;
  for (auto& [key, row] : games) {
    if (row.page && row.playButton && !row.page->IsHidden() && !row.playButton->IsHidden()) {
      shown = &row;
      break;
    }
  }
  if (shown == nullptr) return;
  Game_t& row = *shown;

  std::vector<PopupMenuEntry_t> entries;
  entries.push_back({Translate("GamesMenu.ResetSettings"), OnRow(row.name, ResetSettings), {}, nullptr, {}});
  if (!row.debugBatch.empty() && !row.debugOutput.empty())
    entries.push_back({Translate("GamesMenu.LaunchDebug"), OnRow(row.name, StartDebug), {}, nullptr, {}});
  const std::u16string screenshots = Utf8ToUtf16("Games\\" + row.name + "\\") + row.screenshotsFolder;
  if (GetFileAttributesW(screenshots.c_str()) == FILE_ATTRIBUTE_DIRECTORY)
    entries.push_back(
        {Translate("GamesMenu.ScreenshotsFolder"), OnRow(row.name, OpenScreenshotsFolder), {}, nullptr, {}});
  std::uint32_t installedVersion = 0;
  if (IsRowOwned(row) && ReadInstalledVersion(row.name, &installedVersion)) {
    entries.push_back({Translate("GamesMenu.Repair"),
                       OnRow(row.name, [installedVersion](Game_t& game) { Repair(game, installedVersion); }),
                       {}, nullptr, {}});
    entries.push_back({Translate("GamesMenu.Uninstall"), OnRow(row.name, Uninstall), {}, nullptr, {}});
  }
  ShowPopupMenu(entries, anchor, GameMenuName, GameMenuWidth);
}

void Interface::LaunchIfRequested(Game_t& row) {
  if (LaunchGameId.empty() || Utf8ToUtf16(row.name) != LaunchGameId) return;
  // At most once per run, whatever the start's outcome; then the launcher ends.
  LaunchGameId.clear();
  LaunchGame(Utf8ToUtf16("Games/" + row.name), row.exe);
  QuitState.exchange(2);
}
