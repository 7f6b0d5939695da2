// The launcher's window on a bare X server (Xvfb, no window manager) worked with the pointer as a user does, by
// absolute motion (xdotool): the title bar's buttons and its drag.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/launcher_under_xvfb.h"

namespace {

using namespace launcher_e2e;

TEST_F(LauncherUnderXvfb, AWindowThatStaysOnScreenAfterMinimiseStillCloses) {
  ASSERT_EQ(Run("'" VORNAK_SOURCE_DIR "/tests/app/window/minimise_then_close.sh'", "--debug"), 0) << Diagnostics();
  const std::string report = ReadAll(folder_ / "driver.txt");
  EXPECT_NE(report.find("minimise requested\n"), std::string::npos) << report;
  // Nobody carries the request out: the window stays mapped, and so it keeps taking clicks.
  EXPECT_NE(report.find("map state IsViewable\n"), std::string::npos) << report;
  EXPECT_NE(report.find("closed by its button\n"), std::string::npos) << report << Diagnostics();
}

TEST_F(LauncherUnderXvfb, AbsolutePointerMotionDragsTheWindowByItsTitleBar) {
  ASSERT_EQ(Run("'" VORNAK_SOURCE_DIR "/tests/app/window/drag_title_bar.sh'", "--debug"), 0) << Diagnostics();
  const std::string report = ReadAll(folder_ / "driver.txt");
  EXPECT_EQ(report.rfind("followed by ", 0), 0u) << report << Diagnostics();
}

}  // namespace
