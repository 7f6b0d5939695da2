// The static class Interface: the launcher's interface state and entry points. Its members come from several
// subsystems and are declared here, one section each; this file's section is the toolkit's: the registry of root
// objects, the input entry points the frame thread calls, mouse capture, keyboard focus, the layout and draw entry
// points, and small helpers for the screen builders.
//
// Locks: every entry point takes InterfaceMutex, FocusMutex and RootObjectsMutex in that order (they are recursive,
// so the frame thread, which already holds InterfaceMutex, re-enters freely). SetFocusedTextArea takes FocusMutex
// only; AddRootObject, RemoveRootObject and ReleaseRootObjectLater take RootObjectsMutex only and rely on their
// callers for the others. Render takes RootObjectsMutex; its caller holds InterfaceMutex and RenderMutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/object.h"
#include "platform/directxmath.h"
#include "platform/types.h"

namespace Graphics {
class Device_t;
class DeviceContext_t;
}  // namespace Graphics
class InterfaceTextArea;
struct ButtonStyle_t;  // interface/button.h
struct PopupMenuEntry_t;  // launcher/popup_menu.h
struct Game_t;            // launcher/game.h
struct DownloadJob_t;     // launcher/download_job.h
class Downloader;         // the download engine
class NetworkConnection;   // network/connection.h
class NetworkPacket;       // network/packet.h
struct NetworkPacketInfo_t;
class SSLConnection;       // network/ssl_connection.h
enum class ELoginError : int;  // process/interface_hooks.h
struct GetAuthSessionTicketResponse_t;  // platform/steam_api.h

// Size of the window's client area in pixels.
struct WindowSize_t {
  int width = 1000;
  int height = 500;
};

// One root object. The key stays while a removal requested during a dispatch waits (object is then empty).
struct RootObjectEntry_t {
  InterfaceObject* key = nullptr;
  SharedPointer<InterfaceObject> object;
};

// A root addition or removal requested while a dispatch walked the roots.
struct DeferredRootOperation_t {
  SharedPointer<InterfaceObject> object;
  bool add = false;
};

// A reference whose release waits for the end of the current dispatch.
struct PendingRelease_t {
  SharedPointer<InterfaceObject>* slot = nullptr;
  SharedPointer<InterfaceObject> object;
};

class Interface {
 public:
  Interface() = delete;

  // ==== Toolkit: root objects, input routing, focus, layout and drawing =======================================

  // The window's client size; Initialize sets it.
  static WindowSize_t windowSize;

  // The root objects in the order they were added: every walk (input dispatch, update, layout, draw) goes in this
  // order, so a frame behaves the same on every run. Each entry owns its object; an entry whose object is empty
  // waits for a removal requested during a dispatch and is skipped.
  static std::vector<RootObjectEntry_t> RootObjects;
  // True: root additions and removals act at once. False while a dispatch walks RootObjects.
  static bool RootObjectsDirectMode;
  static std::deque<DeferredRootOperation_t> DeferredRootOperations;
  static std::deque<PendingRelease_t> PendingReleases;

  static InterfaceObject* CapturedObject;     // the object being dragged; read and written under FocusMutex
  static InterfaceTextArea* FocusedTextArea;  // the text area that receives characters; written under FocusMutex
  static bool TextAreaKeysReleased;           // every held key was released once since an area got the focus
  static VECTOR2<int, int> MousePosition;     // of the last button, wheel or valid move event
  static VECTOR2<int, int> LastMousePosition;  // of the last processed move; NoPosition before the first
  static VECTOR4<int, int, int, int> FullWindowRect;  // {0, 0, width, height}; set by Initialize

  // The open popup menu (empty when none) and whether it opened during the current left-button release.
  static SharedPointer<InterfaceObject> popupMenu;
  static bool popupMenuJustOpened;

  // Registry. Requests made during a dispatch take effect, in the order made, when the outermost dispatch ends.
  static void AddRootObject(const SharedPointer<InterfaceObject>& object);     // a second addition is ignored
  static void RemoveRootObject(const SharedPointer<InterfaceObject>& object);  // nothing for a non-root
  // The reference in *slot is released when the outermost dispatch ends (outside a dispatch, at the end of the next
  // one); the slot is emptied then only if it still holds the same object, which gets the hidden notice first.
  static void ReleaseRootObjectLater(SharedPointer<InterfaceObject>* slot);
  static void FlushPendingReleases();
  static void FlushDeferredRootOperations();

  // Capture and focus.
  static void SetCapturedObject(InterfaceObject* object);
  // The area that had the focus loses it first (also when it is the same area).
  static void SetFocusedTextArea(InterfaceTextArea* area);

