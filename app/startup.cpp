#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "download/signature.h"
#include "foundation/locks.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "graphics/direct3d.h"
#include "interface/hooks.h"
#include "interface/render.h"
#include "network/ca_file.h"
#include "platform/kernel.h"
#include "platform/steam_api.h"
#include "platform/window.h"
#include "platform/winsock.h"
#include "process/certificates.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/interface_hooks.h"
#include "process/keyboard.h"
#include "process/message_loop.h"
#include "process/settings.h"
#include "process/translations.h"
#include "process/version.h"
#include "process/window.h"

namespace {

constexpr const char* VersionFilePath = "version.dat";

// The leading decimal digits as a number, 0 when there are none; too large a number gives the largest one, as
// strtoul does.
std::uint32_t LeadingDecimal(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), UINT32_MAX);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

CommandLine_t ReadCommandLine(int argc, char** argv) {
  CommandLine_t options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i] != nullptr ? argv[i] : "";
    const bool takesValue = word == "--user" || word == "--password" || word == "--launch_game" ||
                            word == "--appid" || word == "--lang";
    if (takesValue) {
      if (i + 1 >= argc) break;  // a value word at the very end changes nothing
      const std::string value = argv[++i] != nullptr ? argv[i] : "";
      if (word == "--launch_game") {
        options.launchGameId = Utf8ToUtf16(value);
      } else if (word == "--appid") {
        options.appId = LeadingDecimal(value);
      } else if (word == "--lang" && LanguageTable.count(value) != 0) {
        options.language = value;
        options.languageGiven = true;
      }
    } else if (word == "--output_version") {
      options.outputVersion = true;
    } else if (word == "--debug") {
      options.debug = true;
    } else if (word == "--disable_signature_check") {
      options.disableSignatureCheck = true;
    }
  }
  return options;
}

