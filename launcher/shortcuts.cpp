// Start-menu shortcuts of the games: a shell link in the programs folder's "Vornak" folder that starts the
// launcher with --launch_game and the game's name.
#include <vector>

#include "foundation/log.h"
#include "launcher/library.h"
#include "platform/kernel.h"
#include "platform/shell.h"

namespace {

// Makes and removes the Start-menu links of games. ShortcutFolder finds the programs folder's
// Vornak folder and creates it when asked; ShortcutFileName turns a game title into a file name;
// CreateGameShortcut fills an IShellLinkW with the launcher as target and saves it through
// IPersistFile. ComScope holds COM for the span of one creation, and ComPointer releases the
// interfaces. Locals are destroyed in reverse order of declaration, so both interfaces are
// released before CoUninitialize.
constexpr const char16_t* ShortcutFolderName = u"Vornak";

// Empty when the path cannot be resolved or needs more than the 32768-character buffer.
std::u16string FullPathOf(const char16_t* path) {
  std::vector<char16_t> buffer(32768);
  const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::u16string();
  return std::u16string(buffer.data(), length);
}

// Releases a COM interface and the thread's COM use when it goes out of scope.
class ComScope {
 public:
  // Only a successful CoInitialize, S_OK or S_FALSE, is matched by CoUninitialize.
  ComScope() : initialized(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialized) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized;
};

template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (object != nullptr) object->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  // Hands the slot to a call that fills it; each ComPointer here is filled once, on an empty
  // pointer.
  T** Out() { return &object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }

 private:
  T* object = nullptr;
};

}  // namespace

std::u16string ShortcutFolder(bool create) {
  WCHAR programs[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE also makes the programs folder when it is missing; deletion passes false, so
  // nothing is made only to delete from it.
  const int folder = CSIDL_PROGRAMS | (create ? CSIDL_FLAG_CREATE : 0);
  if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, programs))) return std::u16string();
  const std::u16string path = std::u16string(programs) + u"/" + ShortcutFolderName;
  // Nothing else makes this folder here (on Windows the installer does), and a link is only saved into a folder
  // that exists.
  if (create) CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

std::u16string ShortcutFileName(const std::u16string& title) {
  std::u16string name = title;
  // Separators and control characters become underscores, so "Ash/Dust" gives "Ash_Dust" followed
  // by the link extension.
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) c = u'_';
  // A title that is empty or names the folder itself or its parent gives no name, and both callers
  // then return false.
  if (name.empty() || name == u"." || name == u"..") return std::u16string();
  return name + ShellLinkFileExtension;
}

bool CreateGameShortcut(const std::u16string& name, const std::u16string& title, const std::u16string& exe) {
  const std::u16string workingFolder = FullPathOf(u".");
  const std::u16string fileName = ShortcutFileName(title);
  if (workingFolder.empty() || fileName.empty()) return false;
  const std::u16string folder = ShortcutFolder(true);
  if (folder.empty()) return false;
  const std::u16string linkPath = folder + u"/" + fileName;

  ComScope com;
  ComPointer<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.Out()))))
    return false;
  const std::u16string target = workingFolder + u"\\Launcher.exe";
  // The icon comes from the game's executable under Games/<name>; the link starts Launcher.exe in
  // the working folder with the game's name quoted.
  const std::u16string icon = workingFolder + u"\\Games\\" + name + u"\\" + exe;
  const std::u16string arguments = u"--launch_game " + QuoteCommandLineArgument(name, true) + u" --shortcut";
  if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetDescription(title.c_str())) ||
      FAILED(link->SetIconLocation(icon.c_str(), 0)) || FAILED(link->SetWorkingDirectory(workingFolder.c_str())) ||
      FAILED(link->SetArguments(arguments.c_str())))
    return false;
  ComPointer<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out())))) return false;
  // TRUE makes the saved path the link's current file.
  const HRESULT saved = file->Save(linkPath.c_str(), TRUE);
  if (FAILED(saved))
    Log("The game's shortcut could not be saved (" + std::to_string(static_cast<std::uint32_t>(saved)) + ").");
  return SUCCEEDED(saved);
}

// No folder is created here. A missing folder or link file gives false.
bool DeleteGameShortcut(const std::u16string& title) {
  const std::u16string fileName = ShortcutFileName(title);
  const std::u16string folder = ShortcutFolder(false);
  if (fileName.empty() || folder.empty()) return false;
  return DeleteFileW((folder + u"/" + fileName).c_str()) != FALSE;
}
