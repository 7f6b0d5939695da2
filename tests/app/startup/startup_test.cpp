// Start-up in the test process: the command line, the steps before the window with the language choice in their
// order, the logged subsystem steps with their failure boxes, and shutdown in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/render.h"
#include "platform/winsock.h"
#include "process/settings.h"
#include "process/version.h"
#include "startup_fixture.h"

namespace {

using namespace startup_test;
namespace testing_window = platform::window::testing;

// ---- Command line -------------------------------------------------------------------------------------------------

struct CommandLineCase {
  // Passed to SCOPED_TRACE, so a failed expectation names the row it came from.
  const char* name;
  std::vector<std::string> words;
  CommandLine_t expected;
};

// Starts from a default CommandLine_t and lets the captureless lambda set only the fields the case
// changes, so every other field is still compared at its default.
CommandLine_t Expect(void (*change)(CommandLine_t&)) {
  CommandLine_t options;
  change(options);
  return options;
}

// Each row is parsed separately, and a row that leaves its expected value as {} expects every
// field at its default. Worked examples: "480abc" keeps its leading digits, so it gives 480. In
// the "last appid wins" row, "abc" overrides the earlier 5 and returns the id to its default. In
// the "user and password" row, "--user" takes "--debug" as its value and "--password" takes
// "--output_version", so neither flag is set.
TEST(CommandLine, EveryWordValueAndOrder) {
  // Whether a "--lang" value counts as known is decided against LanguageTable, so the table must
  // hold "de" and "en" before ReadCommandLine runs.
  FillLanguageTable();
  const std::vector<CommandLineCase> cases = {
      {"nothing", {}, {}},
      {"debug", {"--debug"}, Expect([](CommandLine_t& o) { o.debug = true; })},
      {"signature check off", {"--disable_signature_check"},
       Expect([](CommandLine_t& o) { o.disableSignatureCheck = true; })},
      {"output version among other words", {"--debug", "--output_version", "--shortcut"},
       Expect([](CommandLine_t& o) { o.outputVersion = o.debug = true; })},
      {"user and password values are dropped", {"--user", "--debug", "--password", "--output_version"}, {}},
      {"launch game", {"--launch_game", "Gravelon"},
       Expect([](CommandLine_t& o) { o.launchGameId = u"Gravelon"; })},
      {"launch game in UTF-16", {"--launch_game", "Gr\xC3\xA4velon \xE6\xB8\xB8\xE6\x88\x8F"},
       Expect([](CommandLine_t& o) { o.launchGameId = u"Gr\u00E4velon \u6E38\u620F"; })},
      {"a value that looks like an option", {"--launch_game", "--debug"},
       Expect([](CommandLine_t& o) { o.launchGameId = u"--debug"; })},
      {"appid", {"--appid", "480"}, Expect([](CommandLine_t& o) { o.appId = 480; })},
      {"appid with trailing letters", {"--appid", "480abc"}, Expect([](CommandLine_t& o) { o.appId = 480; })},
      {"appid without digits", {"--appid", "abc"}, {}},
      {"appid with a sign", {"--appid", "-1"}, {}},
      {"appid too large", {"--appid", "99999999999"}, Expect([](CommandLine_t& o) { o.appId = 4294967295u; })},
      {"last appid wins", {"--appid", "5", "--appid", "abc"}, {}},
      {"last launch game wins", {"--launch_game", "a", "--launch_game", "b"},
       Expect([](CommandLine_t& o) { o.launchGameId = u"b"; })},
      {"known language", {"--lang", "de"}, Expect([](CommandLine_t& o) { o.language = "de", o.languageGiven = true; })},
      {"unknown language ignored", {"--lang", "xx"}, {}},
      {"language compared exactly", {"--lang", "DE"}, {}},
      {"a later unknown language leaves the known one", {"--lang", "de", "--lang", "xx"},
       Expect([](CommandLine_t& o) { o.language = "de", o.languageGiven = true; })},
      {"the last known language wins", {"--lang", "de", "--lang", "en"},
       Expect([](CommandLine_t& o) { o.language = "en", o.languageGiven = true; })},
      {"--lang takes --debug as its value", {"--lang", "--debug"}, {}},
      {"unknown and differently cased words ignored", {"--shortcut", "--DEBUG", "debug", "-debug", ""}, {}},
      {"a value word at the end changes nothing", {"--debug", "--appid"},
       Expect([](CommandLine_t& o) { o.debug = true; })},
      {"--lang at the end", {"--lang"}, {}},
      {"--launch_game at the end", {"--appid", "7", "--launch_game"}, Expect([](CommandLine_t& o) { o.appId = 7; })},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arguments arguments(c.words);
    const CommandLine_t got = ReadCommandLine(arguments.argc(), arguments.argv());
    // Each field is compared on its own, so a failure names the field as well as the case.
    EXPECT_EQ(got.outputVersion, c.expected.outputVersion);
    EXPECT_EQ(got.debug, c.expected.debug);
    EXPECT_EQ(got.disableSignatureCheck, c.expected.disableSignatureCheck);
    EXPECT_EQ(got.appId, c.expected.appId);
    EXPECT_EQ(got.launchGameId, c.expected.launchGameId);
    EXPECT_EQ(got.language, c.expected.language);
    EXPECT_EQ(got.languageGiven, c.expected.languageGiven);
  }
}

// The packed number must match the one the version file yields. Component index 4 answers 35, and
// index 5 answers null, which marks it as past the last component.
TEST(LauncherVersion, PacksToTheNumberOfTheVersionFile) {
  EXPECT_EQ(LauncherVersionNumber(), 786467u);
  ASSERT_NE(GetLauncherVersionComponent(4), nullptr);
  EXPECT_EQ(*GetLauncherVersionComponent(4), 35u);
  EXPECT_EQ(GetLauncherVersionComponent(5), nullptr);
}

// ---- The steps before the window ----------------------------------------------------------------------------------

TEST_F(StartUpTest, PrepareAppliesTheCommandLineAndMakesFoldersBundleBindingsAndSettings) {
  // A settings file with "de" exists before preparation, so the test can see that it is read after
  // the defaults are set.
  WriteSettings("de");
  // Preset to 1 to show that PrepareStartUp puts QuitState back to 0, as checked below.
  QuitState = 1;
  // "--shortcut" is an unknown word and must change nothing.
  Arguments arguments({"--appid", "480", "--launch_game", "Gravelon", "--disable_signature_check", "--shortcut"});
  // An empty optional means start-up goes on; a value would be the process's exit code.
  EXPECT_FALSE(PrepareStartUp(arguments.argc(), arguments.argv()).has_value());
  EXPECT_EQ(AppId, 480u);
  EXPECT_EQ(LaunchGameId, u"Gravelon");
  EXPECT_TRUE(SignatureCheckDisabled);
  EXPECT_FALSE(DebugLogEnabled.load());
  EXPECT_FALSE(SteamAvailable);
  EXPECT_EQ(QuitState.load(), 0);
  // With no saved size involved, the window takes its 1000 by 500 default.
  EXPECT_EQ(WindowWidth, 1000);
  EXPECT_EQ(WindowHeight, 500);
  EXPECT_EQ(LanguageTable.size(), 2u);
  EXPECT_EQ(LanguageTable.at("de").englishName, "German");
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "data" / "cache"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "ca-bundle.crt"));
  // The settings file was read after the defaults were set.
  EXPECT_EQ(CurrentLanguage, "de");
  EXPECT_FALSE(StayLoggedIn);
  // The default bindings are installed: Escape with no modifier, and 'V' with right Control, which
  // maps to Paste.
  EXPECT_EQ(LookupKeyBinding({VK_ESCAPE, {0, 0}}), KeyAction::Escape);
  EXPECT_EQ(LookupKeyBinding({'V', {VK_RCONTROL, 0}}), KeyAction::Paste);
  // Nothing before the window writes the settings file.
  EXPECT_NE(ReadAll(folder_ / "data" / "settings.xml").find("StayLoggedIn>false"), std::string::npos);
}

