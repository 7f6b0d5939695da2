/*
 * Checks two directory listers and the sort they use. FileList_t takes a UTF-8 folder path and
 * yields entries of name, size and directory flag, plus an error code when the folder cannot be
 * read; ListDirectory works from a full UTF-16 search pattern and keeps UTF-16 names. Both put "."
 * and ".." first, then the other directories, then the files, each group ordered by bytes or
 * 16-bit units, and both list drives when given no path. QuickSort is compared with std::sort,
 * also using FileList_t::IsAfter and IsSame, and checked for stack depth on ordered input.
 */
#include "foundation/file_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "temp_folder.h"

namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Eq;
using ::testing::FieldsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class FileListTest : public TempFolderTest {};

template <typename Listing>
auto Names(const Listing& listing) {
  // The element type comes from the entries' name field, so this one helper yields std::string
  // names for FileList_t and std::u16string names for ListDirectory.
  std::vector<decltype(listing.entries[0].name)> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  return names;
}

template <typename Entry>
auto Tuples(const std::vector<Entry>& entries) {
  // Size and directory flag travel with the name, so a single comparison checks all three.
  std::vector<std::tuple<decltype(Entry::name), std::uint64_t, bool>> result;
  for (const Entry& entry : entries) result.emplace_back(entry.name, entry.size, entry.isDirectory);
  return result;
}

TEST_F(FileListTest, DirectoriesComeFirstThenFilesInByteOrder) {
  std::filesystem::create_directories("Games/Z");
  WriteFile("Games/b", "bbb");
  WriteFile("Games/A", "A");
  WriteFile("Games/a", "aa");

  FileList_t list("Games");
  EXPECT_EQ(list.error, 0);
  // "A" (0x41) sorts before "a" (0x61) because names compare byte by byte with no case folding.
  // Directories get size 0, and the folder Z still comes ahead of every file.
  EXPECT_EQ(Tuples(list.entries), (std::vector<std::tuple<std::string, std::uint64_t, bool>>{
                                      {".", 0, true},
                                      {"..", 0, true},
                                      {"Z", 0, true},
                                      {"A", 1, false},
                                      {"a", 2, false},
                                      {"b", 3, false},
                                  }));
}

TEST_F(FileListTest, TheFolderMayBeWrittenWithOrWithoutSeparators) {
  std::filesystem::create_directories("Games/sub");
  WriteFile("Games/file.txt", "x");
  WriteFile("file-in-working-directory.txt", "x");
  const std::vector<std::string> expected = {".", "..", "sub", "file.txt"};
  // A leading slash or backslash does not make the path absolute: "/Games" and "\Games" list the
  // same folder under the working directory, and "Games/sub/.." resolves back to Games.
  for (const char* path : {"Games", "Games/", "/Games", "\\Games", "Games\\", "./Games", "Games/sub/.."}) {
    SCOPED_TRACE(path);
    FileList_t list(path);
    EXPECT_EQ(list.error, 0);
    EXPECT_EQ(Names(list), expected);
  }
  // "." and "/" are the working directory itself.
  EXPECT_EQ(Names(FileList_t(".")), (std::vector<std::string>{".", "..", "Games", "file-in-working-directory.txt"}));
  EXPECT_EQ(Names(FileList_t("/")), (std::vector<std::string>{".", "..", "Games", "file-in-working-directory.txt"}));
}

TEST_F(FileListTest, NamesSortByUtf8BytesAndSizesKeepTheirHighPart) {
  std::filesystem::create_directory("n");
  WriteFile(u8"n/é", "");                  // C3 A9
  WriteFile(u8"n/Ａ", "");                 // EF BC A1
  WriteFile(u8"n/😀", "");                 // F0 9F 98 80
  WriteFile("n/z", "");
  WriteFile("n/zz", "");
  std::filesystem::resize_file("n/zz", (std::uint64_t{5} << 30) + 7);  // sparse, above 4 GiB
  FileList_t list("n");
  // Lead bytes 0x7A < 0xC3 < 0xEF < 0xF0 decide the order, and "z" precedes "zz" because it is a
  // prefix of it.
  EXPECT_EQ(Names(list), (std::vector<std::string>{".", "..", "z", "zz", "\xC3\xA9", "\xEF\xBC\xA1",
                                                     "\xF0\x9F\x98\x80"}));
  // entries[3] is "zz". Its size of 5 GiB + 7 must come back whole, not cut to the low 32 bits.
  EXPECT_EQ(list.entries[3].size, (std::uint64_t{5} << 30) + 7);
}

