// "--output_version" as a real process: the launcher prints its version number, writes version.dat in its working
// directory and ends before anything else happens; a version file it cannot write makes it fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/helpers.h"

namespace {

using test_support::ReadAll;

class OutputVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::NewTempFolder("vornak-output-version");
    folder_ = root_ / "program";
    std::filesystem::create_directories(folder_);
    // Readable by the unprivileged user the read-only case runs as.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  }
  void TearDown() override {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Runs the launcher in the folder; standard output and error land beside it. With asUser, a super-user runs it as
  // "nobody", so that file permissions apply to it too.
  int Run(const std::string& arguments, bool asUser = false) {
    std::string launcher = "'" LAUNCHER_PROGRAM "' " + arguments;
    if (asUser) {
      launcher = "if [ \"$(id -u)\" = 0 ]; then exec setpriv --reuid=65534 --regid=65534 --clear-groups " + launcher +
                 "; else exec " + launcher + "; fi";
    }
    const std::string command = "cd '" + folder_.string() + "' && " + launcher + " > '" +
                                (root_ / "stdout.txt").string() + "' 2> '" + (root_ / "stderr.txt").string() + "'";
    const int status = std::system(("sh -c \"" + Escape(command) + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out;
  }

  std::string Stdout() const { return ReadAll(root_ / "stdout.txt"); }
  std::string Stderr() const { return ReadAll(root_ / "stderr.txt"); }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

TEST_F(OutputVersionTest, PrintsAndWritesTheVersionAndEndsBeforeAnythingElse) {
  // Other words, "--debug" among them, change nothing; an earlier version file is replaced whole.
  std::ofstream(folder_ / "version.dat", std::ios::binary) << "older and longer";
  ASSERT_EQ(Run("--debug --lang de --appid 480 --output_version --shortcut"), 0) << Stderr();
  EXPECT_EQ(Stdout(), "786467\n");
  EXPECT_EQ(ReadAll(folder_ / "version.dat"), std::string("\x00\x0C\x00\x23", 4));
  // No data folders, no certificate bundle, no settings, no temporary file left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"version.dat"});
}

TEST_F(OutputVersionTest, AVersionFileThatCannotBeWrittenFailsTheProcess) {
  // A read-only folder.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                            std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                            std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  EXPECT_NE(Run("--output_version", true), 0);
  EXPECT_EQ(Stdout(), "786467\n");
  EXPECT_NE(Stderr().find("Could not write version.dat"), std::string::npos) << Stderr();
  EXPECT_TRUE(std::filesystem::is_empty(folder_));

  // A folder where the file should be: nothing replaces it, and no temporary file stays.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  std::filesystem::create_directory(folder_ / "version.dat");
  EXPECT_NE(Run("--output_version"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "version.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "version.dat.tmp"));
}

}  // namespace