// One row sets up the settings file, the Steam client, LANGUAGE and the words, then names the
// language chosen and the debug lines logged.
struct LanguageCase {
  const char* name;
  const char* settingsLanguage;  // null: no settings file (a first run)
  std::vector<std::string> words;
  bool steam;
  const char* steamGameLanguage;  // null: the API answers null
  const char* steamUILanguage;
  const char* preferredLanguages;  // LANGUAGE; null: unset (the system then reports en-US)
  std::string expected;
  std::vector<std::string> log;  // what the choice logged, in order
};

// The rows show this order. A known "--lang" skips Steam and the system entirely, and its log
// stays empty. Otherwise Steam is asked, and the system's LANGUAGE list is consulted only when
// Steam gives no known language. A valid settings language then overrides the result, while an
// invalid one ("xx") leaves it. With nothing known at all, the choice stays "en".
TEST_F(StartUpTest, LanguageChoiceFollowsTheStartUpOrder) {
  const std::vector<LanguageCase> cases = {
      {"--lang de on a first run asks neither Steam nor the system", nullptr, {"--lang", "de"}, true, "english",
       "english", "en_US", "de", {}},
      {"the settings file wins over --lang", "en", {"--lang", "de"}, false, nullptr, nullptr, "de_DE", "en", {}},
      {"the settings file wins over Steam and the system", "de", {}, true, "english", "english", "en_US", "de",
       {"Language: English"}},
      {"an invalid settings language leaves the chosen one", "xx", {"--lang", "de"}, false, nullptr, nullptr, nullptr,
       "de", {}},
      {"--lang xx is ignored and the system asked", nullptr, {"--lang", "xx"}, false, nullptr, nullptr, "fr_FR:de_DE",
       "de", {"Language: fr-FR", "Language: de-DE"}},
      {"--lang followed by --debug", nullptr, {"--lang", "--debug"}, false, nullptr, nullptr, "de_DE", "de", {}},
      {"Steam's german becomes German", nullptr, {}, true, "german", "english", "en_US", "de", {"Language: German"}},
      {"Steam's client language when the game language is empty", nullptr, {}, true, "", "german", "en_US", "de",
       {"GetCurrentGameLanguage() returned empty string.", "Language: German"}},
      {"a null game language counts as empty", nullptr, {}, true, nullptr, "german", "en_US", "de",
       {"GetCurrentGameLanguage() returned empty string.", "Language: German"}},
      {"Steam without a match hands over to the system", nullptr, {}, true, "french", "french", "fr_FR:de_DE", "de",
       {"Language: French", "Language: fr-FR", "Language: de-DE"}},
      {"a list without a known language leaves English", nullptr, {}, false, nullptr, nullptr, "fr_FR:pt_BR", "en",
       {"Language: fr-FR", "Language: pt-BR"}},
      {"no system language set", nullptr, {}, false, nullptr, nullptr, nullptr, "en", {"Language: en-US"}},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts like a fresh launch. Without removing "data", an earlier row's settings file
    // would be read.
    ResetLauncherState();
    std::filesystem::remove_all(folder_ / "data");
    if (c.settingsLanguage != nullptr) WriteSettings(c.settingsLanguage);
    if (c.steam) {
      ScriptedSteamClient_t client;
      // A null in the row becomes nullopt, and the "null game language" row shows this is logged
      // and handled like an empty game language.
      client.gameLanguage = c.steamGameLanguage ? std::optional<std::string>(c.steamGameLanguage) : std::nullopt;
      client.uiLanguage = c.steamUILanguage ? std::optional<std::string>(c.steamUILanguage) : std::nullopt;
      SetScriptedSteamClient(client);
    } else {
      RemoveScriptedSteamClient();
    }
    if (c.preferredLanguages != nullptr) {
      // LANGUAGE holds a colon-separated list that is tried in order. For "fr_FR:de_DE", both
      // entries are logged as fr-FR and de-DE, and the first known one gives "de". The final 1
      // overwrites a value left by an earlier row.
      setenv("LANGUAGE", c.preferredLanguages, 1);
    } else {
      unsetenv("LANGUAGE");
    }
    // The log is on for the choice's lines, unless the case is about a word that "--lang" swallows.
    std::vector<std::string> words = c.words;
    // When the words end in "--debug", that word is the value taken by "--lang". Appending another
    // "--debug" would turn the log on and defeat the row, so such rows expect the log to stay off
    // and empty instead.
    const bool swallowsDebug = !words.empty() && words.back() == "--debug";
    if (!swallowsDebug) words.push_back("--debug");
    Arguments arguments(words);
    // The choice's debug lines go to stdout, so stdout is captured and split into lines for
    // comparison.
    testing::internal::CaptureStdout();
    const std::optional<int> exitCode = PrepareStartUp(arguments.argc(), arguments.argv());
    const std::vector<std::string> logged = Lines(testing::internal::GetCapturedStdout());
    EXPECT_FALSE(exitCode.has_value());
    // SteamAvailable must follow whether a scripted client was installed for the row.
    EXPECT_EQ(SteamAvailable, c.steam);
    EXPECT_EQ(CurrentLanguage, c.expected);
    if (swallowsDebug) {
      EXPECT_FALSE(DebugLogEnabled.load());
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(logged, c.log);
    }
  }
}

