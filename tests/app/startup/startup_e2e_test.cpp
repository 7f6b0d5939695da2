// The real Launcher.exe under Xvfb, started in a copy of its program folder: its window, its log, its frames, its
// close and shutdown, and a start-up that fails.
#include <algorithm>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "graphics/image/image_readers.h"
#include "tests/support/launcher_under_xvfb.h"

namespace {

using namespace launcher_e2e;

const std::vector<std::string> kStartUpLog = {
    "Initializing network...", "Done.", "Initializing language...", "Done.", "Initializing sound...", "Done.",
    "Initializing input...", "Done.", "Initializing Direct3D...", "Done.", "Initializing Direct2D...", "Done.",
    "Initializing D2DText...", "Done.", "Initializing Texture2D...", "Done.", "Initializing interface shaders...",
    "Done.", "Initializing interface...", "Done."};

TEST_F(LauncherUnderXvfb, OpensItsWindowLogsDrawsPacedFramesAndShutsDownOnClose) {
  ASSERT_EQ(Run("close", "--debug"), 0) << Diagnostics();

  // The steps in order, after the language the system gave (LANGUAGE=de_DE); the interface step logs its own lines
  // before its "Done.".
  std::vector<std::string> expected = {"Language: de-DE"};
  expected.insert(expected.end(), kStartUpLog.begin(), kStartUpLog.end() - 1);
  const std::vector<std::string> lines = Lines(ReadAll(folder_ / "stdout.txt"));
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  EXPECT_NE(std::find(lines.begin() + expected.size(), lines.end(), "Done."), lines.end());

  // The X server's view: a top-level window of 1000 x 500, centred, without decorations.
  const std::string tree = ReadAll(folder_ / "tree.txt");
  const auto line = tree.find("\"Vornak Launcher\"");
  ASSERT_NE(line, std::string::npos) << tree;
  const std::string entry = tree.substr(line, tree.find('\n', line) - line);
  EXPECT_NE(entry.find("1000x500+140+262"), std::string::npos) << entry;
  // _MOTIF_WM_HINTS: flags MWM_HINTS_DECORATIONS (2), decorations 0.
  EXPECT_NE(ReadAll(folder_ / "hints.txt").find("= 0x2, 0x0, 0x0"), std::string::npos)
      << ReadAll(folder_ / "hints.txt");

  // Frames were presented until the close request, which the launcher takes only after three frames, paced: each
  // frame sleeps 33 ms less the previous interval, so any two successive intervals take at least 33 ms.
  std::smatch match;
  const std::string errors = ReadAll(folder_ / "stderr.txt");
  ASSERT_TRUE(std::regex_search(errors, match, std::regex("test seam: (\\d+) frames in (\\d+) ms"))) << errors;
  const long frames = std::stol(match[1]);
  const long milliseconds = std::stol(match[2]);
  EXPECT_GE(frames, 3);
  EXPECT_GE(milliseconds, (frames - 1) / 2 * 33 - 1) << frames << " frames";

  // The last frame as drawn: the background and the title bar with the logo at the left, minimise and close at
  // the right, and no alert button (nobody has seen an alert).
  DecodedImage_t image;
  std::uint8_t bitDepth = 0;
  ASSERT_TRUE(ReadPng((folder_ / "screenshot.png").string(), image, bitDepth)) << errors;
  ASSERT_EQ(image.width, 1000u);
  ASSERT_EQ(image.height, 500u);
  const auto count = [&](int left, int top, int right, int bottom, auto&& test) {
    int found = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * 1000 + x) * 4];
        if (test(p[0], p[1], p[2])) ++found;
      }
    return found;
  };
  const auto blue = [](int r, int g, int b) { return b > 150 && b > r + 60; };
  const auto light = [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; };
  const auto amber = [](int r, int g, int b) { return r > 180 && b < 110; };
  const auto lit = [](int r, int g, int b) { return r + g + b > 30; };
  EXPECT_GT(count(10, 8, 40, 40, blue), 20) << "logo";
  EXPECT_GT(count(964, 10, 990, 36, light), 5) << "close";
  EXPECT_GT(count(932, 10, 958, 36, light), 3) << "minimise";
  EXPECT_EQ(count(110, 0, 180, 47, amber), 0) << "alert button";
  EXPECT_GT(count(0, 60, 1000, 370, lit), 300000 * 9 / 10) << "background";

  // Start-up made its folders and bundle; shutdown saved the settings with the chosen language. No box was shown.
  EXPECT_TRUE(fs::is_directory(program_ / "data" / "cache"));
  EXPECT_TRUE(fs::is_regular_file(program_ / "ca-bundle.crt"));
  EXPECT_NE(ReadAll(program_ / "data" / "settings.xml").find("<Language>de</Language>"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "boxes.txt")) << ReadAll(folder_ / "boxes.txt");
}

TEST_F(LauncherUnderXvfb, WithoutDebugNothingGoesToStandardOutput) {
  ASSERT_EQ(Run("close", "--shortcut"), 0) << Diagnostics();
  EXPECT_EQ(ReadAll(folder_ / "stdout.txt"), "");
  EXPECT_TRUE(fs::is_regular_file(program_ / "data" / "settings.xml"));
}

TEST_F(LauncherUnderXvfb, AFailedStartUpShowsItsBoxAndExitsNonZero) {
  fs::remove_all(program_ / "shaders");
  const int exitCode = Run("wait", "--debug");
  EXPECT_NE(exitCode, 0);
  EXPECT_NE(exitCode, -1) << Diagnostics();
  EXPECT_EQ(ReadAll(folder_ / "boxes.txt"), "0\tError\tCould not initialize the GUI shader.\n") << Diagnostics();
  const std::vector<std::string> log = Lines(ReadAll(folder_ / "stdout.txt"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Initializing interface shaders...");
  // Shutdown ran all the same.
  EXPECT_TRUE(fs::is_regular_file(program_ / "data" / "settings.xml"));
}

}  // namespace
