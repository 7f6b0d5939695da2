/*
 * Checks File_t, a handle-owning disk file with Win32-style access, share, creation and attribute
 * flags, along with the in-memory MemoryFile_t and the helpers RenameFile, PassesThroughLink,
 * GetFileWriteTime and CloseHandleIfValid. Calls return 0 or an error code and report the bytes
 * moved through a done count, and a read at end of file succeeds with 0 bytes. Handle ownership is
 * checked by counting the process's descriptors in /proc/self/fd, so those tests need a system
 * that provides that directory.
 */
#include "foundation/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FileTest : public TempFolderTest {};

// Reads chunk bytes at a time, at most 16 for the local buffer, until a read gives 0 bytes. done
// starts at 99 so that a Read which leaves it untouched cannot pass for end of file.
std::string ReadAll(File_t& file, std::uint32_t chunk = 4) {
  std::string text;
  for (;;) {
    char buffer[16];
    std::uint32_t done = 99;
    EXPECT_EQ(file.Read(buffer, chunk, &done), 0u);
    if (done == 0) return text;
    text.append(buffer, done);
  }
}

// The iterator holds a descriptor of its own while counting, the same one in every call, so only
// differences between counts carry meaning.
std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST_F(FileTest, WritesReadsSeeksAndTellsOnADiskFile) {
  File_t file;
  ASSERT_EQ(file.Open("data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), 0u);
  std::uint32_t done = 0;
  ASSERT_EQ(file.Write("hello world", 11, &done), 0u);
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(file.Tell(), 11);
  EXPECT_EQ(file.GetSize(), 11u);

  ASSERT_EQ(file.Seek(0, SeekFromStart), 0u);
  char buffer[8] = {};
  ASSERT_EQ(file.Read(buffer, 5, &done), 0u);
  EXPECT_EQ(std::string(buffer, done), "hello");
  EXPECT_EQ(file.Tell(), 5);

  // From position 5, a forward seek of 1 skips the space, so the rest reads as "world".
  ASSERT_EQ(file.Seek(1, SeekFromCurrent), 0u);
  EXPECT_EQ(ReadAll(file), "world");
  // At the end a read is a success that gives 0 bytes.
  ASSERT_EQ(file.Read(buffer, 8, &done), 0u);
  EXPECT_EQ(done, 0u);

  // Seeking 5 back from the end lands on 6. Writing 6 bytes there overwrites 5 and appends 1, so
  // the file grows to 12.
  ASSERT_EQ(file.Seek(-5, SeekFromEnd), 0u);
  ASSERT_EQ(file.Write("WORLD!", 6, &done), 0u);
  EXPECT_EQ(file.GetSize(), 12u);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(test_support::ReadAll("data.bin"), "hello WORLD!");

  ASSERT_EQ(file.Open("data.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 0u);
  // A chunk size of 5 reads the 12 bytes as 5, 5, 2 and then 0.
  EXPECT_EQ(ReadAll(file, 5), "hello WORLD!");
}

TEST_F(FileTest, ReportsErrorsAndClosedState) {
  File_t file;
  EXPECT_EQ(file.Open("missing.bin", GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(file.Open("no-folder/missing.bin", GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
            ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(file.IsOpen());

  char buffer[4];
  std::uint32_t done = 7;
  // Read, Write and Seek on a closed file fail with ERROR_INVALID_HANDLE, and Read clears done.
  // GetSize gives 0 and Tell gives -1 instead of an error.
  EXPECT_EQ(file.Read(buffer, 4, &done), ERROR_INVALID_HANDLE);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file.Write("x", 1, &done), ERROR_INVALID_HANDLE);
  EXPECT_EQ(file.Seek(0, SeekFromStart), ERROR_INVALID_HANDLE);
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.Tell(), -1);

  // A file opened for reading refuses writes with the platform's error.
  WriteFile("read-only.bin", "abc");
  ASSERT_EQ(file.Open("read-only.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 0u);
  EXPECT_NE(file.Write("x", 1, &done), 0u);
  EXPECT_EQ(test_support::ReadAll("read-only.bin"), "abc");
}

TEST_F(FileTest, RefusesPathsThatAreNotExactUtf8) {
  File_t file;
  // The lenient conversion would drop the bad byte or cut at the NUL and name "ab" or "a".
  EXPECT_EQ(file.Open("a\xFF" "b", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), 123u);
  EXPECT_EQ(file.Open(std::string("a\0b", 3), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), 123u);
  // Neither refused call creates anything in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  ASSERT_EQ(file.Open("gr\xC3\xBC\xC3\x9F" "e.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), 0u);
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(folder / u8"grüße.txt"));
}

TEST_F(FileTest, OpeningAgainClosesTheHandleHeldSoFar) {
  WriteFile("first.txt", "first");
  WriteFile("second.txt", "second");
  std::size_t before = OpenDescriptorCount();
  {
    File_t file;
    // Fifty opens alternate between the two files and end on second.txt. Each open must release
    // the previous handle, leaving exactly one extra descriptor.
    for (int i = 0; i < 50; ++i)
      ASSERT_EQ(file.Open(i % 2 == 0 ? "first.txt" : "second.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL),
                0u);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(ReadAll(file), "second");
    // A failed reopen leaves the file closed, not holding the old handle.
    EXPECT_EQ(file.Open("missing.txt", GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenDescriptorCount(), before);
    ASSERT_EQ(file.Open("first.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 0u);
  }
  // Leaving the scope closes the last handle through the destructor.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(FileTest, MoveHandsTheHandleOver) {
  WriteFile("a.txt", "abc");
  File_t first;
  ASSERT_EQ(first.Open("a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), 0u);
  // A move, by construction or by assignment, leaves the source closed while the target keeps
  // working on the same file.
  File_t second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(ReadAll(second), "abc");
  File_t third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(third.GetSize(), 3u);
}

TEST_F(FileTest, CloseHandleIfValidClosesOnceAndSkipsInvalidHandles) {
  WriteFile("a.txt", "abc");
  std::size_t before = OpenDescriptorCount();
  HANDLE handle = CreateFileW(u"a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDescriptorCount(), before + 1);
  // Closing sets the handle to INVALID_HANDLE_VALUE, so a repeat call does nothing. A null handle
  // and a null pointer are both skipped.
  CloseHandleIfValid(&handle);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenDescriptorCount(), before);
  CloseHandleIfValid(&handle);  // a second call has nothing to close
  HANDLE none = nullptr;
  CloseHandleIfValid(&none);
  EXPECT_EQ(none, nullptr);
  CloseHandleIfValid(nullptr);
}

// Seeks on a memory file: origin, offset, and where the position ends up.
struct MemorySeekCase {
  const char* name;
  std::uint64_t size;
  // start is the position before the seek; result and position are the expected return code and
  // the Tell afterwards.
  std::uint64_t start;
  std::int64_t offset;
  int origin;
  std::uint32_t result;
  std::int64_t position;
};

TEST(MemoryFileTest, SeeksFollowTheOriginAndRejectPositionsOutsideTheData) {
  // A failed seek does not keep the old position; it moves to the origin. From the start that is
  // 0, and from the end it is the size, as with start 0, offset 1 from the end, which ends at 3.
  // From the current position it stays put. INT64_MIN and INT64_MAX fail rather than wrap.
  const MemorySeekCase cases[] = {
      {"before the start", 3, 2, -1, SeekFromStart, 160, 0},
      {"to the end", 3, 1, 0, SeekFromEnd, 0, 3},
      {"past the end from the start", 3, 2, 5, SeekFromStart, 160, 0},
      {"past the end from the end", 3, 0, 1, SeekFromEnd, 160, 3},
      {"back from the end", 3, 0, -3, SeekFromEnd, 0, 0},
      {"too far back from the end", 3, 0, -4, SeekFromEnd, 160, 3},
      {"back from the current position", 3, 2, -1, SeekFromCurrent, 0, 1},
      {"too far back from the current position", 3, 2, -3, SeekFromCurrent, 160, 2},
      {"to the end from the current position", 3, 1, 2, SeekFromCurrent, 0, 3},
      {"on an empty file", 0, 0, 0, SeekFromEnd, 0, 0},
      {"the most negative offset", 3, 3, INT64_MIN, SeekFromCurrent, 160, 3},
      {"the largest offset", 3, 3, INT64_MAX, SeekFromCurrent, 160, 3},
      {"an unknown origin", 3, 2, 0, 3, ERROR_INVALID_PARAMETER, 2},
  };
  for (const MemorySeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile_t file(Bytes(c.size, 0xAB));
    file.position = c.start;
    EXPECT_EQ(file.Seek(c.offset, c.origin), c.result);
    EXPECT_EQ(file.Tell(), c.position);
    EXPECT_EQ(file.GetSize(), c.size);
  }
}

TEST(MemoryFileTest, ReadsStopAtTheEnd) {
  MemoryFile_t file(Bytes{1, 2, 3});
  std::uint8_t buffer[8] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(file.Seek(1, SeekFromStart), 0u);
  ASSERT_EQ(file.Read(buffer, 8, &done), 0u);
  // From position 1 only 2 of the 8 requested bytes exist, so done is 2 and Tell lands on 3.
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(Bytes(buffer, buffer + done), (Bytes{2, 3}));
  EXPECT_EQ(file.Tell(), 3);
  ASSERT_EQ(file.Seek(0, SeekFromEnd), 0u);
  ASSERT_EQ(file.Read(buffer, 8, &done), 0u);
  EXPECT_EQ(done, 0u);
  // A position set beyond the data reads nothing rather than past the vector.
  file.position = 10;
  ASSERT_EQ(file.Read(buffer, 8, &done), 0u);
  EXPECT_EQ(done, 0u);
}

TEST(MemoryFileTest, WritesGrowTheDataOnlyWhenTheyRunPastItsEnd) {
  MemoryFile_t file(Bytes{1, 2, 3});
  const std::uint8_t ten[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  std::uint32_t done = 0;
  ASSERT_EQ(file.Seek(2, SeekFromStart), 0u);
  // Writing 10 bytes at position 2 overwrites the last byte and appends 9, so the size becomes 2 +
  // 10 = 12.
  ASSERT_EQ(file.Write(ten, 10, &done), 0u);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(file.GetSize(), 12u);
  EXPECT_EQ(file.Tell(), 12);
  EXPECT_EQ(file.data, (Bytes{1, 2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

  ASSERT_EQ(file.Seek(0, SeekFromStart), 0u);
  ASSERT_EQ(file.Write(ten, 2, &done), 0u);
  EXPECT_EQ(file.GetSize(), 12u);
  EXPECT_EQ(file.data[0], 10);
  EXPECT_EQ(file.data[2], 10);

  // A null buffer with length 0 succeeds, moves nothing and leaves the position at 2.
  ASSERT_EQ(file.Write(nullptr, 0, &done), 0u);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file.Tell(), 2);
}

TEST(MemoryFileTest, CopiesAndMovesWorkOnTheirOwnBytes) {
  MemoryFile_t original(Bytes{1, 2, 3});
  original.position = 1;
  // The copy has its own bytes and position, so its write at 1 leaves the original unchanged.
  MemoryFile_t copy(original);
  std::uint32_t done = 0;
  const std::uint8_t nine = 9;
  ASSERT_EQ(copy.Write(&nine, 1, &done), 0u);
  EXPECT_EQ(copy.data, (Bytes{1, 9, 3}));
  EXPECT_EQ(original.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(original.Tell(), 1);

  MemoryFile_t moved(std::move(copy));
  // The move keeps position 2, reached by the copy's write, so the next read gives 3.
  EXPECT_EQ(moved.Tell(), 2);
  std::uint8_t byte = 0;
  ASSERT_EQ(moved.Read(&byte, 1, &done), 0u);
  EXPECT_EQ(byte, 3);

  MemoryFile_t assigned;
  assigned = original;
  ASSERT_EQ(assigned.Seek(0, SeekFromEnd), 0u);
  ASSERT_EQ(assigned.Write(&nine, 1, &done), 0u);
  EXPECT_EQ(assigned.GetSize(), 4u);
  EXPECT_EQ(original.GetSize(), 3u);
}

TEST_F(FileTest, RenameFileReplacesTheTarget) {
  WriteFile("new.txt", "new");
  WriteFile("old.txt", "old");
  // The rename succeeds even though old.txt exists, and it replaces that file.
  EXPECT_TRUE(RenameFile("new.txt", "old.txt"));
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
  EXPECT_EQ(test_support::ReadAll("old.txt"), "new");

  EXPECT_FALSE(RenameFile("missing.txt", "other.txt"));
  EXPECT_FALSE(std::filesystem::exists("other.txt"));
  // A target name that is not valid UTF-8 fails and leaves the source in place.
  EXPECT_FALSE(RenameFile("old.txt", "o\xFFld.txt"));
  EXPECT_TRUE(std::filesystem::exists("old.txt"));
}

TEST_F(FileTest, PassesThroughLinkLooksAtEveryFolderBelowTheRoot) {
  std::filesystem::create_directories("root/real/sub");
  WriteFile("root/real/f", "x");
  std::filesystem::create_directory_symlink(folder / "root" / "real", "root/folderLink");
  std::filesystem::create_symlink(folder / "root" / "real" / "f", "root/fileLink");
  const struct {
    const char* rel;
    bool throughLink;
  } cases[] = {{"real/f", false},          {"real/sub/f", false},   {"missing/f", false},
               {"folderLink", false},      {"fileLink", false},     {"folderLink/f", true},
               {"folderLink\\f", true},    {"folderLink/sub/f", true}, {"real/../folderLink/f", true}};
  // Only folders passed through below the root count. A link as the last component does not count,
  // a backslash separates like a slash, and "real/../folderLink/f" still passes through the link.
  for (const auto& c : cases) EXPECT_EQ(PassesThroughLink("root/", c.rel), c.throughLink) << c.rel;
  // The root is the caller's to trust: a game folder may be a link its user made.
  EXPECT_FALSE(PassesThroughLink("root/folderLink/", "sub/f"));
}

// Converts seconds since 1970 to the file clock, so a test can set a write time with
// std::filesystem::last_write_time.
std::filesystem::file_time_type FileTimeAt(std::int64_t secondsSince1970) {
  return std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::seconds>(std::chrono::seconds(secondsSince1970)));
}

TEST_F(FileTest, GetFileWriteTimeGivesSecondsSince1970) {
  EXPECT_EQ(GetFileWriteTime("missing.txt"), 0);
  EXPECT_EQ(GetFileWriteTime(nullptr), 0);

  WriteFile("now.txt", "x");
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(GetFileWriteTime("now.txt")), static_cast<double>(now), 3.0);

  WriteFile("past.txt", "x");
  std::filesystem::last_write_time("past.txt", FileTimeAt(1000000000));
  EXPECT_EQ(GetFileWriteTime("past.txt"), 1000000000);

  // A time in the future counts as now; one before 1970 as 0.
  WriteFile("future.txt", "x");
  // A time one day ahead is read back as the current time, not the future value, and a time a year
  // before 1970 is read back as 0.
  std::filesystem::last_write_time("future.txt", FileTimeAt(now + 86400));
  EXPECT_NEAR(static_cast<double>(GetFileWriteTime("future.txt")), static_cast<double>(std::time(nullptr)), 3.0);
  WriteFile("old.txt", "x");
  std::filesystem::last_write_time("old.txt", FileTimeAt(-86400 * 365));
  EXPECT_EQ(GetFileWriteTime("old.txt"), 0);

  // A file held open for writing elsewhere still tells its time.
  File_t writer;
  ASSERT_EQ(writer.Open("past.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL),
            0u);
  // The writer shares reads and writes, so reading the time still gives 1000000000.
  EXPECT_EQ(GetFileWriteTime("past.txt"), 1000000000);
}

}  // namespace