TEST_F(FileListTest, AMissingFolderGivesTheErrorAndNoEntries) {
  FileList_t list("missing");
  // A missing folder may be reported as either 2 or 3, and the entry list stays empty.
  EXPECT_THAT(list.error, AnyOf(Eq(2), Eq(3)));
  EXPECT_THAT(list.entries, IsEmpty());

  FileList_t notUtf8("bad\xFF");
  EXPECT_EQ(notUtf8.error, 123);
  EXPECT_THAT(notUtf8.entries, IsEmpty());
}

TEST(FileListDrivesTest, AnEmptyPathListsTheDrivesAsDirectories) {
  // A null pointer and an empty string both mean no folder, and the result is the drive list. Each
  // name has two characters and ends in ':', and "C:" must appear as a directory with size 0.
  for (const char* path : {static_cast<const char*>(nullptr), ""}) {
    FileList_t list(path);
    EXPECT_EQ(list.error, 0);
    EXPECT_THAT(Tuples(list.entries), Contains(FieldsAre(std::string("C:"), 0u, true)));
    for (const auto& entry : list.entries) {
      EXPECT_EQ(entry.name.size(), 2u);
      EXPECT_EQ(entry.name[1], ':');
    }
  }
  for (const char16_t* pattern : {static_cast<const char16_t*>(nullptr), u""}) {
    ListDirectory list(pattern);
    EXPECT_EQ(list.error, 0);
    EXPECT_THAT(Tuples(list.entries), Contains(FieldsAre(std::u16string(u"C:"), 0u, true)));
  }
}

TEST_F(FileListTest, ListDirectoryTakesAFullPatternAndKeepsUtf16Names) {
  std::filesystem::create_directories(u8"Downloads/Launcher/7/Ünter");
  WriteFile(u8"Downloads/Launcher/7/😀", "1234");
  WriteFile(u8"Downloads/Launcher/7/Ａ", "");
  WriteFile(u8"Downloads/Launcher/7/é", "12");
  // The pattern is a full path, so it is built from the absolute path of the temporary folder.
  std::u16string cwd = folder.u16string();

  // Slashes and backslashes mixed as the updater builds them.
  for (const std::u16string& pattern : {cwd + u"\\Downloads\\Launcher\\7\\*", cwd + u"/Downloads/Launcher/7/*"}) {
    ListDirectory list(pattern.c_str());
    EXPECT_EQ(list.error, 0);
    // By 16-bit units: U+00E9 < U+D83D (the emoji's high surrogate) < U+FF21.
    EXPECT_EQ(Tuples(list.entries), (std::vector<std::tuple<std::u16string, std::uint64_t, bool>>{
                                        {u".", 0, true},
                                        {u"..", 0, true},
                                        {u"Ünter", 0, true},
                                        {u"é", 2, false},
                                        {u"😀", 4, false},
                                        {u"Ａ", 0, false},
                                    }));
  }

  // The pattern is used as given: a bare folder gets no "*", so its content is not listed.
  ListDirectory bare((cwd + u"/Downloads/Launcher/7").c_str());
  EXPECT_THAT(Names(bare), Not(Contains(u"é")));
  EXPECT_THAT(Names(bare), Not(Contains(u"..")));

  ListDirectory missing((cwd + u"\\Downloads\\Launcher\\0\\*").c_str());
  EXPECT_THAT(missing.error, AnyOf(Eq(2), Eq(3)));
  EXPECT_THAT(missing.entries, IsEmpty());
}

