/*
 * Runs the platform layer's Windows file calls against a fresh temporary folder from TempFolder,
 * and checks their results and GetLastError codes through std::filesystem. The Files tests open
 * through CreateFileW and cover dispositions, sharing, seeking, attributes, links, folders, times,
 * execute bits and the C runtime's _wfopen. ConfinedFiles registers three relative roots with
 * ConfineFileCalls in SetUp. It then builds a fresh layout for each case under the temporary
 * folder and makes that layout the working folder, so the roots name folders of each layout.
 * TearDown restores the previous working folder before the temporary folder is removed.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/platform/support.h"

namespace {

using namespace platform_test;
namespace fs = std::filesystem;

// Opens with default security and no template file; W turns a path into the UTF-16 string that the
// wide calls take.
class Files : public TempFolder {
 protected:
  HANDLE Open(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(W(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

TEST_F(Files, WriteSeekReadAndSize) {
  fs::path path = dir / "data.bin";
  // CREATE_NEW with share mode 0: the file must not exist yet, and no other open may share it
  // while this handle lives.
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);

  LARGE_INTEGER size{}, position{}, distance{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 11);
  // Five bytes back from the end of the 11-byte file gives position 6, where "world" starts.
  distance.QuadPart = -5;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[32] = {};
  // Asks for 32 bytes but gets only the 5 that remain.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  // At the end: success with nothing read.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(done, 0u);

  // From position 11, -12 would land on -1, which is refused with ERROR_NEGATIVE_SEEK.
  distance.QuadPart = -12;
  EXPECT_FALSE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  distance.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 11);  // unchanged by the failed seek
  distance.QuadPart = 2;
  // A null new-position pointer is allowed when the caller does not need the result.
  ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "llo");
  // The move methods FILE_BEGIN, FILE_CURRENT and FILE_END are 0 to 2; 3 is none of them.
  EXPECT_FALSE(SetFilePointerEx(file, distance, nullptr, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  FILE_STANDARD_INFO info{};
  ASSERT_TRUE(GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info)));
  // EndOfFile matches the written size, and a freshly created file has one link and is not a
  // folder.
  EXPECT_EQ(info.EndOfFile.QuadPart, 11);
  EXPECT_EQ(info.NumberOfLinks, 1u);
  EXPECT_FALSE(info.Directory);
  EXPECT_TRUE(CloseHandle(file));
  // ReadAll reads the file by another route and must see the same 11 bytes.
  EXPECT_EQ(ReadAll(path), "hello world");
}

TEST_F(Files, DispositionsAndTheirCodes) {
  fs::path path = dir / "f.txt";
  WriteAll(path, "old content");
  // CREATE_NEW refuses an existing file with ERROR_FILE_EXISTS, not with ERROR_ALREADY_EXISTS.
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // opened, and it was there
  DWORD done = 0;
  EXPECT_FALSE(WriteFile(file, "x", 1, &done, nullptr));  // a read-only handle
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(file);
  EXPECT_EQ(ReadAll(path), "old content");

  // CREATE_ALWAYS succeeds on an existing file and truncates it, yet it still sets
  // ERROR_ALREADY_EXISTS, the same signal OPEN_ALWAYS gives.
  file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(file);
  EXPECT_EQ(ReadAll(path), "");

  WriteAll(path, "again");
  // TRUNCATE_EXISTING opens with write access and empties the file it opens.
  file = Open(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(ReadAll(path), "");

  file = Open(dir / "new.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A success that created the file sets the last error to ERROR_SUCCESS explicitly, so callers
  // can tell creating from opening.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(dir / "new.txt"));
}

TEST_F(Files, MissingFilesAndFoldersGiveTwoAndThree) {
  const struct {
    fs::path path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {dir / "missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {dir / "missing.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {dir / "no" / "f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {dir / "no" / "f.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {dir / "no" / "deeper" / "f.txt", CREATE_NEW, ERROR_PATH_NOT_FOUND},
  };
  // Only the last component missing gives ERROR_FILE_NOT_FOUND (2). A missing folder on the way
  // gives ERROR_PATH_NOT_FOUND (3) whatever the disposition, so no disposition creates missing
  // folders.
  for (const auto& c : cases) {
    // Cleared first, so a code left by an earlier call cannot pass the check.
    SetLastError(0);
    EXPECT_EQ(Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The same split between 2 and 3 holds for GetFileAttributesW and DeleteFileW.
  EXPECT_EQ(GetFileAttributesW(W(dir / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(W(dir / "no" / "x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(W(dir / "missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder is not a file.
  EXPECT_EQ(Open(dir, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Deleting a folder as if it were a file is refused with ERROR_ACCESS_DENIED, the same code that
  // opening it gave.
  EXPECT_FALSE(DeleteFileW(W(dir).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, ShareModeZeroIsExclusive) {
  fs::path path = dir / "login.dat";
  WriteAll(path, "secret");
  // Share mode 0 locks out every other open of the file until this handle closes.
  HANDLE exclusive = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A refused CREATE_ALWAYS must not have truncated the file it could not open.
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The contents are intact, so the sharing check comes before any truncation.
  EXPECT_EQ(ReadAll(path), "secret");
  CloseHandle(exclusive);

  HANDLE shared = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  // Two read-only opens that both grant FILE_SHARE_READ may coexist.
  HANDLE second = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  // An exclusive open is refused while shared handles exist; this is the same rule seen from the
  // other side.
  EXPECT_EQ(Open(path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(second);
  CloseHandle(shared);
}

TEST_F(Files, SymbolicLinksAreReparsePoints) {
  fs::create_directory(dir / "real");
  WriteAll(dir / "real" / "f", "x");
  // std::filesystem makes real symbolic links: one to a folder, one to a file and one to nothing.
  fs::create_directory_symlink(dir / "real", dir / "folderLink");
  fs::create_symlink(dir / "real" / "f", dir / "fileLink");
  fs::create_symlink(dir / "missing", dir / "danglingLink");
  // Attributes describe the link, not its target: a folder link adds FILE_ATTRIBUTE_DIRECTORY, and
  // a file link has FILE_ATTRIBUTE_REPARSE_POINT alone.
  EXPECT_EQ(GetFileAttributesW(W(dir / "folderLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(dir / "fileLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  // A dangling link still has attributes, since its missing target is never looked at.
  EXPECT_EQ(GetFileAttributesW(W(dir / "danglingLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  // What lies behind a link is looked at as itself.
  EXPECT_EQ(GetFileAttributesW(W(dir / "folderLink" / "f").c_str()), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Files, AttributesAndFolders) {
  WriteAll(dir / "plain", "x");
  // The values are exact: a plain file reports FILE_ATTRIBUTE_NORMAL alone and a folder reports
  // FILE_ATTRIBUTE_DIRECTORY alone.
  EXPECT_EQ(GetFileAttributesW(W(dir / "plain").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(W(dir).c_str()), FILE_ATTRIBUTE_DIRECTORY);

  fs::path sub = dir / "sub";
  // The narrow CreateDirectoryA takes the same path through std::string.
  EXPECT_TRUE(CreateDirectoryA(sub.string().c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.string().c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A file already using the name counts as existing, just as a folder does.
  EXPECT_FALSE(CreateDirectoryW(W(dir / "plain").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last folder is made; a missing parent gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(W(dir / "a" / "b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Backslashes, and a non-ASCII name.
  std::u16string wide = W(dir) + u"\\sub\\Grüße";
  EXPECT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(sub / "Grüße"));

  // The folder still holds Grüße, so removing it is refused with ERROR_DIR_NOT_EMPTY.
  EXPECT_FALSE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(W(dir / "plain").c_str()));
  // A file given to RemoveDirectoryW yields ERROR_DIRECTORY.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // The inner folder goes first; after that the emptied parent can be removed.
  EXPECT_TRUE(RemoveDirectoryW(wide.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_FALSE(fs::exists(sub));
}

TEST_F(Files, ProgramsAreCreatedExecutable) {
  auto executable = [](const fs::path& path) {
    // True when the owner's execute permission bit is set.
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  // The program is recognized by its name; the .dat file made below must stay without the bit.
  HANDLE file = Open(dir / "Game.exe", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  file = Open(dir / "Game.dat", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  WriteAll(dir / "Old.exe", "not yet a program");  // made anew by CREATE_ALWAYS
  file = Open(dir / "Old.exe", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // The C runtime route must set the bit as well, and the ending is matched in upper case too.
  FILE* stream = _wfopen(W(dir / "Tool.EXE").c_str(), u"wb");
  ASSERT_NE(stream, nullptr);
  fclose(stream);
  EXPECT_TRUE(executable(dir / "Game.exe"));
  EXPECT_TRUE(executable(dir / "Tool.EXE"));
  EXPECT_TRUE(executable(dir / "Old.exe"));
  EXPECT_FALSE(executable(dir / "Game.dat"));
}

TEST_F(Files, TimesAreFileTimes) {
  FILETIME before, after, write{}, creation{};
  GetSystemTimeAsFileTime(&before);
  HANDLE file = Open(dir / "t", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done;
  WriteFile(file, "x", 1, &done, nullptr);
  ASSERT_TRUE(GetFileTime(file, &creation, nullptr, &write));
  GetSystemTimeAsFileTime(&after);
  CloseHandle(file);
  // FILETIME splits a 64-bit count of 100-nanosecond ticks into two 32-bit halves, and this joins
  // them; 10,000,000 ticks make one second.
  auto ticks = [](FILETIME t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // File systems keep coarser clocks than the system time: allow a second either way.
  EXPECT_GE(ticks(write) + 10000000, ticks(before));
  EXPECT_LE(ticks(write), ticks(after) + 10000000);
  // Creation may not come after the write by more than that same second.
  EXPECT_LE(ticks(creation), ticks(write) + 10000000);
}

TEST_F(Files, CRuntimeOpen) {
  std::u16string path = W(dir / "settings.xml");
  // Here _wfopen takes UTF-16 strings for both the path and the mode.
  FILE* out = _wfopen(path.c_str(), u"wb");
  ASSERT_NE(out, nullptr);
  fputs("<settings/>", out);
  fclose(out);
  FILE* in = _wfopen(path.c_str(), u"rb");
  ASSERT_NE(in, nullptr);
  char buffer[32] = {};
  // Asks for 32 bytes and gets the 11 of "<settings/>". The buffer was zeroed, so it stays
  // terminated for EXPECT_STREQ.
  EXPECT_EQ(fread(buffer, 1, sizeof(buffer), in), 11u);
  fclose(in);
  EXPECT_STREQ(buffer, "<settings/>");
  EXPECT_EQ(_wfopen(W(dir / "missing").c_str(), u"rb"), nullptr);
  // An unknown mode letter fails even on an existing file.
  EXPECT_EQ(_wfopen(path.c_str(), u"q"), nullptr);
}

// Folders whose file calls are confined, as the launcher's job folders are: "confined" with no link followed below
// it, "linkable" whose first folder below may be a link, and "linkedRoot", itself a link. Each case runs in a
// fresh copy of this layout, as the working folder:
//   outside/f, outside/empty/, outside/sub/g   what links lead to
//   confined/real/g                            a real folder and file
//   confined/link -> outside, confined/fileLink -> outside/f
//   linkable/game -> gameplace, gameplace/data -> outside
//   linkedRoot -> rootplace, rootplace/real/
//   plain/link -> outside                      no root: links followed as ever
struct ConfinedCase {
  // Names the case in the SCOPED_TRACE output.
  const char* what;
  std::function<bool()> call;
  DWORD error;                    // 0: the call succeeds
  // When true, the snapshot of outside must be the same before and after the call.
  bool outsideUnchanged = true;
  std::function<bool()> after = {};  // what else must hold afterwards
};

class ConfinedFiles : public TempFolder {
 protected:
  void SetUp() override {
    // The previous working folder is saved before anything changes it. The three roots are spelled
    // without a trailing separator, with a backslash and with a slash, and linkable allows a link
    // one folder below it.
    TempFolder::SetUp();
    previous = fs::current_path();
    ASSERT_TRUE(platform::kernel::ConfineFileCalls("confined", 0));
    ASSERT_TRUE(platform::kernel::ConfineFileCalls("linkable\\", 1));
    ASSERT_TRUE(platform::kernel::ConfineFileCalls("linkedRoot/", 0));
  }
  void TearDown() override {
    // Each case makes a folder inside the temporary folder the working folder, so the previous one
    // is put back before TempFolder::TearDown runs.
    fs::current_path(previous);
    TempFolder::TearDown();
  }

  void MakeLayout(const fs::path& at) {
    // Link targets are absolute (at / ...), so each link resolves the same way wherever it sits.
    // All other paths are relative to at, which becomes the working folder first.
    fs::create_directories(at);
    fs::current_path(at);
    WriteAll("outside/f", "outside");
    WriteAll("outside/sub/g", "outside g");
    fs::create_directories("outside/empty");
    WriteAll("confined/real/g", "inside");
    fs::create_directory_symlink(at / "outside", "confined/link");
    fs::create_symlink(at / "outside" / "f", "confined/fileLink");
    fs::create_directories("linkable");
    fs::create_directories("gameplace");
    fs::create_directory_symlink(at / "gameplace", "linkable/game");
    fs::create_directory_symlink(at / "outside", "gameplace/data");
    fs::create_directories("rootplace/real");
    fs::create_directory_symlink(at / "rootplace", "linkedRoot");
    fs::create_directories("plain");
    fs::create_directory_symlink(at / "outside", "plain/link");
  }

  fs::path previous;
};

bool Write(const std::u16string& path) {
  // CREATE_ALWAYS with share mode 0, then three bytes are written. A failed open returns false and
  // leaves CreateFileW's last error for the caller.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL written = WriteFile(file, "new", 3, &done, nullptr);
  CloseHandle(file);
  return written != FALSE;
}

bool Read(const std::u16string& path) {
  // Opens only: success means the path resolved to a readable file, and nothing is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool List(const std::u16string& pattern) {
  WIN32_FIND_DATAW found;
  // One match is enough, and a failed search keeps FindFirstFileW's last error.
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool Move(const std::u16string& from, const std::u16string& to) {
  // With MOVEFILE_REPLACE_EXISTING, an existing target is no reason for a refusal.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// symlink_status does not follow the link, so this sees the link itself even when its target is
// gone.
bool IsLink(const fs::path& path) { return fs::is_symlink(fs::symlink_status(path)); }

TEST_F(ConfinedFiles, NoCallFollowsALinkBelowTheLinkableDepth) {
  // The code that every refused path must leave in GetLastError.
  const DWORD refused = ERROR_CANT_RESOLVE_FILENAME;
  const std::vector<ConfinedCase> cases = {
      // A link on the way, for each call.
      {"write through a link", [] { return Write(u"confined/link/new"); }, refused},
      {"read through a link", [] { return Read(u"confined/link/f"); }, refused},
      {"write two folders behind a link", [] { return Write(u"confined/link/sub/g"); }, refused},
      {"C runtime write through a link",
       [] {
         // _wfopen reports its failure through errno, not through the last error.
         FILE* file = _wfopen(u"confined/link/new", u"wb");
         if (file) fclose(file);
         // ELOOP is mapped to the Windows code so this case is checked like the others; any other
         // outcome leaves ERROR_SUCCESS.
         SetLastError(errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ERROR_SUCCESS);
         return file != nullptr;
       },
       refused},
      {"delete through a link", [] { return DeleteFileW(u"confined/link/f") != FALSE; }, refused},
      {"attributes through a link",
       [] { return GetFileAttributesW(u"confined/link/f") != INVALID_FILE_ATTRIBUTES; }, refused},
      {"make a folder through a link", [] { return CreateDirectoryW(u"confined/link/made", nullptr) != FALSE; },
       refused},
      {"remove a folder through a link", [] { return RemoveDirectoryW(u"confined/link/empty") != FALSE; },
       refused},
      {"move into a link", [] { return Move(u"confined/real/g", u"confined/link/g"); }, refused,
       true, [] { return ReadAll("confined/real/g") == "inside"; }},
      {"move out of a link", [] { return Move(u"confined/link/f", u"confined/real/f"); }, refused,
       true, [] { return !fs::exists("confined/real/f"); }},
      {"list a link", [] { return List(u"confined/link/*"); }, refused},
      {"list behind a link", [] { return List(u"confined/link/sub/*"); }, refused},
      // The same paths written otherwise.
      {"absolute path below the working folder",
       [] { return Write((fs::current_path() / "confined" / "link" / "new").u16string()); }, refused},
      {"backslashes and the long-path prefix",
       [] {
         const std::u16string path = u"\\\\?\\" + fs::current_path().u16string() + u"\\confined\\link\\f";
         return DeleteFileW(path.c_str()) != FALSE;
       },
       refused},
      {"a dot-dot that leads into a link", [] { return Write(u"confined/real/../link/new"); }, refused},
      {"a dot-dot out of the working folder and back",
       [] { return Write(u"../" + fs::current_path().filename().u16string() + u"/confined/link/new"); }, refused},
      {"a link below the linkable depth", [] { return Write(u"linkable/game/data/new"); }, refused},
      // A link as the last component is acted on as itself, or refused where it would be followed.
      {"open a file link", [] { return Read(u"confined/fileLink"); }, refused},
      {"delete a file link", [] { return DeleteFileW(u"confined/fileLink") != FALSE; }, 0,
       true, [] { return !IsLink("confined/fileLink"); }},
      {"move a file link", [] { return Move(u"confined/fileLink", u"confined/real/moved"); }, 0,
       true, [] { return IsLink("confined/real/moved") && !IsLink("confined/fileLink"); }},
      {"attributes of a folder link",
       [] {
         // Succeeds only if the attributes are those of the link itself, as they are without
         // confinement.
         return GetFileAttributesW(u"confined/link") == (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
       },
       0},
      {"remove a folder link as a folder", [] { return RemoveDirectoryW(u"confined/link") != FALSE; },
       ERROR_DIRECTORY, true, [] { return IsLink("confined/link"); }},
      {"make a folder where a link is", [] { return CreateDirectoryW(u"confined/link", nullptr) != FALSE; },
       ERROR_ALREADY_EXISTS},
      // The roots and their linkable folders are followed; paths below no root are as they always were.
      {"below a root that is a link", [] { return Write(u"linkedRoot/real/new"); }, 0,
       true, [] { return ReadAll("rootplace/real/new") == "new"; }},
      {"in a linkable folder that is a link", [] { return Write(u"linkable/game/new"); }, 0,
       true, [] { return ReadAll("gameplace/new") == "new"; }},
      {"list a linkable folder that is a link", [] { return List(u"linkable/game/*"); }, 0},
      {"a real folder below the root", [] { return Write(u"confined/real/new"); }, 0,
       true, [] { return ReadAll("confined/real/new") == "new"; }},
      {"below no root", [] { return Write(u"plain/link/new"); }, 0,
       false, [] { return ReadAll("outside/new") == "new"; }},
  };
  // Each case gets its own numbered folder under dir, so a write or a move in one case cannot
  // change the layout of the next.
  int index = 0;
  for (const ConfinedCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeLayout(dir / std::to_string(index++));
    // Taken after the layout is made and before the call runs.
    const auto before = test_support::FolderSnapshot("outside");
    // Reset so that only the call under test can set the code checked below.
    SetLastError(ERROR_SUCCESS);
    const bool succeeded = c.call();
    // An error of 0 means the call must succeed; any other value means it must fail with exactly
    // that code.
    EXPECT_EQ(succeeded, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // Only the below-no-root case turns this off, since it writes into outside on purpose.
    if (c.outsideUnchanged) {
      EXPECT_EQ(test_support::FolderSnapshot("outside"), before);
    }
    if (c.after) {
      EXPECT_TRUE(c.after());
    }
  }
}

TEST_F(ConfinedFiles, RootsMustBePlainRelativeFolders) {
  // Refused: empty, absolute, a bare dot-dot, a dot-dot inside the path, and a leading dot folder.
  for (const char* root : {"", "/tmp", "..", "a/../b", "./a"}) {
    SCOPED_TRACE(root);
    EXPECT_FALSE(platform::kernel::ConfineFileCalls(root, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A null root fails too; only the result is checked here.
  EXPECT_FALSE(platform::kernel::ConfineFileCalls(nullptr, 0));
}

TEST(Handles, InvalidHandlesAreRefused) {
  // Neither a null handle nor INVALID_HANDLE_VALUE can be closed.
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD done;
  char byte;
  // An event handle is valid but is not a file, so ReadFile refuses it with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(event, &byte, 1, &done, nullptr));  // not a file
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // FindClose also refuses a handle that did not come from a search.
  EXPECT_FALSE(FindClose(event));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));  // closed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A closed handle can no longer be waited on.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  // GetCurrentThread returns a pseudo-handle, and closing it still succeeds.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

}  // namespace