int OutputVersion() {
  const std::uint32_t version = LauncherVersionNumber();
  std::printf("%u\n", static_cast<unsigned>(version));
  std::fflush(stdout);
  const std::uint32_t error = WriteVersionFile(VersionFilePath, version);
  if (error != 0) {
    std::fprintf(stderr, "Could not write %s (error %u).\n", VersionFilePath, static_cast<unsigned>(error));
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

std::optional<int> PrepareStartUp(int argc, char** argv) {
  FillLanguageTable();
  SignatureCheckDisabled = false;

  const CommandLine_t options = ReadCommandLine(argc, argv);
  LaunchGameId = options.launchGameId;
  AppId = options.appId;
  DebugLogEnabled = options.debug;
  SignatureCheckDisabled = options.disableSignatureCheck;

  if (options.outputVersion) return OutputVersion();

  // An existing folder, or any other failure, is not reported: what needs them finds out for itself.
  CreateDirectoryA("data", nullptr);
  CreateDirectoryA("data/cache", nullptr);
  WriteCACertificateBundle();
  SteamAvailable = SteamAPI_Init();
  const std::string language =
      ChooseLanguage(options.language, options.languageGiven, SystemLanguageSources(SteamAvailable));

  QuitState = 0;
  RegisterDefaultKeyBindings();
  CurrentLanguage = language;
  WindowWidth = 1000;
  WindowHeight = 500;
  StayLoggedIn = true;
  // A valid language in the settings file replaces the one chosen above.
  LoadSettings();
  return std::nullopt;
}

bool StartUp(int argc, char** argv) {
  if (const std::optional<int> exitCode = PrepareStartUp(argc, argv)) {
    std::fflush(nullptr);
    std::exit(*exitCode);
  }
  if (!CreateMainWindow(WindowWidth, WindowHeight)) {
    // Nothing could be drawn nor closed by the user: a message loop would wait for ever.
    MessageBoxW(nullptr, u"Could not create the window.", u"Error", MB_OK);
    return false;
  }
  if (!InitializeSubsystems(WindowWidth, WindowHeight)) return false;

#ifdef VORNAK_TEST_SEAMS
  InstallCloseTestSeam();
#endif
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  FrameThreadHandle = CreateThread(nullptr, 0, FrameThread, nullptr, 0, nullptr);
  if (FrameThreadHandle == nullptr) {
    // Without it nothing is drawn and nothing ends the message loop.
    Log("Could not start the frame thread.");
    return false;
  }
  return true;
}

bool InitializeSubsystems(int width, int height) {
  Log("Initializing network...");
  WSADATA socketData{};
  WSAStartup(MAKEWORD(2, 2), &socketData);
  RefreshCACertificateFile();
  Log("Done.");

  Log("Initializing language...");
  LoadLanguage();
  Log("Done.");

  Log("Initializing sound...");
  Log("Done.");

  Log("Initializing input...");
  RegisterRawKeyboard();  // a keyboard that cannot be registered leaves the mouse usable
  Log("Done.");

  Log("Initializing Direct3D...");
  if (!InitializeDirect3D(VECTOR2<int, int>(width, height), MainWindow)) {
    MessageBoxW(MainWindow, u"Could not initialize DirectX 11.", u"Error", MB_OK);
    return false;
  }
  Log("Done.");

  Log("Initializing Direct2D...");
  Log("Done.");
  Log("Initializing D2DText...");
  Log("Done.");
  Log("Initializing Texture2D...");
  Log("Done.");

  Log("Initializing interface shaders...");
  if (!InitializeInterfaceRenderer(ProjectionMatrix)) {
    MessageBoxW(MainWindow, u"Could not initialize the GUI shader.", u"Error", MB_OK);
    return false;
  }
  Log("Done.");

  Log("Initializing interface...");
  // Without the shared index buffer no quad could be drawn: the window would stay empty without a word.
  bool interfaceReady = StartFrameTimer() && CreateQuadIndexBuffer();
  if (interfaceReady) {
    InstallInterfaceHooks();
    if (InterfaceHooks.initialize != nullptr)
      interfaceReady =
          InterfaceHooks.initialize(GraphicsDevice, GraphicsContext, MainWindow, width, height, ProjectionMatrix);
  }
  if (!interfaceReady) {
    MessageBoxW(MainWindow, u"Could not initialize the GUI.", u"Error", MB_OK);
    return false;
  }
  Log("Done.");
  return true;
}

void ReleaseAtShutdown() {
  FreeFrameTimer();
  // No other thread may reach the device once it is released. The screens go while the device still exists:
  // their textures, views and buffers are released through it, and would otherwise be left behind.
  if (InterfaceHooks.stop != nullptr) InterfaceHooks.stop();
  if (InterfaceHooks.shutdown != nullptr) InterfaceHooks.shutdown();

  ReleaseDirect3D();

  WSACleanup();
  ReleaseMainWindowClass();
  SaveSettings();
}

DWORD ShutdownWaitMs(std::uint8_t quitState) { return quitState == 2 ? LaunchGameLingerMs : 0; }

void Shutdown() {
  ReleaseAtShutdown();
  if (const DWORD wait = ShutdownWaitMs(QuitState.load()); wait != 0) Sleep(wait);
}

int WinMain(int argc, char** argv) {
  const bool started = StartUp(argc, argv);
  if (started) MessageLoop();
  Shutdown();
  return started ? 0 : 1;
}

// ---- Test seam -----------------------------------------------------------------------------------------------------

#ifdef VORNAK_TEST_SEAMS
namespace {

struct CloseTestSeam_t {
  std::string closeFile;
  std::string screenshotPath;
  void (*wrappedFrame)() = nullptr;
  std::int64_t lastCounter = 0;  // FrameTimer's counter when the previous frame began
  bool counterSeen = false;
  int presentedFrames = 0;
  std::int64_t firstPresentedCounter = 0;
  std::int64_t lastPresentedCounter = 0;
  bool closeRequested = false;
};

// Frame thread only, once installed.
CloseTestSeam_t* CloseTestSeam = nullptr;

constexpr int MinimumFramesBeforeClose = 3;

void CloseTestSeamFrame() {
  CloseTestSeam_t& seam = *CloseTestSeam;
  // RunFrame moves the timer's counter on only after a frame was presented.
  const std::int64_t counter = FrameTimer != nullptr ? FrameTimer->lastCounter : 0;
  if (seam.counterSeen && counter != seam.lastCounter) {
    if (seam.presentedFrames++ == 0) seam.firstPresentedCounter = counter;
    seam.lastPresentedCounter = counter;
  }
  seam.lastCounter = counter;
  seam.counterSeen = true;

  // The close waits for a few presented frames, so that a slow machine still shows the pacing it is asked about.
  if (!seam.closeRequested && seam.presentedFrames >= MinimumFramesBeforeClose &&
      GetFileAttributesW(Utf8ToUtf16(seam.closeFile).c_str()) != INVALID_FILE_ATTRIBUTES) {
    seam.closeRequested = true;
    const double ticksPerMs = FrameTimer != nullptr ? FrameTimer->ticksPerMs : 0;
    const long long milliseconds =
        ticksPerMs > 0 ? static_cast<long long>((seam.lastPresentedCounter - seam.firstPresentedCounter) / ticksPerMs)
                       : 0;
    std::fprintf(stderr, "test seam: %d frames in %lld ms\n", seam.presentedFrames, milliseconds);
    std::fflush(stderr);
    if (!seam.screenshotPath.empty()) {
      LOCK renderLock(&RenderMutex);
      if (!SaveScreenshot(GraphicsSwapChain, seam.screenshotPath))
        std::fprintf(stderr, "test seam: no screenshot\n");
    }
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  }
  if (seam.wrappedFrame != nullptr) seam.wrappedFrame();
}

}  // namespace

void InstallCloseTestSeam() {
  const char* closeFile = std::getenv("VORNAK_TEST_CLOSE_FILE");
  if (closeFile == nullptr || *closeFile == 0 || CloseTestSeam != nullptr) return;
  CloseTestSeam = new CloseTestSeam_t();
  CloseTestSeam->closeFile = closeFile;
  if (const char* screenshot = std::getenv("VORNAK_TEST_SCREENSHOT")) CloseTestSeam->screenshotPath = screenshot;
  CloseTestSeam->wrappedFrame = InterfaceHooks.frame;
  InterfaceHooks.frame = CloseTestSeamFrame;
}
#endif