// QuickSort must agree with std::sort: the output is ordered and a permutation of the input.
TEST(QuickSortTest, SortsLikeStdSortForManySizesAndValueRanges) {
  // A fixed seed draws the same values on every run, so a failing size, range and shape can be
  // rerun.
  std::mt19937 random(12345);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
  for (std::size_t n : {100, 127, 128, 129, 500, 1000, 3000}) sizes.push_back(n);
  // QuickSort takes a greater-than predicate and an equality predicate. With these two, the result
  // is ascending, which matches std::sort's default order.
  auto isAfter = [](const int& a, const int& b) { return a > b; };
  auto isSame = [](const int& a, const int& b) { return a == b; };
  for (std::size_t n : sizes) {
    // Range 1 makes every value 0, ranges 2 and 5 give many duplicates, and 1 << 30 makes values
    // nearly all distinct. Shapes 0, 1 and 2 are random, ascending and descending input.
    for (int range : {1, 2, 5, 1000, 1 << 30}) {
      for (int shape = 0; shape < 3; ++shape) {
        std::vector<int> values(n);
        std::uniform_int_distribution<int> pick(-range / 2, range / 2);
        for (int& value : values) value = pick(random);
        if (shape == 1) std::sort(values.begin(), values.end());
        if (shape == 2) std::sort(values.rbegin(), values.rend());
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        QuickSort(values.data(), values.size(), isAfter, isSame);
        ASSERT_EQ(values, expected) << "size " << n << ", range " << range << ", shape " << shape;
      }
    }
  }
}

TEST(QuickSortTest, SortsDirectoryEntriesWithThePlainFunctionPredicates) {
  std::mt19937 random(7);
  std::vector<FileList_t::FileDesc_t> entries;
  for (int i = 0; i < 300; ++i) {
    std::string name;
    // length runs from random() % 4 down to 0, giving names of 1 to 4 bytes. Each byte is picked
    // on its own from a 7-byte set, so multi-byte sequences can be split. About one entry in three
    // is a directory.
    for (int length = random() % 4; length >= 0; --length) name.push_back(static_cast<char>("aAzZ.\xC3\xA9"[random() % 7]));
    entries.push_back({name, 0, random() % 3 == 0});
  }
  std::vector<FileList_t::FileDesc_t> expected = entries;
  // IsAfter(b, a) serves as less-than, so expected is ascending in the order IsAfter defines.
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return FileList_t::IsAfter(b, a); });
  QuickSort(entries.data(), entries.size(), &FileList_t::IsAfter, &FileList_t::IsSame);
  EXPECT_EQ(Tuples(entries), Tuples(expected));
  EXPECT_TRUE(std::is_partitioned(entries.begin(), entries.end(), [](const auto& e) { return e.isDirectory; }));
}

// Ordered input makes every partition one-sided; the stack must still stay shallow.
TEST(QuickSortTest, OrderedInputKeepsTheStackShallow) {
  for (bool descending : {false, true}) {
    std::vector<int> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = descending ? static_cast<int>(values.size() - i) : static_cast<int>(i);
    std::uintptr_t highest = 0;
    std::uintptr_t lowest = UINTPTR_MAX;
    // Each comparator call records its own frame address. The spread between the highest and
    // lowest address seen approximates how far the stack grew during the sort.
    // __builtin_frame_address ties this test to GCC or Clang.
    auto isAfter = [&](const int& a, const int& b) {
      auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      highest = std::max(highest, frame);
      lowest = std::min(lowest, frame);
      return a > b;
    };
    QuickSort(values.data(), values.size(), isAfter, [](const int& a, const int& b) { return a == b; });
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // log2(4096) levels of a few hundred bytes each; one level per element would need far more.
    EXPECT_LT(highest - lowest, 32u * 1024u) << (descending ? "descending" : "ascending");
  }
}

}  // namespace
