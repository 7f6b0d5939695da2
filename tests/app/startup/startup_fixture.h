// A fresh launcher process state for start-up tests: the headless windowing layer, the recording graphics back
// end, no Steam client, a language environment of our choosing and a temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "download/signature.h"
#include "foundation/log.h"
#include "graphics/direct3d.h"
#include "platform/d3d11_backend.h"
#include "platform/steam_testing.h"
#include "platform/window.h"
#include "platform/window/testing.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/input.h"
#include "process/interface_hooks.h"
#include "process/keyboard.h"
#include "process/message_loop.h"
#include "process/translations.h"
#include "process/window.h"
#include "tests/support/headless_fixture.h"
#include "tests/support/helpers.h"

namespace startup_test {

using test_support::Lines;
using test_support::ReadAll;

// argv for the given words, "Launcher.exe" first.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "Launcher.exe");
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

inline void ResetLauncherState() {
  ResetShellState();
  CurrentLanguage = "en";
  StayLoggedIn = true;
  DismissedAlerts.clear();
  Translations.clear();
  AppId = 0;
  LaunchGameId.clear();
  SteamAvailable = false;
  SignatureCheckDisabled = false;
  DebugLogEnabled = false;
}

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::UseHeadless();
    ASSERT_TRUE(platform::window::IsHeadless());
    platform::window::testing::Reset();
    platform::window::testing::SetScreenSize(1280, 1024);
    platform::d3d11::UseBackend(platform::d3d11::Backend::Recording);
    RemoveScriptedSteamClient();
    ResetLauncherState();
    // The preferred UI languages come from LANGUAGE; LC_ALL=C adds none of its own.
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");

    previousDirectory_ = std::filesystem::current_path();
    folder_ = test_support::NewTempFolder("vornak-startup");
    std::filesystem::current_path(folder_);
    // A fresh copy of the maker's CA file: the start-up then has nothing to download.
    std::ofstream(folder_ / "vornak-ca.crt") << "fresh\n";
  }

  void TearDown() override {
    ReleaseDirect3D();
    ResetLauncherState();
    RemoveScriptedSteamClient();
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
    platform::window::testing::Reset();
    std::filesystem::current_path(previousDirectory_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The program folder's shaders beside the test's working directory, as the launcher finds them.
  void CopyShaders() {
    std::filesystem::copy(std::filesystem::path(VORNAK_PROGRAM_DIR) / "shaders", folder_ / "shaders",
                          std::filesystem::copy_options::recursive);
  }

  void WriteSettings(const std::string& language) {
    std::filesystem::create_directories(folder_ / "data");
    std::ofstream(folder_ / "data" / "settings.xml")
        << "<?xml version=\"1.0\"?>\n<root>\n\t<Language>" << language
        << "</Language>\n\t<StayLoggedIn>false</StayLoggedIn>\n</root>\n";
  }

  std::filesystem::path previousDirectory_;
  std::filesystem::path folder_;
};

}  // namespace startup_test
