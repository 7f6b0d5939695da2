// Quillop: its argument table in-process, and the program itself as a real process over a temporary program folder
// with a stand-in launcher that records how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "tests/support/helpers.h"
#include "updater/quillop.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadAll;
using test_support::WriteAll;

// ---- argument table -------------------------------------------------------------------------------------------

struct ArgumentCase {
  std::vector<std::string> words;  // after the program name
  std::uint32_t version;
  std::uint32_t appId;
};

TEST(QuillopArguments, ReadsVersionAndAppIdLikeTheLauncherWritesThem) {
  const ArgumentCase cases[] = {
      {{}, 0, 0},
      {{"--version", "12", "--appid", "7"}, 12, 7},
      {{"--appid", "7", "--version", "12"}, 12, 7},                                  // any order
      {{"--appid", "1", "--appid", "2", "--version", "3", "--version", "4"}, 4, 2},  // last occurrence wins
      {{"--appid"}, 0, 0},                                                           // no value to take
      {{"--appid", "5", "--appid"}, 0, 5},                      // a dangling word changes nothing
      {{"--version", "--appid", "7"}, 0, 0},                    // the value is taken whatever it is
      {{"x", "--version", "9", "--VERSION", "8", "-appid", "3"}, 9, 0},  // other words ignored
      {{"--appid", "480abc"}, 0, 480},                          // leading digits
      {{"--appid", "abc"}, 0, 0},
      {{"--appid", " +42"}, 0, 42},
      {{"--appid", "4294967295"}, 0, 4294967295u},
      {{"--appid", "99999999999999999999999"}, 0, 4294967295u},  // out of range saturates
      {{"--appid", "-1"}, 0, 4294967295u},                       // a sign negates modulo 2^32
      {{"--appid", "-5"}, 0, 4294967291u},
  };
  for (const ArgumentCase& c : cases) {
    std::vector<std::string> words = {"Quillop.exe"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    QuillopArguments_t arguments = ParseQuillopArguments(static_cast<int>(words.size()), argv.data());
    std::string shown;
    for (const std::string& word : c.words) shown += "[" + word + "]";
    EXPECT_EQ(arguments.version, c.version) << shown;
    EXPECT_EQ(arguments.appId, c.appId) << shown;
  }
}

// ---- passes ---------------------------------------------------------------------------------------------------

class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::canonical(test_support::NewTempFolder("vornak-quillop-" + std::string(test->name())));
  }
  void TearDown() override {
    platform::testing::SetMoveFileFailure({});
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
};

using QuillopPasses = TemporaryFolder;

TEST_F(QuillopPasses, StopAtTheFirstCleanPassOrAfterTheThird) {
  fs::path staged = folder / "Downloads" / "Launcher" / "3";
  std::u16string source = folder.u16string() + u"\\Downloads\\Launcher\\3\\";
  std::u16string target = folder.u16string() + u"/";
  std::map<std::string, int> attempts;  // moves tried, by source file name
  bool lockA = false;
  platform::testing::SetMoveFileFailure([&](const std::string& from, const std::string&) {
    std::string name = fs::path(from).filename().string();
    ++attempts[name];
    return lockA && name == "a.dll";
  });

  WriteAll(staged / "a.dll", "a");
  WriteAll(staged / "sub" / "b.dat", "b");
  EXPECT_EQ(MoveStagedTree(source, target), 0);
  EXPECT_EQ(attempts, (std::map<std::string, int>{{"a.dll", 1}, {"b.dat", 1}}));  // one pass only

  attempts.clear();
  lockA = true;
  WriteAll(staged / "a.dll", "a2");
  WriteAll(staged / "sub" / "b.dat", "b2");
  EXPECT_EQ(MoveStagedTree(source, target), 1);
  EXPECT_EQ(attempts, (std::map<std::string, int>{{"a.dll", 3}, {"b.dat", 1}}));  // moved files are not retried
  EXPECT_EQ(ReadAll(folder / "a.dll"), "a");
  EXPECT_EQ(ReadAll(folder / "sub" / "b.dat"), "b2");
  EXPECT_TRUE(fs::exists(staged / "a.dll"));
}

// ---- the program as a real process ----------------------------------------------------------------------------

// A non-ASCII file name, spelled in UTF-8 on disk.
const fs::path NonAsciiName = fs::path(u8"Zw\u00f6lf-\u0444\u0430\u0439\u043b-\u6a94.txt");

class QuillopProgram : public TemporaryFolder {
 protected:
  void SetUp() override {
    TemporaryFolder::SetUp();
    program = folder;
    fs::copy_file(fs::path(VORNAK_PROGRAM_DIR) / "Quillop.exe", program / "Quillop.exe");
    fs::copy_file(STAND_IN_LAUNCHER, program / "Launcher.exe");
  }