// ---- The subsystems -------------------------------------------------------------------------------------------------

const std::vector<std::string> kStartUpLog = {
    "Initializing network...", "Done.", "Initializing language...", "Done.", "Initializing sound...", "Done.",
    "Initializing input...", "Done.", "Initializing Direct3D...", "Done.", "Initializing Direct2D...", "Done.",
    "Initializing D2DText...", "Done.", "Initializing Texture2D...", "Done.", "Initializing interface shaders...",
    "Done.", "Initializing interface...", "Done."};

// What the screens' start-up hook received.
struct InitializeCall {
  // Number of times the hook ran. The flags below record state at the moment of the call, which
  // shows what start-up had finished before the screens were started.
  int calls = 0;
  Graphics::Device_t* device = nullptr;
  Graphics::DeviceContext_t* context = nullptr;
  HWND window = nullptr;
  int width = 0;
  int height = 0;
  DirectX::XMMATRIX projection{};
  bool timerRunning = false;
  bool indexBuffer = false;
  bool toolkitHooked = false;
  // What the hook returns; false makes the interface step fail, as the "screens" failure row uses.
  bool answer = true;
};
// The hook lambda captures nothing, so it reports through this global.
InitializeCall gInitialize;

// Resets the record each time, so calls counts only the next initialization.
void InstallInitializeRecorder(bool answer) {
  gInitialize = InitializeCall{};
  gInitialize.answer = answer;
  InterfaceHooks.initialize = [](Graphics::Device_t* device, Graphics::DeviceContext_t* context, HWND window,
                                 int width, int height, const DirectX::XMMATRIX& projection) {
    ++gInitialize.calls;
    gInitialize.device = device;
    gInitialize.context = context;
    gInitialize.window = window;
    gInitialize.width = width;
    gInitialize.height = height;
    gInitialize.projection = projection;
    // The timer counts as running only if it exists and has a positive tick rate.
    gInitialize.timerRunning = FrameTimer != nullptr && FrameTimer->ticksPerMs > 0;
    gInitialize.indexBuffer = QuadIndexBuffer != nullptr;
    gInitialize.toolkitHooked = InterfaceHooks.render != nullptr && InterfaceHooks.updateLayout != nullptr;
    return gInitialize.answer;
  };
}

