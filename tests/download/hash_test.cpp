// The file-list hash against known vectors, and against the download host's own implementation.
#include <cstdint>
#include <vector>

#include "download/hash.h"
#include "platform/kernel.h"
#include "services/download/download_host.h"
#include "tests/support/trust_fixture.h"

namespace {

using namespace test_support;

// The hash of a file that is empty, missing or cannot be opened: SHA-512 of 64 KiB of zeros (sha512sum).
constexpr const char* kZeroBlock =
    "73e4153936dab198397b74ee9efc26093dda721eaab2f8d92786891153b45b04"
    "265a161b169c988edb0db2c53124607b6eaaa816559c5ce54f3dbc9fa6a7a4b2";

// Byte i of the patterned files is i % 251 + 1: no zero bytes, and each 64 KiB chunk differs from the one before.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251 + 1);
  return bytes;
}

class HashFileTest : public ScratchFolder {};

TEST_F(HashFileTest, EmptyMissingAndLockedFilesHashAsZeroBlock) {
  WriteAll("empty.bin", "");
  EXPECT_EQ(HashFile("empty.bin"), kZeroBlock);
  EXPECT_EQ(HashFile("missing.bin"), kZeroBlock);

  // Opened without sharing elsewhere: the hash cannot open it either.
  WriteAll("locked.bin", "content");
  HANDLE holder = CreateFileW(u"locked.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(HashFile("locked.bin"), kZeroBlock);
  CloseHandle(holder);
  EXPECT_NE(HashFile("locked.bin"), kZeroBlock);
}

// Vectors computed once outside this code base (Python's hashlib over the byte-wise sum; the 64 KiB file, whose sum
// is the file itself, also by sha512sum). A short last chunk adds the previous chunk's bytes behind its end again.
TEST_F(HashFileTest, KnownVectorsAroundTheChunkSize) {
  const struct {
    std::size_t size;
    const char* hash;
  } cases[] = {
      {1, "3104e7be16775f8fb794041951eb1492f50735435d3f6726f68a33c450f52b46"
          "d5eca59c5ccf78292cf715c084f48d4a7f41c4cdb472a359b2c810079049cd70"},
      {100, "92279e6033a6dee243e7132f05ccf5e0d44883bbb11e02cc3466da22aef45f35"
            "f72dea0e959aa480a01e9734238ff28c9b8c2013fcde52a867a3f91f4a71bd1c"},
      {65535, "ac0787b1cdbcc4ecc70482439216ed38739aad39d1240594b057895e05928b11"
              "50adeb86bae3b902928542fdcedd575c76dd46a168cb1cf6be1035c241c28f0b"},
      {65536, "234c53b254ea4fc1d893fe6c2395b4fc1c75ace1456f5c0db50f5559893ba91b"
              "613743447877b0bb9e0bbae36b2ef805c61fcf9d60b35835559ee1b5c769c546"},
      {65537, "306ac17d1988a5a94db6a7935838933dae3c4c6664dec27dbe65ddde85b3724f"
              "7116376647d714b934288c2423f294383bf81135dc13f90131ccc200e262f9e6"},
      {196625, "d94df4cb92da04a38147c798a40fdd967d45dec894cf30cddcb2f4b1dc823895"
               "7ee67b002256f97ec0eedd2cee1c4958b0e5d2e40b0485cbf81533fe92a72c16"},
  };
  static_assert(HashFileBlockSize == 65536);
  for (const auto& c : cases) {
    const std::string bytes = Pattern(c.size);
    WriteAll("file.bin", bytes);
    EXPECT_EQ(HashFile("file.bin"), c.hash) << c.size;
    EXPECT_EQ(services::FileListHash(bytes), c.hash) << c.size;
  }
}

TEST_F(HashFileTest, NothingCarriesOverFromOneFileToTheNext) {
  // One thread hashes files of falling and rising sizes in turn: what a longer file left in the reused buffers must
  // not reach a shorter one.
  const std::size_t sizes[] = {3 * HashFileBlockSize + 17, 100, HashFileBlockSize + 1, 0, 1, 2 * HashFileBlockSize,
                               HashFileBlockSize - 1, 5000};
  unsigned seed = 20;
  for (std::size_t size : sizes) {
    const std::string bytes = RandomBytes(size, ++seed);
    WriteAll("file.bin", bytes);
    EXPECT_EQ(HashFile("file.bin"), services::FileListHash(bytes)) << size;
    EXPECT_EQ(HashFile("missing.bin"), services::FileListHash("")) << size;
  }
}

TEST_F(HashFileTest, DifferentContentDifferentHash) {
  // Two files whose sums differ in one byte only.
  std::string a = RandomBytes(5000, 8);
  std::string b = a;
  b[4999] = static_cast<char>(b[4999] ^ 1);
  WriteAll("a.bin", a);
  WriteAll("b.bin", b);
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