  // Input entry points (frame thread). pos is in window client pixels.
  static void OnMouseMove(VECTOR2<int, int> pos);  // NoPosition: hover again at the last position
  static bool OnLeftButtonDown(VECTOR2<int, int> pos);  // true when a target was found
  static void OnLeftButtonUp(VECTOR2<int, int> pos);
  static bool OnLeftDoubleClick(VECTOR2<int, int> pos);
  static bool OnRightButtonDown(VECTOR2<int, int> pos);
  static void OnRightButtonUp(VECTOR2<int, int> pos);
  static void OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta);
  // The pointer left the interface (the window lost the foreground): every root ends its hover, press and drag,
  // and the last position is forgotten.
  static void OnMouseLeftWindow();
  static void OnKeyDown(std::uint32_t virtualKey);
  // A change of a bound key combination: mode 0 released, 1 pressed, 2 key up, 3 key down. Acts on paste (action 2,
  // mode 1) into the focused text area.
  static void HandleTextAreaCommand(int key, int action, const void* extra, int mode);

  // Frame: classify every root and run the layout pass; draw every root through the render queue (always true).
  static void UpdateLayout();
  static bool Render(Graphics::DeviceContext_t* context);

  // Closes the open popup menu unless it opened during the current left-button release, which only clears the
  // just-opened flag. The release dispatch calls it after every left-button release.
  static void ClosePopupMenu();

  // {width, height} of a UTF-8 text laid out at the wrap width maxWidth.
  static VECTOR2<unsigned, unsigned> MeasureText(Graphics::Device_t* device, int maxWidth, const std::string& text,
                                                 const FontSize_t& font);

  // The two looks every launcher button is made from (defined with the buttons, interface/button.cpp; the screens
  // fill them in). The short Button constructor takes its look from defaultButtonStyle.
  static ButtonStyle_t defaultButtonStyle;
  static ButtonStyle_t primaryButtonStyle;

  // ==== Further sections: the screens, the account and the game library add their members below ==============

  // ==== Screens (launcher/): start-up, per-frame work and shutdown, sign-in and games screens, title bar, menus ===
  //
  // Initialize builds every object below once, hidden but the background and the title bar; Shutdown releases them.
  // Threads other than the frame thread (news, keep-alive, download and web callbacks) take the three interface
  // locks and then check IsStopping() before they touch any object or the graphics device.

  // Builds every screen on the main thread before the frame thread starts, and installs the frame and input hooks.
  // context, window and projection are not used. Always true.
  static bool Initialize(Graphics::Device_t* device, Graphics::DeviceContext_t* context, HWND window, int width,
                         int height, const DirectX::XMMATRIX& projection);
  // The per-frame work (frame thread, InterfaceMutex held): download progress, the next download job, Steam
  // callbacks, update and layout of the root objects, the keep-alive. Always true.
  static bool Frame();
  // Stops the other threads from touching the interface (Stop), then releases the screens, the game table and the
  // root objects.
  static void Shutdown();
  // Marks the interface as stopping, under the three locks: a thread that holds them finishes first, and every later
  // one finds IsStopping() true. Call it before the graphics device is released.
  static void Stop();
  // Whether the interface is going away (Stop was called, or the launcher is quitting). Caller holds the locks.
  static bool IsStopping();
  static bool stopping;
  // Threads the screens started that may still run (tests wait for them).
  static std::atomic<int> detachedThreads;

  // The current language, read under InterfaceMutex: a thread takes its copy when it starts, since the language menu
  // may change CurrentLanguage meanwhile.
  static std::string CurrentLanguageCopy();

  static SharedPointer<InterfaceObject> background;
  static SharedPointer<InterfaceObject> loginScreen, twoFactorScreen;
  static SharedPointer<InterfaceObject> steamRegisterScreen, changeOfflinePasswordScreen, deleteAccountScreen;
  static SharedPointer<InterfaceObject> usernameField, passwordField, twoFactorCodeField;
  static SharedPointer<InterfaceObject> steamUsernameField, steamPasswordField, steamConfirmPasswordField;
  static SharedPointer<InterfaceObject> newOfflinePasswordField, confirmOfflinePasswordField;
  static SharedPointer<InterfaceObject> acceptPrivacyPolicyCheckbox;
  static SharedPointer<InterfaceObject> gamesScreen, gameList, gamesBar;
  static SharedPointer<InterfaceObject> launcherUpdateBox, launcherUpdateProgressBar, launcherUpdateText;
  static SharedPointer<InterfaceObject> statusText, errorText;
  static SharedPointer<InterfaceObject> importantNewsBox;
  static SharedPointer<InterfaceObject> titleBar, closeButton, minimizeButton, alertButton;
  static SharedPointer<InterfaceObject> loginButton, logoutButton, linkSteamAccountButton;
  static std::string defaultBackgroundPath;
  // The session block for games ("VornakLauncher", 1024 bytes), or null when it could not be made for this process.
  static HANDLE sessionSharedMemory;
  // 100 ns units: the last keep-alive, or the current time while nobody is logged in.
  static std::int64_t lastKeepAliveTime;
  static bool keepAliveTimeSet;
  static SharedPointer<Downloader> activeDownloader;
  static std::deque<DownloadJob_t> downloadQueue;
  static std::map<std::string, Game_t> games;

  // The title bar (Initialize calls it under the three locks).
  static void InitializeMenu();
  // The launcher menu of the options button: closes it when it is open, else opens it beside anchor.
  static void ToggleLauncherMenu(const VECTOR4<int, int, int, int>& anchor);
  // Opens a menu of 30-px rows beside anchor ({left, top, right, bottom} window pixels), replacing an open one.
  static void ShowPopupMenu(const std::vector<PopupMenuEntry_t>& entries, const VECTOR4<int, int, int, int>& anchor,
                            const std::u16string& name, unsigned width);
  // The name given to the last ShowPopupMenu ("LauncherMenu", "GameMenu"); kept after the menu closes.
  static std::u16string popupMenuName;
  // Leaves the login screen for the games screen without signing in.
  static void ContinueWithoutLogin();

  // Global alerts (launcher/alerts.cpp). The second start-up stage, once the launcher needs no self-update (on a
  // download thread): the sign-in with the stored token, then the alert file from the news host.
  static void Initialize1();
  // The alert file's download ended: its alerts go into importantNewsBox, the alert button shows, and the box opens
  // when an alert was not closed before. Takes the three locks; a broken file is logged and changes nothing.
  static void OnAlertsDownloaded(bool ok);

  // ==== Account: the members the screens use; the sign-in operations are built with the account ===============
  static std::string loggedInUserName;  // non-empty while a session is established
  static void LoginWithPassword();       // Login button, Enter in the user name or password field
  static void LoginWithTwoFactorCode();  // two-factor Login button, Enter in the code field
  static void StartWebsiteLogin(const std::u16string& url);  // browser sign-in on that page
  static void StartSteamAuthentication(int mode);  // 0 sign in, 1 offline password, 2 delete the account
  static void RegisterSteamAccount();
  static void ChangeOfflinePassword();
  static void DeleteSteamAccount();
  static void Logout();
  // Starts the keep-alive request on a thread of its own; false when none was started.
  static bool StartKeepAlive();

  // The sign-in paths, the session and its keep-alive (launcher/session.cpp, sign_in.cpp, browser_login.cpp,
  // steam_login.cpp, account_web.cpp). Session state is read and written under the three interface locks.
  enum class EConnectionError : int { None = 0, ConnectFailed = 1, Timeout = 2 };
  using ELoginError = ::ELoginError;
  // Makes the one packet of a request on the request thread (empty: nothing is sent).
  using NetworkPacketFactory = std::function<SharedPointer<NetworkPacket>(const SharedPointer<NetworkConnection>&)>;
  // The outcome of a request, at most once, on the request thread; the record holds the answers (None only).
  using ConnectionResultCallback = std::function<void(EConnectionError, NetworkPacketInfo_t*)>;

  static SharedPointer<SSLConnection> loginServerConnection;  // guarded by LoginServerMutex
  static std::string loginUserName;  // of the password login under way; empty: the name comes from data/login.dat
  static std::uint8_t passwordHash[64];         // SHA-512 of the password typed for the login under way
  static std::uint8_t offlinePasswordHash[64];  // handed to games, kept in data/login.dat
  static std::uint8_t sessionID[64];
  static std::uint8_t sessionToken[64];
  static bool steamLinked;
  static std::function<void(ELoginError)> loginErrorCallback;  // called once by OnLoginError, then cleared
  static std::function<void()> loginSuccessCallback;           // called once by OnTokenSessionID, then cleared
  static std::set<unsigned> ownedGames;  // product ids of the signed-in account; cleared when the session ends

  // One login-server exchange on a detached thread of its own (each callback may be empty). False when no thread
  // could be started (nothing was called then).
  static bool LoginServerRequest(NetworkPacketFactory factory, ConnectionResultCallback onResult,
                                 std::function<void()> onConnected);
  // What received packets report (receiver thread; each takes the three interface locks).
  static void OnTokenSessionID(const std::uint8_t (&sessionId)[64], const std::uint8_t (&token)[64],
                               bool steamLinkedFlag, bool keepLoginFile, std::uint64_t accountValue);
  static void OnLoginError(ELoginError code);
  static void ShowLogin2FA(bool wrongCode);
  static void OnSessionEnded();
  // Signs in with the token of data/login.dat; without a usable file the login screen (and Steam) takes over.
  // Takes the three interface locks; callable from any thread.
  static void LoginWithToken(bool showFailure);
  // Stores a login (name, SHA-512 of the offline password or random bytes, the token given as lower-case hex),
  // then LoginWithToken(true). Caller holds the three interface locks.
  static void SaveLogin(const std::string& userName, const std::string& offlinePassword, const std::string& tokenHex);
  static void ShowAuthenticating();
  static void HideGamePages();
  // The browser's sign-in callback arrived (a thread of its own; takes the three interface locks).
  static void CompleteWebsiteLogin(HWND window, const std::string& userName, const std::string& token);
  static std::atomic<bool> websiteLoginServerRunning;
  // Steam: the ticket waiting for Steam's answer and what it is for (0 sign in, 1 offline password, 2 delete),
  // under SteamTicketMutex; the web session of the last ticket answer.
  static std::vector<std::uint8_t> pendingSteamTicket;
  static int steamTicketMode;
  static std::string steamSessionID;
  struct SteamAuthResponseHandler {
    // Callback 163, on the frame thread inside SteamAPI_RunCallbacks.
    static void OnGetAuthSessionTicket(GetAuthSessionTicketResponse_t* response);
  };
  // The ticket of that serial number is still pending after Steam's time: it is dropped and the sign-in fails.
  static void SteamAuthenticationTimeout(std::vector<std::uint8_t> ticket, std::uint64_t serial);
  // Ends what the account runs beside the interface: the login-server connection, the browser sign-in's server,
  // the Steam time-out. Called by Shutdown after Stop, without the interface locks.
  static void ShutdownAccount();

  // ==== Game library: the members the screens use =================================================================
  static std::string mirrorBaseUrl;    // base of game and launcher files
  static std::string downloadHostUrl;  // the download host's base URL (version files, mirror file)
  static void InitializeMainScreen();
  static void AddGame(const std::vector<unsigned>& productIds, const std::string& name, const std::string& title,
                      const std::string& serverPath, const std::string& versionFile, const std::u16string& exe,
                      const std::string& image, const std::u16string& debugBatch,
                      const std::u16string& debugOutput, const std::u16string& screenshotsFolder,
                      const std::string& newsPlace, const std::set<std::string>& selectors);
  // The row of that name; a default row is inserted when there is none.
  static Game_t& GetGame(const std::string& name);
  static void SelectGame(const std::string& name);
  static void StartNewsThread(Game_t& row);
  static void LaunchIfRequested(Game_t& row);
  static void RequestOwnedGames();
  static void ShowGameMenu(const VECTOR4<int, int, int, int>& anchor);
  static void OnMirrorFileDownloaded(bool ok, const std::string& path);

  // Ownership, version checks, download jobs, game start, the launcher's own update (launcher/ownership.cpp,
  // download_jobs.cpp, game_start.cpp, game_menu.cpp, version_check.cpp, self_update.cpp). Each takes the three
  // interface locks itself unless it says its caller holds them.
  // The two base URLs a mirror file may choose: the content-delivery host's, then the download host's.
  static std::string knownMirrors[2];
  // One product id of the owned-games answer (receiver thread).
  static void AddOwnedGame(unsigned productId);
  // The owned-games answer is complete (true), or the request failed (false): every row's version check starts.
  static void OnOwnedGamesLoaded(bool ok);
  // The launcher's version file was downloaded into path (or not): either its update is queued, or Initialize1.
  static void OnLauncherVersionDownloaded(bool ok, const std::string& path);
  // The end of a game's download job and of the launcher's own (on the thread that ends the job).
  static void GameDownloaderCallbackFunction(Downloader* downloader, const std::string& text,
                                             const std::string& gameName, void* kind);
  static void LauncherDownloaderCallbackFunction(Downloader* downloader, const std::string& text,
                                                 const std::string& gameName, void* kind);
};

// Colours as RGBA floats in 0..1 from byte values.
VECTOR4<float, float, float, float> ColorGray(std::uint8_t g);
VECTOR4<float, float, float, float> ColorRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