// Probes Winsock: creating a socket fails with WSANOTINITIALISED only when no WSAStartup is in
// effect, so any other failure still counts as started.
bool SocketsStarted() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return WSAGetLastError() != WSANOTINITIALISED;
  closesocket(s);
  return true;
}

class SubsystemsTest : public StartUpTest {
 protected:
  void SetUp() override {
    StartUpTest::SetUp();
    FillLanguageTable();
    // With the debug log on, every step prints its lines, which can then be compared with
    // kStartUpLog.
    DebugLogEnabled = true;
    // The failure boxes are owned by MainWindow, so the window must exist before the subsystems
    // start.
    ASSERT_TRUE(CreateMainWindow(1000, 500));
  }
  void TearDown() override {
    while (SocketsStarted()) WSACleanup();
    StartUpTest::TearDown();
  }

  // InitializeSubsystems with its log.
  bool Initialize(std::vector<std::string>* log) {
    testing::internal::CaptureStdout();
    const bool ok = InitializeSubsystems(1000, 500);
    *log = Lines(testing::internal::GetCapturedStdout());
    return ok;
  }
};

TEST_F(SubsystemsTest, EveryStepLogsAndRunsInOrderAndTheScreensGetTheDevice) {
  // Without the shaders beside the program, the interface-shaders step fails, as the "shaders
  // missing" row shows.
  CopyShaders();
  std::filesystem::create_directories(folder_ / "lang" / "en");
  // An English strings file lets the language step load something that Translate can be checked
  // against.
  std::ofstream(folder_ / "lang" / "en" / "strings.xml") << "<root><s k=\"Hello\">Hello there</s></root>\n";
  InstallInitializeRecorder(true);
  std::vector<std::string> log;
  ASSERT_TRUE(Initialize(&log));
  EXPECT_EQ(log, kStartUpLog);
  EXPECT_TRUE(SocketsStarted());
  EXPECT_EQ(Translate("Hello"), "Hello there");
  ASSERT_NE(GraphicsDevice, nullptr);
  EXPECT_EQ(ScreenSize.x, 1000);
  EXPECT_EQ(ScreenSize.y, 500);
  EXPECT_NE(InterfaceVertexShader, nullptr);
  EXPECT_NE(ColorPixelShader, nullptr);
  ASSERT_EQ(gInitialize.calls, 1);
  EXPECT_EQ(gInitialize.device, GraphicsDevice);
  EXPECT_EQ(gInitialize.context, GraphicsContext);
  EXPECT_EQ(gInitialize.window, MainWindow);
  EXPECT_EQ(gInitialize.width, 1000);
  EXPECT_EQ(gInitialize.height, 500);
  // Compared byte for byte, so the hook must have received exactly the value of ProjectionMatrix.
  EXPECT_EQ(std::memcmp(&gInitialize.projection, &ProjectionMatrix, sizeof(ProjectionMatrix)), 0);
  // The timer, the index buffer and the toolkit's entry points come before the screens.
  EXPECT_TRUE(gInitialize.timerRunning);
  EXPECT_TRUE(gInitialize.indexBuffer);
  EXPECT_TRUE(gInitialize.toolkitHooked);
  // A successful start-up shows no box.
  EXPECT_TRUE(testing_window::ShownMessageBoxes().empty());
}

