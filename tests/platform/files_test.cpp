#include <cstdio>
#include <cstring>

#include "tests/platform/support.h"

namespace {

using namespace platform_test;
namespace fs = std::filesystem;

class Files : public TempFolder {
 protected:
  HANDLE Open(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(W(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

TEST_F(Files, WriteSeekReadAndSize) {
  fs::path path = dir / "data.bin";
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);

  LARGE_INTEGER size{}, position{}, distance{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 11);
  distance.QuadPart = -5;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[32] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  // At the end: success with nothing read.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
  EXPECT_EQ(done, 0u);

  distance.QuadPart = -12;
  EXPECT_FALSE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  distance.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 11);  // unchanged by the failed seek
  distance.QuadPart = 2;
  ASSERT_TRUE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(file, buffer, 3, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "llo");
  EXPECT_FALSE(SetFilePointerEx(file, distance, nullptr, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  FILE_STANDARD_INFO info{};
  ASSERT_TRUE(GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info)));
  EXPECT_EQ(info.EndOfFile.QuadPart, 11);
  EXPECT_EQ(info.NumberOfLinks, 1u);
  EXPECT_FALSE(info.Directory);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadAll(path), "hello world");
}

TEST_F(Files, DispositionsAndTheirCodes) {
  fs::path path = dir / "f.txt";
  WriteAll(path, "old content");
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

  file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(file);
  EXPECT_EQ(ReadAll(path), "");

  WriteAll(path, "again");
  file = Open(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(ReadAll(path), "");

  file = Open(dir / "new.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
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
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Open(c.path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_EQ(GetFileAttributesW(W(dir / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(W(dir / "no" / "x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileW(W(dir / "missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder is not a file.
  EXPECT_EQ(Open(dir, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(W(dir).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, ShareModeZeroIsExclusive) {
  fs::path path = dir / "login.dat";
  WriteAll(path, "secret");
  HANDLE exclusive = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // A refused CREATE_ALWAYS must not have truncated the file it could not open.
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadAll(path), "secret");
  CloseHandle(exclusive);

  HANDLE shared = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  HANDLE second = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(second);
  CloseHandle(shared);
}

TEST_F(Files, SymbolicLinksAreReparsePoints) {
  fs::create_directory(dir / "real");
  WriteAll(dir / "real" / "f", "x");
  fs::create_directory_symlink(dir / "real", dir / "folderLink");
  fs::create_symlink(dir / "real" / "f", dir / "fileLink");
  fs::create_symlink(dir / "missing", dir / "danglingLink");
  EXPECT_EQ(GetFileAttributesW(W(dir / "folderLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(dir / "fileLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(W(dir / "danglingLink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT);
  // What lies behind a link is looked at as itself.
  EXPECT_EQ(GetFileAttributesW(W(dir / "folderLink" / "f").c_str()), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Files, AttributesAndFolders) {
  WriteAll(dir / "plain", "x");
  EXPECT_EQ(GetFileAttributesW(W(dir / "plain").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(W(dir).c_str()), FILE_ATTRIBUTE_DIRECTORY);

  fs::path sub = dir / "sub";
  EXPECT_TRUE(CreateDirectoryA(sub.string().c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.string().c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(W(dir / "plain").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(W(dir / "a" / "b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Backslashes, and a non-ASCII name.
  std::u16string wide = W(dir) + u"\\sub\\Grüße";
  EXPECT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(sub / "Grüße"));

  EXPECT_FALSE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(W(dir / "plain").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryW(wide.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(W(sub).c_str()));
  EXPECT_FALSE(fs::exists(sub));
}

TEST_F(Files, ProgramsAreCreatedExecutable) {
  auto executable = [](const fs::path& path) {
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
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
  auto ticks = [](FILETIME t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // File systems keep coarser clocks than the system time: allow a second either way.
  EXPECT_GE(ticks(write) + 10000000, ticks(before));
  EXPECT_LE(ticks(write), ticks(after) + 10000000);
  EXPECT_LE(ticks(creation), ticks(write) + 10000000);
}

TEST_F(Files, CRuntimeOpen) {
  std::u16string path = W(dir / "settings.xml");
  FILE* out = _wfopen(path.c_str(), u"wb");
  ASSERT_NE(out, nullptr);
  fputs("<settings/>", out);
  fclose(out);
  FILE* in = _wfopen(path.c_str(), u"rb");
  ASSERT_NE(in, nullptr);
  char buffer[32] = {};
  EXPECT_EQ(fread(buffer, 1, sizeof(buffer), in), 11u);
  fclose(in);
  EXPECT_STREQ(buffer, "<settings/>");
  EXPECT_EQ(_wfopen(W(dir / "missing").c_str(), u"rb"), nullptr);
  EXPECT_EQ(_wfopen(path.c_str(), u"q"), nullptr);
}

TEST(Handles, InvalidHandlesAreRefused) {
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD done;
  char byte;
  EXPECT_FALSE(ReadFile(event, &byte, 1, &done, nullptr));  // not a file
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(event));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));  // closed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

}  // namespace
