/*
 * Tests a Windows-style directory search (FindFirstFileW, FindNextFileW, FindClose) over a
 * temporary folder. Search runs one full search and gathers each returned name with its attributes
 * and 64-bit size into a map, or hands back the first call's error when no handle is made. The
 * Find fixture fills the folder with three files and a subfolder before each test, and Pattern
 * builds a "\\?\" pattern under it. The tests check the listing with "." and "..", wildcard
 * matching, and error codes that tell a missing folder from no match.
 */
#include <map>

#include "tests/platform/support.h"

namespace {

using namespace platform_test;
namespace fs = std::filesystem;

struct Entry {
  DWORD attributes;
  std::uint64_t size;
};

// Every entry of a search, or the error of FindFirstFileW.
std::map<std::u16string, Entry> Search(const std::u16string& pattern, DWORD* firstError = nullptr) {
  // A map keyed by name returns entries sorted by UTF-16 code unit, and a repeated name keeps only
  // its last record.
  std::map<std::u16string, Entry> entries;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  // No handle exists on failure, so FindClose is skipped and the map stays empty.
  if (search == INVALID_HANDLE_VALUE) {
    if (firstError) *firstError = GetLastError();
    return entries;
  }
  do {
    // The two 32-bit halves make one size: high 1 and low 5 give 4294967301.
    entries[data.cFileName] = {data.dwFileAttributes,
                               (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
  } while (FindNextFileW(search, &data));
  // FindNextFileW also returns false on a real failure; this error code marks a normal end of the
  // listing.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));
  return entries;
}

class Find : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    WriteAll(dir / "b", "12345");
    WriteAll(dir / "A.txt", "");
    // 70000 bytes is more than 16 bits can hold, so a truncated size would show.
    WriteAll(dir / "Grüße 日本.dat", std::string(70000, 'x'));
    fs::create_directory(dir / "Z");
    // The inner file must not appear, since the search does not descend into Z.
    WriteAll(dir / "Z" / "inner", "1");
  }
  // The listing's pattern: "\\?\" + path + "\*", with backslashes only.
  std::u16string Pattern(const std::u16string& mask) {
    std::u16string pattern = u"\\\\?\\" + W(dir) + u"\\" + mask;
    for (char16_t& c : pattern) {
      if (c == u'/') c = u'\\';
    }
    return pattern;
  }
};

TEST_F(Find, ListsEveryEntryWithDotsSizesAndAttributes) {
  auto entries = Search(Pattern(u"*"));
  // The four entries made in SetUp, plus "." and "..".
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[u"."].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[u".."].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[u"Z"].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[u"Z"].size, 0u);
  EXPECT_EQ(entries[u"b"].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(entries[u"b"].size, 5u);
  EXPECT_EQ(entries[u"A.txt"].size, 0u);
  EXPECT_EQ(entries[u"Grüße 日本.dat"].size, 70000u);
  // Mixed separators and the drive name reach the same folder.
  std::u16string mixed = u"C:" + W(dir) + u"\\*.*";
  // "*.*" also matches names with no dot, such as "b" and "Z".
  EXPECT_EQ(Search(mixed).size(), 6u);
}

TEST_F(Find, WildcardsInTheLastComponent) {
  struct Case {
    std::u16string mask;
    std::vector<std::u16string> names;
  } cases[] = {
      {u"*.txt", {u"A.txt"}},
      {u"a.TXT", {u"A.txt"}},  // letters match without regard to case
      {u"?", {u".", u"Z", u"b"}},
      {u"*.d?t", {u"Grüße 日本.dat"}},
      {u"Gr*本*", {u"Grüße 日本.dat"}},
  };
  for (const Case& c : cases) {
    auto entries = Search(Pattern(c.mask));
    std::vector<std::u16string> names;
    // Map order is code-unit order, so "." comes before "Z" and "Z" before "b", as the expected
    // vectors list them.
    for (const auto& [name, entry] : entries) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(Find, FailuresTellMissingFolderFromNoMatch) {
  DWORD error = 0;
  EXPECT_TRUE(Search(Pattern(u"missing\\*"), &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(Search(Pattern(u"b\\*"), &error).empty());  // a file is no folder
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(Search(Pattern(u"*.none"), &error).empty());
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  WIN32_FIND_DATAW data;
  EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