// No initialize recorder is installed here; the interface step still logs "Done." and sets up the
// render entry point and the timer.
TEST_F(SubsystemsTest, WithoutScreensTheInterfaceStepStillSucceeds) {
  CopyShaders();
  std::vector<std::string> log;
  ASSERT_TRUE(Initialize(&log));
  EXPECT_EQ(log, kStartUpLog);
  EXPECT_NE(InterfaceHooks.render, nullptr);
  EXPECT_NE(FrameTimer, nullptr);
}

struct FailureCase {
  const char* name;
  bool shaders;
  bool screensAnswer;
  platform::d3d11::Backend backend;
  std::u16string box;
  std::string lastLine;  // the failed step's line, with no "Done." after it
};

TEST_F(SubsystemsTest, AFailedStepShowsItsBoxAndStopsThere) {
  const std::vector<FailureCase> cases = {
      // A headless window has no OpenGL surface to draw into.
      {"Direct3D", true, true, platform::d3d11::Backend::Window, u"Could not initialize DirectX 11.",
       "Initializing Direct3D..."},
      {"shaders missing", false, true, platform::d3d11::Backend::Recording, u"Could not initialize the GUI shader.",
       "Initializing interface shaders..."},
      {"screens", true, false, platform::d3d11::Backend::Recording, u"Could not initialize the GUI.",
       "Initializing interface..."},
  };
  // Each row rebuilds the shaders folder and picks a graphics back end. The Window back end fails
  // Direct3D, missing shaders fail the shader step, and a false answer fails the screens step.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_ / "shaders");
    if (c.shaders) CopyShaders();
    // Released so the Direct3D step creates a new device with this row's back end, rather than
    // keeping the previous row's device.
    ReleaseDirect3D();
    platform::d3d11::UseBackend(c.backend);
    InstallInitializeRecorder(c.screensAnswer);
    // The list of shown boxes grows across rows, so each row must add exactly one box to the count
    // taken here.
    const std::size_t boxesBefore = testing_window::ShownMessageBoxes().size();
    std::vector<std::string> log;
    EXPECT_FALSE(Initialize(&log));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.lastLine);
    // All lines but the last must equal kStartUpLog up to the failed step's line. For
    // "Initializing Direct3D...", that prefix is eight lines, ending with the input step's
    // "Done.".
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.end() - 1),
              std::vector<std::string>(kStartUpLog.begin(),
                                       std::find(kStartUpLog.begin(), kStartUpLog.end(), c.lastLine)));
    const std::vector<testing_window::ShownMessageBox> boxes = testing_window::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back().text, c.box);
    EXPECT_EQ(boxes.back().caption, u"Error");
    EXPECT_EQ(boxes.back().type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes.back().owner, MainWindow);
    // The screens' hook runs only when the interface step is reached; earlier failures leave calls
    // at 0.
    EXPECT_EQ(gInitialize.calls, c.lastLine == "Initializing interface..." ? 1 : 0);
  }
}

// ---- Shutdown -------------------------------------------------------------------------------------------------------

struct ShutdownSeen {
  // Filled in by the stop and shutdown hooks, so the checks can prove that the screens are
  // released before the device, the window class and the settings file.
  int stopped = 0;
  bool stoppedWithDevice = false;
  int screensReleased = 0;
  bool screensStopped = false;
  bool deviceStillThere = false;
  bool classStillRegistered = false;
  bool settingsNotYetWritten = false;
};
ShutdownSeen gShutdown;

