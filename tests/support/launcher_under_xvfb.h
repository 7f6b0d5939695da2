// The real Launcher.exe under Xvfb (no window manager), started in a copy of its program folder by
// tests/app/startup/run_launcher.sh, which leaves what the launcher printed and returned in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/helpers.h"

namespace launcher_e2e {

namespace fs = std::filesystem;

using test_support::Lines;
using test_support::ReadAll;

class LauncherUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::NewTempFolder("vornak-launcher-e2e");
    program_ = folder_ / "program";
    fs::create_directories(program_ / "data");
    // The program folder as the build assembles it; the read-only data folders (fonts, textures) are linked, not
    // copied. Whatever a launcher run left there (settings, cache) stays behind.
    const fs::path source = VORNAK_PROGRAM_DIR;
    for (const auto& entry : fs::directory_iterator(source)) {
      const std::string name = entry.path().filename();
      if (name == "data") continue;
      if (entry.is_directory()) {
        fs::copy(entry.path(), program_ / name, fs::copy_options::recursive);
      } else if (name == "Launcher.exe") {
        fs::copy_file(entry.path(), program_ / name);
      }
    }
    for (const auto& entry : fs::directory_iterator(source / "data"))
      if (entry.is_directory() && entry.path().filename() != "cache")
        fs::create_directory_symlink(entry.path(), program_ / "data" / entry.path().filename());
    // A fresh copy of the maker's CA file: nothing to download at start.
    std::ofstream(program_ / "vornak-ca.crt") << "fresh\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Runs the launcher on a display of its own, 1280 x 1024, so that a centred 1000 x 500 window sits at (140, 262).
  // mode: close, wait, or a driver script (see run_launcher.sh). Returns the launcher's exit code (-1 when it gave
  // none).
  int Run(const std::string& mode, const std::string& arguments) {
    const std::string command =
        "LANGUAGE=de_DE LC_ALL=C LSAN_OPTIONS=suppressions='" VORNAK_SOURCE_DIR
        "/tests/app/startup/lsan_system_libraries.supp' timeout -k 10 120 xvfb-run -a -s '-screen 0 1280x1024x24 "
        "-noreset' sh '" VORNAK_SOURCE_DIR "/tests/app/startup/run_launcher.sh' '" +
        folder_.string() + "' " + mode + " " + arguments + " > '" + (folder_ / "xvfb.txt").string() + "' 2>&1";
    std::system(command.c_str());
    const std::string code = ReadAll(folder_ / "exit-code.txt");
    return code.empty() ? -1 : std::atoi(code.c_str());
  }

  std::string Diagnostics() const {
    return "stderr:\n" + ReadAll(folder_ / "stderr.txt") + "\nxvfb-run:\n" + ReadAll(folder_ / "xvfb.txt");
  }

  fs::path folder_;
  fs::path program_;
};

}  // namespace launcher_e2e
