// The file-list hash against sums computed here by hand, and against the download host's own implementation.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "download/hash.h"
#include "platform/kernel.h"
#include "services/download/download_host.h"
#include "tests/download/support.h"

namespace {

using namespace download_test;

constexpr std::size_t block = 65536;

std::string Sha512Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

std::uint8_t Byte(const std::string& bytes, std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); }

class HashFileTest : public ScratchFolder {};

TEST_F(HashFileTest, EmptyMissingAndLockedFilesHashAsZeroBlock) {
  const std::string zeroBlock = Sha512Hex(std::vector<std::uint8_t>(block, 0));
  WriteFile("empty.bin", "");
  EXPECT_EQ(HashFile("empty.bin"), zeroBlock);
  EXPECT_EQ(HashFile("missing.bin"), zeroBlock);

  // Opened without sharing elsewhere: the hash cannot open it either.
  WriteFile("locked.bin", "content");
  HANDLE holder = CreateFileW(u"locked.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(HashFile("locked.bin"), zeroBlock);
  CloseHandle(holder);
  EXPECT_NE(HashFile("locked.bin"), zeroBlock);
}

TEST_F(HashFileTest, SumsEveryChunkByteWise) {
  struct Case {
    std::size_t size;
    unsigned seed;
  } cases[] = {{1, 1}, {100, 2}, {block - 1, 3}, {block, 4}, {block + 1, 5}, {3 * block + 17, 6}};
  for (const Case& c : cases) {
    const std::string bytes = RandomBytes(c.size, c.seed);
    WriteFile("file.bin", bytes);
    // The read buffer keeps the previous chunk's bytes behind a short read's end, and they are added again.
    std::vector<std::uint8_t> buffer(block, 0), sum(block, 0);
    for (std::size_t offset = 0; offset < bytes.size(); offset += block) {
      for (std::size_t i = 0; i < block && offset + i < bytes.size(); ++i) buffer[i] = Byte(bytes, offset + i);
      for (std::size_t i = 0; i < block; ++i) sum[i] = static_cast<std::uint8_t>(sum[i] + buffer[i]);
    }
    const std::string hash = HashFile("file.bin");
    EXPECT_EQ(hash, Sha512Hex(sum)) << c.size;
    EXPECT_EQ(hash, services::FileListHash(bytes)) << c.size;
    EXPECT_EQ(hash.size(), 128u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST_F(HashFileTest, NothingCarriesOverFromOneFileToTheNext) {
  // One thread hashes files of falling and rising sizes in turn: what a longer file left in the reused buffers must
  // not reach a shorter one.
  const std::size_t sizes[] = {3 * block + 17, 100, block + 1, 0, 1, 2 * block, block - 1, 5000};
  unsigned seed = 20;
  for (std::size_t size : sizes) {
    const std::string bytes = RandomBytes(size, ++seed);
    WriteFile("file.bin", bytes);
    EXPECT_EQ(HashFile("file.bin"), services::FileListHash(bytes)) << size;
    EXPECT_EQ(HashFile("missing.bin"), services::FileListHash("")) << size;
  }
}

TEST_F(HashFileTest, SecondChunkOfOneByteAddsFirstChunkAgainBehindIt) {
  const std::string bytes = RandomBytes(block + 1, 7);
  WriteFile("file.bin", bytes);
  std::vector<std::uint8_t> sum(block);
  sum[0] = static_cast<std::uint8_t>(Byte(bytes, 0) + Byte(bytes, block));
  for (std::size_t i = 1; i < block; ++i) sum[i] = static_cast<std::uint8_t>(2 * Byte(bytes, i));
  EXPECT_EQ(HashFile("file.bin"), Sha512Hex(sum));
}

TEST_F(HashFileTest, DifferentContentDifferentHash) {
  // Two files whose sums differ in one byte only.
  std::string a = RandomBytes(5000, 8);
  std::string b = a;
  b[4999] = static_cast<char>(b[4999] ^ 1);
  WriteFile("a.bin", a);
  WriteFile("b.bin", b);
  EXPECT_NE(HashFile("a.bin"), HashFile("b.bin"));
}

TEST(DigestToHexTest, TwoLowerCaseDigitsPerByteHighNibbleFirst) {
  std::uint8_t digest[64];
  for (int i = 0; i < 64; ++i) digest[i] = static_cast<std::uint8_t>(i * 4 + 0x0F);
  const std::string hex = DigestToHex(digest);
  ASSERT_EQ(hex.size(), 128u);
  EXPECT_EQ(hex.substr(0, 6), "0f1317");
  EXPECT_EQ(hex.substr(126), "0b");  // 63 * 4 + 15 = 267 -> 0x0b
}

}  // namespace