TEST_F(SubsystemsTest, ShutdownReleasesTheScreensBeforeTheDeviceSavesTheSettingsAndWaitsOnlyAfterALaunchGameStart) {
  CopyShaders();
  // Round 2 takes the path of a "--launch_game" start; round 1 takes the ordinary path.
  for (const std::uint8_t quit : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(quit));
    std::filesystem::remove_all(folder_ / "data");
    std::filesystem::create_directories(folder_ / "data");
    // The previous round destroyed the window, so it is created again here.
    if (MainWindow == nullptr) {
      ASSERT_TRUE(CreateMainWindow(1000, 500));
    }
    std::vector<std::string> log;
    ASSERT_TRUE(Initialize(&log));
    gShutdown = ShutdownSeen{};
    InterfaceHooks.stop = [] {
      ++gShutdown.stopped;
      // Stop must run while the device exists and before the screens are released.
      gShutdown.stoppedWithDevice = GraphicsDevice != nullptr && gShutdown.screensReleased == 0;
    };
    InterfaceHooks.shutdown = [] {
      ++gShutdown.screensReleased;
      gShutdown.screensStopped = gShutdown.stopped == 1;
      gShutdown.deviceStillThere = GraphicsDevice != nullptr && GraphicsContext != nullptr &&
                                   GraphicsSwapChain != nullptr && BackBufferView != nullptr;
      gShutdown.classStillRegistered = ModuleInstance != nullptr;
      // The settings file must not exist yet when the screens are released, so saving the settings
      // comes after releasing them.
      gShutdown.settingsNotYetWritten = !std::filesystem::exists("data/settings.xml");
    };
    CurrentLanguage = "de";
    QuitState = quit;
    // Shutdown itself where it does not wait; after a "--launch_game" start its steps before the minute's wait.
    if (quit == 2) {
      // ShutdownWaitMs(2) gives 60000 ms, so calling Shutdown here would hold the test for that
      // whole wait.
      ReleaseAtShutdown();
    } else {
      Shutdown();
    }

    // Every shutdown path must clear the timer, the device, each state-table entry and Winsock.
    EXPECT_EQ(FrameTimer, nullptr);
    EXPECT_EQ(GraphicsDevice, nullptr);
    for (auto* state : BlendStateTable) {
      EXPECT_EQ(state, nullptr);
    }
    for (auto* state : DepthStencilStateTable) {
      EXPECT_EQ(state, nullptr);
    }
    for (auto* state : RasterizerStateTable) {
      EXPECT_EQ(state, nullptr);
    }
    EXPECT_FALSE(SocketsStarted());
    EXPECT_EQ(gShutdown.stopped, 1);
    EXPECT_TRUE(gShutdown.stoppedWithDevice);
    EXPECT_EQ(gShutdown.screensReleased, 1);
    EXPECT_TRUE(gShutdown.screensStopped);
    EXPECT_TRUE(gShutdown.deviceStillThere);
    EXPECT_TRUE(gShutdown.classStillRegistered);
    EXPECT_TRUE(gShutdown.settingsNotYetWritten);
    EXPECT_EQ(ModuleInstance, nullptr);
    // The language set before shutdown is what gets saved.
    EXPECT_NE(ReadAll(folder_ / "data" / "settings.xml").find("<Language>de</Language>"), std::string::npos);
    EXPECT_EQ(ShutdownWaitMs(quit), quit == 2 ? 60000u : 0u);
    // Cleared so the next round creates a new window.
    DestroyWindow(MainWindow);
    MainWindow = nullptr;
  }
}

TEST_F(StartUpTest, ShutdownAfterAStartUpThatNeverReachedTheSubsystemsStillSavesTheSettings) {
  FillLanguageTable();
  std::filesystem::create_directories(folder_ / "data");
  CurrentLanguage = "de";
  // A fresh QuitState gives no wait, so Shutdown returns at once even though no subsystem was ever
  // started.
  ASSERT_EQ(ShutdownWaitMs(QuitState.load()), 0u);
  Shutdown();
  EXPECT_FALSE(SocketsStarted());
  EXPECT_NE(ReadAll(folder_ / "data" / "settings.xml").find("<Language>de</Language>"), std::string::npos);
}

}  // namespace
