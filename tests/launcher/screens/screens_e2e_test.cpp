// The launcher with its screens in a real window under Xvfb: it starts, draws the background and the title bar,
// and closes when asked; the back buffer it saved shows the title bar's pieces at their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/image/image_readers.h"
#include "tests/support/helpers.h"

namespace {

using test_support::ReadAll;

// Largest minus smallest brightness (R + G + B) in a rectangle {left, top, right, bottom}.
int Contrast(const DecodedImage_t& image, int left, int top, int right, int bottom) {
  int low = 3 * 255, high = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      const int v = p[0] + p[1] + p[2];
      low = std::min(low, v);
      high = std::max(high, v);
    }
  return high - low;
}

TEST(ScreensUnderXvfb, TheLauncherShowsItsTitleBarAndCloses) {
  const std::filesystem::path folder = test_support::NewTempFolder("vornak-screens-e2e");
  std::filesystem::create_directories(folder / "data");
  const std::filesystem::path program(VORNAK_PROGRAM_DIR);
  for (const char* link : {"shaders", "lang", "data/fonts", "data/textures", "data/license.txt"})
    std::filesystem::create_symlink(program / link, folder / link);
  // Nothing leaves the machine: every host is a closed local port.
  std::ofstream(folder / "data/hosts.xml") << "<hosts><login>127.0.0.1:1</login><web>127.0.0.1:1</web>"
                                              "<news>127.0.0.1:1</news><download>127.0.0.1:1</download></hosts>\n";

  // The close file appears once the launcher has had time to draw; the test seam then saves the back buffer and
  // closes the window as the window system would.
  const std::string command =
      "cd '" + folder.string() + "' && (sleep 4; touch close.flag) & "
      "cd '" + folder.string() + "' && VORNAK_TEST_CLOSE_FILE='" + (folder / "close.flag").string() +
      "' VORNAK_TEST_SCREENSHOT='" + (folder / "screen.png").string() +
      "' LSAN_OPTIONS=suppressions='" VORNAK_SOURCE_DIR "/tests/launcher/screens/lsan_system_libraries.supp' "
      "xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' '" SCREENS_PROBE "' --debug > '" +
      (folder / "launcher.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(folder / "launcher.log");
  const std::string log = ReadAll(folder / "launcher.log");
  EXPECT_NE(log.find("Initializing menu..."), std::string::npos) << log;
  EXPECT_NE(log.find("test seam: "), std::string::npos) << log;

  DecodedImage_t image;
  std::uint8_t depth = 0;
  ASSERT_TRUE(ReadPng((folder / "screen.png").string(), image, depth)) << log;
  ASSERT_EQ(image.width, 1000u);
  ASSERT_EQ(image.height, 500u);
  EXPECT_GT(Contrast(image, 10, 7, 115, 39), 150) << "logo";
  EXPECT_GT(Contrast(image, 968, 15, 985, 32), 60) << "close";
  EXPECT_GT(Contrast(image, 936, 15, 953, 32), 60) << "minimise";
  EXPECT_LT(Contrast(image, 120, 7, 152, 39), 40) << "no alert button";
  std::filesystem::remove_all(folder);
}

}  // namespace
