// The real SDL window under Xvfb: borderless, 1000 x 500, centred, in the foreground, with real input and clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/helpers.h"

namespace {

using test_support::ReadAll;

// A folder of its own for one run of the probe.
std::filesystem::path NewFolder() { return test_support::NewTempFolder("vornak-window-e2e"); }

// Runs the probe on a 1280 x 1024 display of its own; false when it failed.
// -noreset keeps the atoms one client makes for the next (the probe makes the decoration hints atom).
// SDL's D-Bus connection lives as long as the process: not a leak of ours.
bool RunProbe(const std::filesystem::path& folder, const std::string& mode) {
  const std::string command = "LSAN_OPTIONS=suppressions='" VORNAK_SOURCE_DIR
                              "/tests/process/window/lsan_system_libraries.supp' timeout -k 10 120 xvfb-run -a -s "
                              "'-screen 0 1280x1024x24 -noreset' '" WINDOW_PROBE "' '" +
                              folder.string() + "' " + mode + " > '" + (folder / "probe.log").string() + "' 2>&1";
  return std::system(command.c_str()) == 0;
}

// The report's lines, "key value", by key.
std::map<std::string, std::string> Report(const std::filesystem::path& file) {
  std::map<std::string, std::string> report;
  std::istringstream lines(ReadAll(file));
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return report;
}

TEST(WindowUnderXvfb, BorderlessCentredWindowWithRealInput) {
  const std::filesystem::path folder = NewFolder();
  // 1280 x 1024 puts the window at ((1280 - 1000) / 2, (1024 - 500) / 2) = (140, 262).
  ASSERT_TRUE(RunProbe(folder, "")) << ReadAll(folder / "probe.log");
  std::map<std::string, std::string> report = Report(folder / "report.txt");
  EXPECT_EQ(report["foreground"], "1");
  EXPECT_EQ(report["rect"], "140 262 1140 762");
  EXPECT_EQ(report["moved"], "1");
  // The event's position (read from the cursor when the loop took it) is relative to the window.
  EXPECT_EQ(report["move"], "100 50");
  EXPECT_EQ(report["clipboard"], "1");
  EXPECT_EQ(report["closed"], "1");

  // The X server's own view: a top-level window of that size and place, without decorations.
  const std::string tree = ReadAll(folder / "tree.txt");
  const auto line = tree.find("\"Vornak Launcher\"");
  ASSERT_NE(line, std::string::npos) << tree;
  const std::string entry = tree.substr(line, tree.find('\n', line) - line);
  EXPECT_NE(entry.find("1000x500+140+262"), std::string::npos) << entry;
  const std::string hints = ReadAll(folder / "hints.txt");
  // _MOTIF_WM_HINTS: flags MWM_HINTS_DECORATIONS (2), decorations 0.
  EXPECT_NE(hints.find("= 0x2, 0x0, 0x0"), std::string::npos) << hints;
  std::filesystem::remove_all(folder);
}

TEST(WindowUnderXvfb, AMessageBoxWithALongTextFitsTheScreen) {
  const std::filesystem::path folder = NewFolder();
  ASSERT_TRUE(RunProbe(folder, "box")) << ReadAll(folder / "probe.log");
  EXPECT_EQ(Report(folder / "report.txt")["answer"], "7") << "IDNO by Escape\n" << ReadAll(folder / "probe.log");
  // xwininfo's view of the box ("  Width: 744" ...): within the screen.
  std::map<std::string, int> box;
  std::istringstream lines(ReadAll(folder / "box.txt"));
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    const auto colon = line.find(':');
    if (start != std::string::npos && colon != std::string::npos && colon > start)
      box[line.substr(start, colon - start)] = std::atoi(line.c_str() + colon + 1);
  }
  ASSERT_EQ(box.count("Width"), 1u) << ReadAll(folder / "box.txt");
  EXPECT_GE(box["Absolute upper-left X"], 0);
  EXPECT_LE(box["Absolute upper-left X"] + box["Width"], 1280);
  std::filesystem::remove_all(folder);
}

}  // namespace
