/*
 * Tests the path and time calls: GetFullPathNameW, GetLogicalDriveStringsW with GetFileAttributesW
 * on the one drive, and GetSystemTimeAsFileTime. The cases show Windows paths turned into POSIX
 * ones by text alone: "C:" and "\\?\" are dropped, backslashes become slashes, "." and ".." are
 * folded, and relative paths are joined to the current directory.
 */
#include <filesystem>

#include "tests/platform/support.h"

namespace {

using platform_test::W;

std::u16string FullPath(const std::u16string& path) {
  WCHAR buffer[4096];
  DWORD length = GetFullPathNameW(path.c_str(), 4096, buffer, nullptr);
  EXPECT_GT(length, 0u) << "error " << GetLastError();
  // The returned length leaves out the NUL, so the string is exactly the path; a failure gives 0
  // and an empty string.
  return std::u16string(buffer, length);
}

TEST(Paths, FullPathResolvesAgainstTheCurrentDirectoryByText) {
  std::u16string cwd = W(std::filesystem::current_path());
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u".", cwd},
      {u"a\\b\\..\\c", cwd + u"/a/c"},
      {u"Games/", cwd + u"/Games/"},
      {u"/x/./y//z/", u"/x/y/z/"},
      {u"\\x\\..\\..\\y", u"/y"},
      {u"C:\\dir\\f.txt", u"/dir/f.txt"},
      {u"C:\\", u"/"},
      {u"\\\\?\\C:\\dir\\f", u"/dir/f"},
      {u"\\\\?\\/dir\\sub/f", u"/dir/sub/f"},
      {u"\\\\?\\\\\\dir", u"/dir"},  // "\\?\" + "/" + "\" + name, once '/' became '\'
      {u"Grüße\\日本", cwd + u"/Grüße/日本"},
  };
  // ".." above the root stays at the root, so "\x\..\..\y" becomes "/y".
  for (const Case& c : cases) EXPECT_EQ(FullPath(c.in), c.out);
}

TEST(Paths, FullPathReportsTheSizeNeededAndTheFilePart) {
  WCHAR small[4];
  DWORD needed = GetFullPathNameW(u"/abc/def", 4, small, nullptr);
  // A buffer that is too small gets the size needed, counting the NUL.
  EXPECT_EQ(needed, 9u);  // 8 characters and the NUL
  WCHAR exact[9];
  LPWSTR filePart = nullptr;
  // When the path fits, the result counts no NUL, and filePart points at the last component inside
  // exact.
  EXPECT_EQ(GetFullPathNameW(u"/abc/def", 9, exact, &filePart), 8u);
  EXPECT_EQ(std::u16string(exact), u"/abc/def");
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::u16string(filePart), u"def");
  EXPECT_EQ(GetFullPathNameW(u"/abc/", 9, exact, &filePart), 5u);
  // A trailing separator leaves no file part, so filePart is set to null.
  EXPECT_EQ(filePart, nullptr);
  EXPECT_EQ(GetFullPathNameW(u"", 9, exact, nullptr), 0u);
  EXPECT_EQ(GetFullPathNameW(u"D:\\x", 9, exact, nullptr), 0u);  // the one drive is C:
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFullPathNameW(u"\\\\?\\UNC\\server\\share", 9, exact, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

TEST(Paths, OneDriveStandsForTheRoot) {
  WCHAR buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // 5 is "C:\", its NUL and the NUL that ends the list; the buffer is left untouched.
  EXPECT_EQ(GetLogicalDriveStringsW(4, buffer), 5u);  // too small: the size needed
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(GetLogicalDriveStringsW(8, buffer), 4u);
  // Four characters come back, and the list ends with two NULs.
  EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"C:\\\0\0", 5));
  EXPECT_EQ(GetFileAttributesW(buffer), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Paths, SystemTimeCountsFrom1601) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100 ns ticks, so dividing by 10000000 gives seconds; subtracting the seconds
  // between the two epochs gives Unix time.
  auto unixSeconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
  auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(unixSeconds), static_cast<double>(expected), 2.0);
}

}  // namespace