  fs::path Staged(std::uint32_t version) const {
    return program / "Downloads" / "Launcher" / std::to_string(version);
  }

  // Runs Quillop.exe in the program folder and waits for it; returns how long it ran. lockedFiles, when given, is
  // the child's whole environment: the names whose moves the layer makes fail.
  std::chrono::milliseconds Run(const std::string& asciiArguments, const std::string& lockedFiles = "") {
    std::u16string application = (program / "Quillop.exe").u16string();
    std::u16string commandLine = u"Quillop.exe " + std::u16string(asciiArguments.begin(), asciiArguments.end());
    std::u16string directory = program.u16string();
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION process{};
    std::string environment = "VORNAK_TEST_LOCKED_FILES=" + lockedFiles;
    environment.append(2, '\0');
    auto start = std::chrono::steady_clock::now();
    void* environmentBlock = lockedFiles.empty() ? nullptr : environment.data();
    EXPECT_TRUE(CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, environmentBlock,
                               directory.c_str(), &startupInfo, &process));
    if (process.hProcess == nullptr) return {};
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return elapsed;
  }

  // The lines the stand-in launcher recorded, once it has (Quillop does not wait for it).
  std::vector<std::string> LauncherRecord() const {
    fs::path record = program / "launcher-record.txt";
    for (int i = 0; i < 600 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> ExpectedRecord(const std::string& appId) const {
    return {"arg Launcher.exe", "arg --appid", "arg " + appId, "cwd " + program.string()};
  }

  fs::path program;
};

TEST_F(QuillopProgram, MovesTheStagedTreeOverTheProgramFolderAndStartsTheLauncher) {
  fs::path staged = Staged(5);
  WriteAll(staged / "a.dll", "new a");
  WriteAll(staged / "sub" / "b.dat", "new b");
  WriteAll(staged / "deep" / "er" / NonAsciiName, "named");
  WriteAll(program / "a.dll", "old a, longer than the new one");  // replaced
  WriteAll(program / "sub" / "kept.txt", "kept");                  // folder exists already, its files stay

  Run("--version 5 --appid 7");

  EXPECT_EQ(ReadAll(program / "a.dll"), "new a");
  EXPECT_EQ(ReadAll(program / "sub" / "b.dat"), "new b");
  EXPECT_EQ(ReadAll(program / "sub" / "kept.txt"), "kept");
  EXPECT_EQ(ReadAll(program / "deep" / "er" / NonAsciiName), "named");
  for (const fs::path& left : {staged, staged / "sub", staged / "deep", staged / "deep" / "er"}) {
    EXPECT_TRUE(fs::is_directory(left)) << left;
  }
  EXPECT_TRUE(fs::is_empty(staged / "sub"));
  EXPECT_TRUE(fs::is_empty(staged / "deep" / "er"));
  EXPECT_EQ(std::distance(fs::directory_iterator(staged), fs::directory_iterator()), 2);  // sub and deep only
  EXPECT_EQ(LauncherRecord(), ExpectedRecord("7"));
}

TEST_F(QuillopProgram, FileThatCannotMoveIsRetriedThreeTimesThenTheLauncherStartsAnyway) {
  fs::path staged = Staged(9);
  WriteAll(staged / "a.dll", "new a");
  WriteAll(staged / "sub" / "b.dat", "new b");
  WriteAll(program / "a.dll", "old a");

  std::chrono::milliseconds elapsed = Run("--appid 7 --version 9", "a.dll");

  EXPECT_GE(elapsed.count(), 900);  // two pauses of 500 ms between three passes
  EXPECT_LT(elapsed.count(), 20000);
  EXPECT_EQ(ReadAll(staged / "a.dll"), "new a");  // still staged
  EXPECT_EQ(ReadAll(program / "a.dll"), "old a");
  EXPECT_EQ(ReadAll(program / "sub" / "b.dat"), "new b");
  EXPECT_EQ(LauncherRecord(), ExpectedRecord("7"));
}

TEST_F(QuillopProgram, WithoutValuesNothingMovesAndTheLauncherGetsAppIdZero) {
  WriteAll(Staged(5) / "a.dll", "new a");  // version 0 is asked for, 5 is not touched

  Run("--appid");

  EXPECT_EQ(ReadAll(Staged(5) / "a.dll"), "new a");
  EXPECT_FALSE(fs::exists(program / "a.dll"));
  EXPECT_FALSE(fs::exists(Staged(0)));
  EXPECT_EQ(LauncherRecord(), ExpectedRecord("0"));
}

}  // namespace
