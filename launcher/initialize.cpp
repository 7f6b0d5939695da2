// Interface start-up, per-frame work and shutdown; the byte sizes and progress line of downloads; the session block.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/locks.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "graphics/direct3d.h"
#include "graphics/text/font_size.h"
#include "interface/dispatch.h"
#include "interface/hooks.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/progress_bar.h"
#include "launcher/game.h"
#include "launcher/popup_menu.h"
#include "launcher/screen_parts.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/steam_api.h"
#include "platform/system.h"
#include "platform/window.h"
#include "process/download.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/interface_hooks.h"
#include "process/translations.h"

SharedPointer<InterfaceObject> Interface::background;
SharedPointer<InterfaceObject> Interface::loginScreen, Interface::twoFactorScreen;
SharedPointer<InterfaceObject> Interface::steamRegisterScreen, Interface::changeOfflinePasswordScreen,
    Interface::deleteAccountScreen;
SharedPointer<InterfaceObject> Interface::usernameField, Interface::passwordField, Interface::twoFactorCodeField;
SharedPointer<InterfaceObject> Interface::steamUsernameField, Interface::steamPasswordField,
    Interface::steamConfirmPasswordField;
SharedPointer<InterfaceObject> Interface::newOfflinePasswordField, Interface::confirmOfflinePasswordField;
SharedPointer<InterfaceObject> Interface::acceptPrivacyPolicyCheckbox;
SharedPointer<InterfaceObject> Interface::gamesScreen, Interface::gameList, Interface::gamesBar;
SharedPointer<InterfaceObject> Interface::launcherUpdateBox, Interface::launcherUpdateProgressBar,
    Interface::launcherUpdateText;
SharedPointer<InterfaceObject> Interface::statusText, Interface::errorText;
SharedPointer<InterfaceObject> Interface::importantNewsBox;
SharedPointer<InterfaceObject> Interface::titleBar, Interface::closeButton, Interface::minimizeButton,
    Interface::alertButton;
SharedPointer<InterfaceObject> Interface::loginButton, Interface::logoutButton, Interface::linkSteamAccountButton;
std::string Interface::defaultBackgroundPath;
// Null until Initialize creates the block; LaunchGame adds " --login" only while this handle is
// set and a user is signed in.
HANDLE Interface::sessionSharedMemory = nullptr;
std::int64_t Interface::lastKeepAliveTime = 0;
bool Interface::keepAliveTimeSet = false;
// Frame starts the front job when the download slot is free, and pops it only once it has started.
std::deque<DownloadJob_t> Interface::downloadQueue;
// Keyed by the game's name; AddGame fills it and Shutdown clears it.
std::map<std::string, Game_t> Interface::games;
bool Interface::stopping = false;
// Counts asynchronous completions still to come; StartMirrorDownload adds one before starting, and
// its callback removes it at the very end.
std::atomic<int> Interface::detachedThreads{0};

// Name of the shared mapping; CreateSessionSharedMemory opens the existing block when one of this
// name already exists.
const char* SessionSharedMemoryName = "VornakLauncher";

namespace screens {
// Set only while Initialize builds the screens and the menu, and reset to null right after.
Graphics::Device_t* BuildDevice = nullptr;
}

