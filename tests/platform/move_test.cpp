/*
 * Tests MoveFileExW and the copy-based move platform::kernel::MoveByCopy inside a temporary
 * folder. The Move fixture adds a replacing move and a sorted listing of the folder's names. Its
 * TearDown clears both ways a test can force a move to fail: the hook set through
 * SetMoveFileFailure and the locked-files environment variable. The tests cover replacing only
 * when asked, keeping the execute bit, errors for a missing source or folder, refusal to replace a
 * folder, injected sharing violations, and copy moves that leave no temporary file behind.
 */
#include <cstdlib>

#include "platform/kernel/internal.h"
#include "platform/testing.h"
#include "tests/platform/support.h"

namespace {

using namespace platform_test;
namespace fs = std::filesystem;

class Move : public TempFolder {
 protected:
  void TearDown() override {
    // Reset before the base TearDown, so a test that stops early cannot pass a forced failure on
    // to later tests.
    platform::testing::SetMoveFileFailure(nullptr);
    unsetenv("VORNAK_TEST_LOCKED_FILES");
    TempFolder::TearDown();
  }
  BOOL MoveReplacing(const fs::path& from, const fs::path& to) {
    return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  std::vector<fs::path> Contents() {
    std::vector<fs::path> names;
    // Only file names are kept, and sorting makes the result independent of directory iteration
    // order.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Move, ReplacesOnlyWhenAsked) {
  WriteAll(dir / "new", "new");
  WriteAll(dir / "old", "old");
  // Flags 0 with an existing target fail with ERROR_ALREADY_EXISTS, and both files keep their
  // contents.
  EXPECT_FALSE(MoveFileExW(W(dir / "new").c_str(), W(dir / "old").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(dir / "old"), "old");
  EXPECT_EQ(ReadAll(dir / "new"), "new");

  ASSERT_TRUE(MoveReplacing(dir / "new", dir / "old"));
  EXPECT_EQ(ReadAll(dir / "old"), "new");
  EXPECT_FALSE(fs::exists(dir / "new"));

  // Without the replace flag a move still succeeds when the target does not exist yet.
  EXPECT_TRUE(MoveFileExW(W(dir / "old").c_str(), W(dir / "fresh").c_str(), 0));
  EXPECT_EQ(ReadAll(dir / "fresh"), "new");
}

TEST_F(Move, KeepsTheModeAndTellsMissingPaths) {
  HANDLE file = CreateFileW(W(dir / "a.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  fs::create_directory(dir / "sub");
  // Mixed separators, as the updater builds them.
  std::u16string to = W(dir) + u"/sub\\b.exe";
  ASSERT_TRUE(MoveFileExW(W(dir / "a.exe").c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
  // The moved file is expected to carry the owner execute bit.
  EXPECT_NE(fs::status(dir / "sub" / "b.exe").permissions() & fs::perms::owner_exec, fs::perms::none);

  EXPECT_FALSE(MoveReplacing(dir / "missing", dir / "x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing destination folder gives ERROR_PATH_NOT_FOUND, unlike a missing source, which gives
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(MoveReplacing(dir / "sub" / "b.exe", dir / "no" / "b.exe"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder is never replaced.
  WriteAll(dir / "f", "f");
  EXPECT_FALSE(MoveReplacing(dir / "f", dir / "sub"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(dir / "f"), "f");
}

TEST_F(Move, InjectedFailuresLeaveBothFilesAlone) {
  WriteAll(dir / "locked.dll", "new");
  WriteAll(dir / "target.dll", "old");
  std::vector<std::pair<std::string, std::string>> seen;
  // The hook gets each move's source and target as narrow strings; returning true makes that move
  // fail.
  platform::testing::SetMoveFileFailure([&](const std::string& from, const std::string& to) {
    seen.emplace_back(from, to);
    return from.ends_with("locked.dll");
  });
  EXPECT_FALSE(MoveReplacing(dir / "locked.dll", dir / "target.dll"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadAll(dir / "target.dll"), "old");
  EXPECT_EQ(ReadAll(dir / "locked.dll"), "new");
  // One failed move calls the hook once, with the target given as its full path.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, (dir / "target.dll").string());
  WriteAll(dir / "free.dll", "free");
  EXPECT_TRUE(MoveReplacing(dir / "free.dll", dir / "other.dll"));

  platform::testing::SetMoveFileFailure(nullptr);
  // Entries are separated by ':' and checked against the target's file name, not the source's.
  setenv("VORNAK_TEST_LOCKED_FILES", "a.bin:target.dll", 1);
  EXPECT_FALSE(MoveReplacing(dir / "locked.dll", dir / "target.dll"));  // the target's name is listed
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // "target.bin" equals neither listed entry, so the move goes through.
  EXPECT_TRUE(MoveReplacing(dir / "locked.dll", dir / "target.bin"));  // a name is not a prefix
  unsetenv("VORNAK_TEST_LOCKED_FILES");
  EXPECT_TRUE(MoveReplacing(dir / "target.bin", dir / "target.dll"));
  // "new" came from locked.dll by way of target.bin.
  EXPECT_EQ(ReadAll(dir / "target.dll"), "new");
}

// The path taken when a rename would cross file systems, run here on one.
TEST_F(Move, ByCopyKeepsContentModeAndLeavesNoTemporaryFile) {
  std::string big(300000, '\0');
  // i * 7 cut to a char makes a repeating byte pattern, so a lost or shifted block would change
  // the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteAll(dir / "src", big);
  fs::permissions(dir / "src", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  WriteAll(dir / "dst", "old");

  EXPECT_FALSE(platform::kernel::MoveByCopy((dir / "src").string(), (dir / "dst").string(), false));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll(dir / "dst"), "old");
  // A refused copy leaves exactly the two original files.
  EXPECT_EQ(Contents(), (std::vector<fs::path>{"dst", "src"}));

  ASSERT_TRUE(platform::kernel::MoveByCopy((dir / "src").string(), (dir / "dst").string(), true));
  EXPECT_EQ(ReadAll(dir / "dst"), big);
  EXPECT_EQ(fs::status(dir / "dst").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  // Only dst remains: the source is removed and no temporary file is left.
  EXPECT_EQ(Contents(), (std::vector<fs::path>{"dst"}));

  EXPECT_FALSE(platform::kernel::MoveByCopy((dir / "dst").string(), (dir / "no" / "dst").string(), true));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A failed copy into a missing folder keeps the source whole.
  EXPECT_EQ(ReadAll(dir / "dst"), big);
}

}  // namespace
