// The launcher's screens built by Interface::Initialize on the offscreen OpenGL back end, in a headless window,
// with the program folder's shaders, fonts, textures and strings. Each test runs in a folder of its own whose data
// files point into the program folder, so that what the screens write (settings) stays there.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "foundation/locks.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/text/text.h"
#include "interface/button.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/interface_text.h"
#include "interface/render.h"
#include "launcher/game.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/d3d11_backend.h"
#include "platform/shell_testing.h"
#include "platform/steam_testing.h"
#include "platform/urlmon_testing.h"
#include "platform/window.h"
#include "platform/window/testing.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/interface_hooks.h"
#include "process/translations.h"
#include "process/window.h"
#include "tests/support/device_fixture.h"
#include "tests/support/helpers.h"
#include "tests/support/image_check.h"
#include "tests/support/interface_objects.h"

namespace screens_test {

inline constexpr int kWidth = 1000, kHeight = 500;

// The text an InterfaceText shows (UTF-8); empty for anything else.
inline std::string TextOf(InterfaceObject* object) {
  auto* text = dynamic_cast<InterfaceText*>(object);
  if (text == nullptr || text->textObject == nullptr) return std::string();
  return Utf32ToUtf8(text->textObject->text);
}

// The caption of a button (its first label).
inline std::string CaptionOf(InterfaceObject* object) {
  auto* button = dynamic_cast<Button*>(object);
  if (button == nullptr || button->texts.empty()) return std::string();
  return TextOf(button->texts.front().Get());
}

// The first object of the tree (depth first, the root included) for which match is true.
inline InterfaceObject* Find(InterfaceObject* root, const std::function<bool(InterfaceObject*)>& match) {
  if (root == nullptr) return nullptr;
  if (match(root)) return root;
  for (const SharedPointer<InterfaceObject>& child : root->children)
    if (InterfaceObject* found = Find(child.Get(), match)) return found;
  return nullptr;
}

inline InterfaceObject* FindButton(InterfaceObject* root, const std::string& caption) {
  return Find(root, [&](InterfaceObject* o) { return CaptionOf(o) == caption; });
}

inline InterfaceObject* FindText(InterfaceObject* root, const std::string& text) {
  return Find(root, [&](InterfaceObject* o) { return dynamic_cast<Button*>(o) == nullptr && TextOf(o) == text; });
}

inline VECTOR2<int, int> CentreOf(InterfaceObject* object) {
  return {object->pixelPosition.x + object->pixelSize.x / 2, object->pixelPosition.y + object->pixelSize.y / 2};
}

// Whether the object and every ancestor are visible.
inline bool IsShown(InterfaceObject* object) {
  for (InterfaceObject* o = object; o != nullptr; o = o->parent)
    if (o->IsHidden()) return false;
  return object != nullptr;
}

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::UseHeadless();
    platform::window::testing::Reset();
    platform::window::testing::SetScreenSize(1920, 1080);
    MainWindow = nullptr;
    MainThreadId = 0;
    QuitState = 0;
    InterfaceHooks = InterfaceHooks_t{};
    WindowDrag = WindowDrag_t{};
    CursorKind = 0;
    MakeWorkingFolder();
    // Test programs run side by side: each has a session block of its own.
    static const std::string blockName = "VornakLauncherTest." + std::to_string(getpid());
    SessionSharedMemoryName = blockName.c_str();

    // Nothing may leave the machine: every host is a closed local port.
    HostSettings_t hosts = DefaultHostSettings();
    hosts.download = hosts.web = hosts.news = hosts.login = HostAddress_t{"127.0.0.1", 1};
    SetHostSettings(hosts);
    SetUrlDownloadTimeoutsForTesting(std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                                     std::chrono::milliseconds(1000));

    FillLanguageTable();
    CurrentLanguage = "en";
    Translations.clear();
    LoadLanguage();
    StayLoggedIn = true;
    SteamAvailable = false;
    LaunchGameId.clear();
    DismissedAlerts.clear();
    RemoveScriptedSteamClient();
    shellOpened_.clear();
    // What the launcher opens is recorded as given, not handed to xdg-open.
    platform::shell::testing::SetShellExecuteRecorder(
        [](const platform::shell::testing::ShellOpen_t& opened) { shellOpened_.push_back(opened.target); });