namespace {

// Closes the session block at the process's end, as the system does for a handle on Windows, so that the block's
// name goes with its last holder.
void CloseSessionSharedMemoryAtExit() {
  // std::exchange clears the handle as it closes it, so a later call here or in Shutdown finds
  // null and does not close it twice.
  if (Interface::sessionSharedMemory != nullptr) CloseHandle(std::exchange(Interface::sessionSharedMemory, nullptr));
}

// The mirror file leads into the launcher's version check; its completion runs on the download thread.
void StartMirrorDownload() {
  // Counted before the download starts, so the count covers the callback. The callback takes the
  // locks, skips the handler once stopping, and gives up its count only after the locks are
  // released.
  ++Interface::detachedThreads;
  DownloadFileAsync(Interface::downloadHostUrl + "mirror", "download_mirror.dat",
                    [](bool ok, const std::string& path) {
                      {
                        InterfaceLocks locks;
                        if (!Interface::IsStopping()) Interface::OnMirrorFileDownloaded(ok, path);
                      }
                      --Interface::detachedThreads;
                    });
}

// Releases each static interface pointer; the rows' own objects go with games.clear() in Shutdown.
void ReleaseMembers() {
  for (SharedPointer<InterfaceObject>* member :
       {&Interface::loginButton, &Interface::logoutButton, &Interface::minimizeButton, &Interface::closeButton,
        &Interface::launcherUpdateProgressBar, &Interface::launcherUpdateText, &Interface::usernameField,
        &Interface::passwordField, &Interface::background, &Interface::titleBar, &Interface::statusText,
        &Interface::loginScreen, &Interface::twoFactorScreen, &Interface::twoFactorCodeField, &Interface::gamesScreen,
        &Interface::launcherUpdateBox, &Interface::errorText, &Interface::linkSteamAccountButton,
        &Interface::steamRegisterScreen, &Interface::steamUsernameField, &Interface::acceptPrivacyPolicyCheckbox,
        &Interface::steamPasswordField, &Interface::steamConfirmPasswordField,
        &Interface::changeOfflinePasswordScreen, &Interface::confirmOfflinePasswordField,
        &Interface::newOfflinePasswordField, &Interface::deleteAccountScreen, &Interface::gamesBar,
        &Interface::gameList, &Interface::popupMenu, &Interface::importantNewsBox, &Interface::alertButton})
    member->Release();
}

}  // namespace

// ---- Start-up ------------------------------------------------------------------------------------------------------

HANDLE CreateSessionSharedMemory() {
  // A named mapping of SessionSharedMemorySize bytes backed by the page file
  // (INVALID_HANDLE_VALUE). GetLastError is read right after a successful create to tell a new
  // block from an existing one.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SessionSharedMemorySize,
                                      SessionSharedMemoryName);
  if (mapping == nullptr) {
    Log("Could not create the session block (error " + std::to_string(GetLastError()) + ").");
    return nullptr;
  }
  // A block of this user that exists already (another launcher's, or one left by a launcher that ended without
  // closing it) is the same named object, as on Windows: it is zeroed and used. The platform refuses a block that
  // belongs to anyone else.
  if (GetLastError() == ERROR_ALREADY_EXISTS) Log("The session block exists already; it is reused.");
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SessionSharedMemorySize);
  if (view == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  // Zeroed through a short-lived view. The mapping handle alone keeps the block alive, so the view
  // is unmapped at once.
  std::memset(view, 0, SessionSharedMemorySize);
  UnmapViewOfFile(view);
  return mapping;
}

bool Interface::Initialize(Graphics::Device_t* device, Graphics::DeviceContext_t*, HWND, int width, int height,
                           const DirectX::XMMATRIX&) {
  // The whole start-up runs under the interface locks.
  InterfaceLocks locks;
  stopping = false;
  keepAliveTimeSet = false;
  screens::BuildDevice = device;

  // Created once per process: a later Initialize keeps the existing handle.
  if (sessionSharedMemory == nullptr) sessionSharedMemory = CreateSessionSharedMemory();
  // A static local, so the exit handler is registered on the first call only.
  static const bool closeAtExit = std::atexit(CloseSessionSharedMemoryAtExit) == 0;
  (void)closeAtExit;

  windowSize = {width, height};
  FocusedTextArea = nullptr;
  FullWindowRect = {0, 0, width, height};
  SetFontScaleWindowHeight(height);
  InstallInterfaceHooks();
  // From here on, each frame of the hooks runs Interface::Frame.
  InterfaceHooks.frame = [] { Interface::Frame(); };

  Log("Initializing all the UI stuff...");
  defaultBackgroundPath = "data/textures/background.png";
  // The background is added as a root object before the screens, and the button looks are set
  // before the sign-in and games screens are built.
  screens::BuildBackground(device);
  screens::BuildButtonStyles(device);
  screens::BuildSignInScreens(device);
  screens::BuildGamesScreen(device);
  screens::BuildLauncherUpdateBox(device);
  screens::BuildMessageLines(device);
  screens::BuildImportantNewsBox(device);

  Log("Initializing menu...");
  InitializeMenu();
  screens::BuildDevice = nullptr;

  Log("Checking for new version...");
  // The mirror base starts out equal to the download host.
  downloadHostUrl = HttpsBaseUrl(GetHostSettings().download) + "/";
  mirrorBaseUrl = downloadHostUrl;
  StartMirrorDownload();
  return true;
}

