/*
 * Checks the byte helpers behind the version handling: big-endian reads and writes into a
 * ByteSpan_t that never run past its end, WriteUInt32Exact over a FileBase_t, the packing of five
 * version components into 32 bits, and the four-byte version file. WriteVersion and ReadVersion
 * take any file object, so MemoryFile_t and FakeWriteFile are used for them, while
 * WriteVersionFile and ReadVersionFile run in a temporary folder. The last test checks that the
 * performance frequency is read once and that timestamps count hundreds of nanoseconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/byte_span.h"
#include "foundation/file.h"
#include "foundation/time.h"
#include "foundation/version.h"
#include "platform/kernel.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each read or write needs four bytes left. With only three, the span comes back unchanged, the
// buffer keeps its 0xEE fill and the target keeps 7, so a caller sees a short span because
// remaining does not drop.
TEST(ByteSpanTest, WritesAndReadsBigEndianOnlyWhenTheValueFits) {
  std::uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

  ByteSpan_t shortSpan = WriteUInt32BigEndian({buffer, 3}, 0x12345678);
  EXPECT_EQ(shortSpan.data, buffer);
  EXPECT_EQ(shortSpan.remaining, 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(8, 0xEE));

  ByteSpan_t next = WriteUInt32BigEndian({buffer, 8}, 0x12345678);
  EXPECT_EQ(next.data, buffer + 4);
  EXPECT_EQ(next.remaining, 4u);
  // Each returned span is passed to the next call. Eight bytes hold two values, which leaves
  // remaining at 0 and data at buffer + 8, and a further write there changes nothing.
  next = WriteUInt32BigEndian(next, 0xFFFFFFFE);
  EXPECT_EQ(next.remaining, 0u);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(WriteUInt32BigEndian(next, 1).data, buffer + 8);

  std::uint32_t value = 7;
  ByteSpan_t read = ReadUInt32BigEndian({buffer, 3}, &value);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(read.remaining, 3u);
  read = ReadUInt32BigEndian({buffer, 8}, &value);
  EXPECT_EQ(value, 0x12345678u);
  read = ReadUInt32BigEndian(read, &value);
  EXPECT_EQ(value, 0xFFFFFFFEu);
  EXPECT_EQ(read.data, buffer + 8);
  EXPECT_EQ(read.remaining, 0u);

  // A span without a buffer has no room.
  EXPECT_EQ(WriteUInt32BigEndian({nullptr, 4}, 1).remaining, 4u);
}

TEST(ByteSpanTest, WriteBytesCopiesWholeBlocksOrNothing) {
  std::uint8_t buffer[5] = {};
  const std::uint8_t block[] = {1, 2, 3};
  ByteSpan_t span = WriteBytes({buffer, 5}, {block, 3});
  EXPECT_EQ(span.data, buffer + 3);
  EXPECT_EQ(span.remaining, 2u);
  ByteSpan_t full = WriteBytes(span, {block, 3});  // does not fit
  EXPECT_EQ(full.data, span.data);
  EXPECT_EQ(full.remaining, 2u);
  // A null source or a zero length copies nothing and leaves the span where it was.
  EXPECT_EQ(WriteBytes(span, {nullptr, 1}).remaining, 2u);
  EXPECT_EQ(WriteBytes(span, {block, 0}).remaining, 2u);
  span = WriteBytes(span, {block + 1, 2});
  EXPECT_EQ(span.remaining, 0u);
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{1, 2, 3, 2, 3}));
}

// A file that accepts fewer bytes than it is given, or fails with a fixed error.
class FakeWriteFile : public FileBase_t {
 public:
  // accepts caps how many bytes one Write takes. A nonzero error makes every Write fail with that
  // code and take nothing, while size and position follow the bytes written so far.
  FakeWriteFile(std::uint32_t accepts, std::uint32_t error) : accepts(accepts), error(error) {}
  std::uint32_t Read(void*, std::uint32_t, std::uint32_t* done) override { return *done = 0, 0; }
  std::uint64_t GetSize() override { return written.size(); }
  std::uint32_t Seek(std::int64_t, int) override { return 0; }
  std::int64_t Tell() override { return static_cast<std::int64_t>(written.size()); }
  std::uint32_t Write(const void* buffer, std::uint32_t length, std::uint32_t* done) override {
    *done = 0;
    if (error != 0) return error;
    *done = std::min(length, accepts);
    written.insert(written.end(), static_cast<const std::uint8_t*>(buffer),
                   static_cast<const std::uint8_t*>(buffer) + *done);
    return 0;
  }
  std::uint32_t accepts;
  std::uint32_t error;
  Bytes written;
};

// These are the four bytes of 786467. If the file takes 3 of them, or none, the result is
// ERROR_WRITE_FAULT, while an error from the file itself comes back unchanged.
TEST(WriteUInt32ExactTest, ReportsShortWritesAndPassesErrorsOn) {
  const std::uint8_t bytes[4] = {0, 0x0C, 0, 0x23};
  FakeWriteFile whole(4, 0), shortWrite(3, 0), nothing(0, 0), failing(4, ERROR_DISK_FULL);
  EXPECT_EQ(WriteUInt32Exact(whole, bytes), 0u);
  EXPECT_EQ(whole.written, (Bytes{0, 0x0C, 0, 0x23}));
  EXPECT_EQ(WriteUInt32Exact(shortWrite, bytes), ERROR_WRITE_FAULT);
  EXPECT_EQ(WriteUInt32Exact(nothing, bytes), ERROR_WRITE_FAULT);
  EXPECT_EQ(WriteUInt32Exact(failing, bytes), ERROR_DISK_FULL);
}

// The fields, from the top, are 2, 6, 6, 7 and 11 bits wide, at shifts 30, 24, 18, 11 and 0. For
// example, {0,0,3,0,35} gives 3<<18 + 35 = 786467. Values are not masked: 2048 in the last field
// lands on the fourth field's bit, 64 in the second lands on the first field's, and bits above 31
// are dropped.
TEST(VersionTest, PacksTheFiveComponentsInto32Bits) {
  struct Case {
    unsigned components[5];
    std::uint32_t packed;
  };
  const Case cases[] = {
      {{0, 0, 3, 0, 35}, 786467},
      {{1, 0, 0, 0, 0}, 0x40000000},
      {{3, 63, 63, 127, 2047}, 0xFFFFFFFF},
      {{0, 0, 0, 0, 2048}, 0x800},        // spills into the field above
      {{0, 0, 0, 1, 0}, 0x800},
      {{0, 64, 0, 0, 0}, 0x40000000},
      {{4, 0, 0, 0, 0}, 0},               // above bit 31: lost
      {{0, 0, 0, 0, 0xFFFFFFFF}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(PackLauncherVersion(c.components), c.packed);
}

// The packed value is written most significant byte first, so 786467 becomes 00 0C 00 23. A file
// that accepts only 2 bytes makes the write fail.
TEST(VersionTest, VersionsGoToFilesAsFourBigEndianBytes) {
  MemoryFile_t memory;
  const unsigned launcher[5] = {0, 0, 3, 0, 35};
  ASSERT_EQ(WriteVersion(memory, PackLauncherVersion(launcher)), 0u);
  EXPECT_EQ(memory.data, (Bytes{0x00, 0x0C, 0x00, 0x23}));
  const unsigned first[5] = {1, 0, 0, 0, 0};
  MemoryFile_t other;
  ASSERT_EQ(WriteVersion(other, PackLauncherVersion(first)), 0u);
  EXPECT_EQ(other.data, (Bytes{0x40, 0x00, 0x00, 0x00}));

  FakeWriteFile shortWrite(2, 0);
  EXPECT_EQ(WriteVersion(shortWrite, 1), ERROR_WRITE_FAULT);
}

TEST(VersionTest, ReadingNeedsFourBytes) {
  std::uint32_t version = 5;
  MemoryFile_t three(Bytes{0, 0x0C, 0});
  EXPECT_FALSE(ReadVersion(three, &version));
  EXPECT_EQ(version, 5u);
  MemoryFile_t four(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(ReadVersion(four, &version));
  EXPECT_EQ(version, 0xFFFFFFFFu);
  // Only the first four bytes count.
  MemoryFile_t five(Bytes{0, 0x0C, 0, 0x23, 9});
  EXPECT_TRUE(ReadVersion(five, &version));
  EXPECT_EQ(version, 786467u);
}

class VersionFileTest : public TempFolderTest {};

TEST_F(VersionFileTest, RoundTripsAndReplacesTheFile) {
  // Each round overwrites the same file. The values cover both ends of the range and the
  // neighbours 786467 and 786468, and the file must stay at 4 bytes every time.
  for (std::uint32_t value : {0u, 1u, 786467u, 786468u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    ASSERT_EQ(WriteVersionFile("version.dat", value), 0u);
    EXPECT_EQ(std::filesystem::file_size("version.dat"), 4u);
    std::uint32_t read = 0;
    ASSERT_TRUE(ReadVersionFile("version.dat", &read));
    EXPECT_EQ(read, value);
  }
  EXPECT_EQ(test_support::ReadAll("version.dat"), std::string(4, '\xFF'));
  ASSERT_EQ(WriteVersionFile("version.dat", 786467), 0u);
  EXPECT_EQ(test_support::ReadAll("version.dat"), std::string("\x00\x0C\x00\x23", 4));
  EXPECT_FALSE(std::filesystem::exists("version.dat.tmp"));
}

TEST_F(VersionFileTest, FailuresLeaveTheOldFileAsItWas) {
  std::uint32_t version = 5;
  EXPECT_FALSE(ReadVersionFile("missing.dat", &version));
  WriteFile("short.dat", std::string("\x00\x0C\x00", 3));
  EXPECT_FALSE(ReadVersionFile("short.dat", &version));
  EXPECT_EQ(version, 5u);

  // A missing folder gives ERROR_PATH_NOT_FOUND, and the write does not create the folder.
  EXPECT_EQ(WriteVersionFile("no-folder/version.dat", 1), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists("no-folder"));

  ASSERT_EQ(WriteVersionFile("version.dat", 786467), 0u);
  // The temporary file cannot be made where a folder stands in its place.
  std::filesystem::create_directory("version.dat.tmp");
  // With a folder occupying version.dat.tmp the write must fail, and reading afterwards must still
  // give 786467, so a failed write leaves the old file as it was.
  EXPECT_NE(WriteVersionFile("version.dat", 1), 0u);
  ASSERT_TRUE(ReadVersionFile("version.dat", &version));
  EXPECT_EQ(version, 786467u);
}

// Read by a static initialiser of this file, whatever the order of initialisation across files.
const std::int64_t FrequencySeenByAStaticInitialiser = GetPerformanceFrequency();

TEST(TimestampTest, FrequencyIsReadOnceAndTimestampsCountHundredsOfNanoseconds) {
  EXPECT_GT(PerformanceFrequency, 0);
  EXPECT_EQ(GetPerformanceFrequency(), PerformanceFrequency);
  // A value read during static initialisation must equal the cached PerformanceFrequency, so the
  // frequency cannot depend on the order in which initialisers run.
  EXPECT_EQ(FrequencySeenByAStaticInitialiser, PerformanceFrequency);
  LARGE_INTEGER frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, PerformanceFrequency);

  auto outerStart = std::chrono::steady_clock::now();
  std::int64_t start = GetTimestamp();
  Sleep(20);
  std::int64_t end = GetTimestamp();
  auto outerElapsed = std::chrono::steady_clock::now() - outerStart;
  // At least the 20 ms slept; at most what a clock around the two calls saw (plus rounding).
  EXPECT_GE(end - start, 20 * 10000 - 1);
  // The outer steady_clock interval is converted to 100 ns units, with 10000 units, that is 1 ms,
  // of slack.
  EXPECT_LE(end - start, std::chrono::duration_cast<std::chrono::nanoseconds>(outerElapsed).count() / 100 + 10000);

  std::int64_t previous = GetTimestamp();
  for (int i = 0; i < 1000; ++i) {
    std::int64_t now = GetTimestamp();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
