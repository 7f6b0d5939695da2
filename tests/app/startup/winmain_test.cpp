// WinMain in the test process, over the headless windowing layer and the recording graphics back end: the whole
// launcher runs (message loop on this thread, frame thread) until the window system closes the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "startup_fixture.h"

namespace {

using namespace startup_test;
namespace testing_window = platform::window::testing;

std::atomic<int> gFrames{0};

TEST_F(StartUpTest, WinMainRunsUntilTheWindowIsClosedThenShutsDownAndReturnsZero) {
  CopyShaders();
  gFrames = 0;
  // The screens' per-frame work, as the interface will install it.
  InterfaceHooks.frame = [] { gFrames.fetch_add(1); };
  std::thread windowSystem([] {
    while (gFrames.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    testing_window::RequestClose(MainWindow);
  });
  Arguments arguments({"--debug", "--lang", "de"});
  testing::internal::CaptureStdout();
  const int exitCode = WinMain(arguments.argc(), arguments.argv());
  const std::vector<std::string> log = Lines(testing::internal::GetCapturedStdout());
  windowSystem.join();

  EXPECT_EQ(exitCode, 0);
  EXPECT_GE(gFrames.load(), 3);
  EXPECT_EQ(QuitState.load(), 1);
  EXPECT_FALSE(IsWindow(MainWindow));
  EXPECT_EQ(FrameThreadHandle, nullptr);  // the message loop waited for it
  EXPECT_EQ(GraphicsDevice, nullptr);
  EXPECT_EQ(ModuleInstance, nullptr);
  EXPECT_NE(ReadAll(folder_ / "data" / "settings.xml").find("<Language>de</Language>"), std::string::npos);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Initializing network...");
  EXPECT_EQ(log.back(), "Done.");
  EXPECT_EQ(log.size(), 20u);
  EXPECT_TRUE(testing_window::ShownMessageBoxes().empty());
}

TEST_F(StartUpTest, WinMainReturnsNonZeroAfterAFailedStartUpAndStillShutsDown) {
  // No shaders beside the program.
  gFrames = 0;
  InterfaceHooks.frame = [] { gFrames.fetch_add(1); };
  Arguments arguments({});
  const int exitCode = WinMain(arguments.argc(), arguments.argv());
  EXPECT_NE(exitCode, 0);
  EXPECT_EQ(gFrames.load(), 0);
  EXPECT_EQ(FrameThreadHandle, nullptr);
  const std::vector<testing_window::ShownMessageBox> boxes = testing_window::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Could not initialize the GUI shader.");
  EXPECT_EQ(GraphicsDevice, nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "data" / "settings.xml"));
}

}  // namespace