// ---- Frame ---------------------------------------------------------------------------------------------------------

bool Interface::Frame() {
  InterfaceLocks locks;
  // The first frame stamps the keep-alive clock, so the first interval counts from that frame
  // rather than from zero.
  if (!keepAliveTimeSet) {
    lastKeepAliveTime = GetTimestamp();
    keepAliveTimeSet = true;
  }

  // Download progress: on the row of the running job's game, or in the launcher-update box for the launcher's own.
  std::string jobGame;
  DownloadProgress_t progress;
  // An empty jobGame means the launcher's own download. No row matches it, so every row's bar is
  // hidden and the launcher-update box shows the progress instead.
  const bool jobRunning = ActiveDownloadProgress(&jobGame, &progress);
  for (auto& [name, row] : games) {
    if (jobRunning && jobGame == row.name) {
      ShowDownloadProgress(row.statusText.Get(), row.progressBar.Get(), progress);
    } else if (row.progressBar && !row.progressBar->IsHidden()) {
      row.progressBar->Hide();
    }
  }
  if (launcherUpdateBox) {
    if (jobRunning && jobGame.empty()) {
      launcherUpdateBox->Show();
      ShowDownloadProgress(launcherUpdateText.Get(), launcherUpdateProgressBar.Get(), progress);
    } else if (!launcherUpdateBox->IsHidden()) {
      launcherUpdateBox->Hide();
    }
  }

  // The next job, one at a time, and none once the launcher is quitting.
  if (QuitState.load() == 0 && !downloadQueue.empty() && DownloadSlotFree()) {
    // A job is removed only once it has started; when StartDownloadJob fails, it stays at the
    // front and is tried again next frame.
    if (StartDownloadJob(downloadQueue.front())) downloadQueue.pop_front();
  }

  if (SteamAvailable) SteamAPI_RunCallbacks();

  {
    // The dispatch object spans the update of every root and the layout pass.
    RootDispatch dispatch;
    ForEachRootObject([](InterfaceObject* root) { root->Update(); });
    UpdateLayout();
  }

  const std::int64_t now = GetTimestamp();
  // While nobody is signed in, the clock keeps pace with now, so the first keep-alive after
  // signing in waits a full interval. Signed in, it moves only when StartKeepAlive succeeds, so a
  // failed start is retried next frame.
  if (loggedInUserName.empty()) {
    lastKeepAliveTime = now;
  } else if (KeepAliveDue(now, lastKeepAliveTime) && StartKeepAlive()) {
    lastKeepAliveTime = now;
  }
  return true;
}

// ---- Shutdown ------------------------------------------------------------------------------------------------------

void Interface::Stop() {
  InterfaceLocks locks;
  stopping = true;
}

// Also true once a quit has begun, so asynchronous handlers stop when either condition holds.
bool Interface::IsStopping() { return stopping || QuitState.load() != 0; }

std::string Interface::CurrentLanguageCopy() {
  // Returns a copy taken under the interface mutex, so the caller can use the language after the
  // lock is released.
  LOCK interfaceLock(&InterfaceMutex);
  return CurrentLanguage;
}

void Interface::Shutdown() {
  // Stop comes first, so asynchronous handlers that take the locks afterwards see IsStopping and
  // skip their work.
  Stop();
  ShutdownAccount();  // without the locks: it joins threads whose handlers take them
  InterfaceLocks locks;
  ReleaseMembers();
  // Clearing the table releases each row's page, buttons, bar and text.
  games.clear();
  // Moved out first: the trees' destructors must not meet a registry that is being cleared.
  std::vector<RootObjectEntry_t> roots;
  roots.swap(RootObjects);
  std::deque<DeferredRootOperation_t> deferred;
  deferred.swap(DeferredRootOperations);
  std::deque<PendingRelease_t> pending;
  pending.swap(PendingReleases);
  pending.clear();
  deferred.clear();
  roots.clear();
  // The captured-object pointer is cleared, since the trees it could point into were just
  // released.
  CapturedObject = nullptr;
  popupMenuJustOpened = false;
  // A game started because of "--launch_game" reads the block during the process's last minute; it goes at exit.
  if (QuitState.load() != 2 && sessionSharedMemory != nullptr) CloseHandle(std::exchange(sessionSharedMemory, nullptr));
}