    ASSERT_TRUE(CreateMainWindow(kWidth, kHeight));
    platform::d3d11::UseBackend(backend_);
    ASSERT_TRUE(InitializeDirect3D({kWidth, kHeight}, nullptr));
    ASSERT_TRUE(InitializeInterfaceRenderer(ProjectionMatrix));
    ASSERT_TRUE(CreateQuadIndexBuffer());
    ResetInterfaceState();
  }

  void TearDown() override {
    if (started_) Interface::Shutdown();
    WaitForDetachedThreads();
    ReleaseInterfaceRenderer();
    ReleaseDirect3D();
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
    if (MainWindow != nullptr) DestroyWindow(MainWindow);
    ReleaseMainWindowClass();
    MainWindow = nullptr;
    platform::window::testing::Reset();
    RemoveScriptedSteamClient();
    SteamAvailable = false;
    platform::shell::testing::SetShellExecuteRecorder(nullptr);
    SetHostSettings(DefaultHostSettings());
    ResetUrlDownloadTimeoutsForTesting();
    QuitState = 0;
    InterfaceHooks = InterfaceHooks_t{};
    std::filesystem::current_path(previousDirectory_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Interface::Initialize as start-up calls it, then one frame so that everything is laid out.
  // settle false: only Initialize, neither waiting for the start-up threads nor drawing (the caller holds the
  // interface locks, so those threads wait for it).
  void Start(bool steam = false, bool settle = true) {
    if (steam) {
      ScriptedSteamClient_t client;
      client.personaName = "Ada Lovelace";
      SetScriptedSteamClient(client);
    }
    SteamAvailable = SteamAPI_Init();
    ASSERT_EQ(SteamAvailable, steam);
    ASSERT_TRUE(Interface::Initialize(GraphicsDevice, GraphicsContext, MainWindow, kWidth, kHeight, ProjectionMatrix));
    started_ = true;
    if (!settle) return;
    // Start-up goes on by itself (mirror file, version check, sign-in with the stored token): let it settle first.
    WaitForDetachedThreads();
    RunFrame();
  }

  // One frame as the frame thread runs it, drawn into the back buffer.
  void RunFrame() {
    Interface::UpdateLayout();
    LOCK interfaceLock(&InterfaceMutex);
    Interface::Frame();
    LOCK renderLock(&RenderMutex);
    const float black[4] = {0, 0, 0, 1};
    BeginFrameStates(GraphicsContext, kWidth, kHeight, {0, 0, kWidth, kHeight}, black);
    ASSERT_TRUE(Interface::Render(GraphicsContext));
  }

  // A left click as the frame thread delivers it, then a frame.
  void Click(VECTOR2<int, int> at) {
    {
      LOCK interfaceLock(&InterfaceMutex);
      Interface::OnMouseMove(at);
      Interface::OnLeftButtonDown(at);
      Interface::OnLeftButtonUp(at);
    }
    RunFrame();
  }
  void Click(InterfaceObject* object) {
    ASSERT_NE(object, nullptr);
    Click(CentreOf(object));
  }

  static void WaitForDetachedThreads() {
    for (int i = 0; i < 1000 && Interface::detachedThreads.load() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Interface::detachedThreads.load(), 0) << "a thread of the screens is still running";
  }

  static void ResetInterfaceState() {
    interface_test::ResetInterfaceRoots();
    Interface::popupMenuName.clear();
    Interface::loggedInUserName.clear();
    Interface::downloadQueue.clear();
  }

  // A folder like the program folder: its data files are links into it, the rest is the test's own.
  void MakeWorkingFolder() {
    previousDirectory_ = std::filesystem::current_path();
    folder_ = test_support::NewTempFolder("vornak-screens");
    const std::filesystem::path program(VORNAK_PROGRAM_DIR);
    std::filesystem::create_directories(folder_ / "data");
    for (const char* link : {"shaders", "lang", "data/fonts", "data/textures", "data/license.txt"})
      std::filesystem::create_symlink(program / link, folder_ / link);
    std::filesystem::current_path(folder_);
  }

  platform::d3d11::Backend backend_ = platform::d3d11::Backend::Offscreen;
  static inline std::vector<std::u16string> shellOpened_;
  std::filesystem::path previousDirectory_;
  std::filesystem::path folder_;
  bool started_ = false;
};

}  // namespace screens_test