void InstallScreenHooks() {
  // Connects the host's initialize, stop and shutdown hooks to Interface; the frame hook is set by
  // Initialize itself.
  InterfaceHooks.initialize = [](Graphics::Device_t* device, Graphics::DeviceContext_t* context, HWND window,
                                 int width, int height, const DirectX::XMMATRIX& projection) {
    return Interface::Initialize(device, context, window, width, height, projection);
  };
  InterfaceHooks.stop = [] { Interface::Stop(); };
  InterfaceHooks.shutdown = [] { Interface::Shutdown(); };
}

// ---- Progress ------------------------------------------------------------------------------------------------------

std::string FormatByteSize(std::uint64_t bytes) {
  // Below 1 KiB the exact count is shown: 1023 gives "1023 B".
  if (bytes < 1024) return std::to_string(bytes) + " B";
  float scaled;
  const char* unit;
  // Each larger unit is a power of 1024, applied as a float factor and printed with one decimal.
  // For example, 1536 * 2^-10 gives "1.5 KB" and 1048576 gives "1.0 MB"; anything from 1 GiB up is
  // shown in GB.
  if (bytes < (std::uint64_t{1} << 20)) {
    scaled = static_cast<float>(bytes) * 0x1p-10f;
    unit = "KB";
  } else if (bytes < (std::uint64_t{1} << 30)) {
    scaled = static_cast<float>(bytes) * 0x1p-20f;
    unit = "MB";
  } else {
    scaled = static_cast<float>(bytes) * 0x1p-30f;
    unit = "GB";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(scaled), unit);
  return text;
}

std::string FormatProgressLine(const DownloadProgress_t& progress) {
  // Example: 1536 bytes of 1048576 at 512 bytes per second, with 3 of 10 files, reads "1.5 KB /
  // 1.0 MB (512 B/s) - 3/10 " followed by the translated word for files.
  return FormatByteSize(progress.bytesDownloaded) + " / " + FormatByteSize(progress.bytesToDownload) + " (" +
         FormatByteSize(progress.speed) + "/s)" + " - " + std::to_string(progress.filesDone) + "/" +
         std::to_string(progress.filesTotal) + " " + Translate("DownloaderFiles");
}

float ProgressFraction(const DownloadProgress_t& progress) {
  // The bar's fraction uses bytesDone and bytesTotal, not the figures in the text line. A zero
  // total gives 0 instead of dividing by zero; 300 of 1200 gives 0.25.
  if (progress.bytesTotal == 0) return 0.0f;
  return static_cast<float>(progress.bytesDone) / static_cast<float>(progress.bytesTotal);
}

void ShowDownloadProgress(InterfaceObject* text, InterfaceObject* bar, const DownloadProgress_t& progress) {
  // Either part may be null and is then skipped; the bar is shown again on each call, since Frame
  // hides it between jobs.
  if (text != nullptr)
    static_cast<InterfaceText*>(text)->SetText(GraphicsDevice, GraphicsContext, Utf8ToUtf32(FormatProgressLine(progress)));
  if (bar != nullptr) {
    static_cast<ProgressBarWithColors*>(bar)->SetProgress(GraphicsContext, ProgressFraction(progress));
    bar->Show();
  }
}

// Due once KeepAliveInterval or more has passed since the last keep-alive, in GetTimestamp units.
bool KeepAliveDue(std::int64_t now, std::int64_t lastKeepAlive) { return now - lastKeepAlive >= KeepAliveInterval; }

// ---- Web pages and the shell ---------------------------------------------------------------------------------------

void ShellOpen(const std::u16string& target, int showCommand) {
  const auto result = reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, u"open", target.c_str(), nullptr, nullptr,
                                                                    showCommand));
  // ShellExecuteW returns a value above 32 on success; 32 or less is an error code, which is
  // logged.
  if (result <= 32) Log("Could not open a page or file (shell result " + std::to_string(result) + ").");
}

std::string WebHostUrl() { return HttpsBaseUrl(GetHostSettings().web); }

// Appends the page path to the web host's HTTPS base and opens it with the default handler.
void OpenWebPage(const std::string& path) { ShellOpen(Utf8ToUtf16(WebHostUrl() + path), SW_SHOWNORMAL); }
