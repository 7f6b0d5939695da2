// JPEG: our decoder on fixtures that libjpeg encodes here, against the exact inverse DCT of the coefficients
// libjpeg reads and against libjpeg's own output; every result code from patched fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/image/image_readers.h"
#include "graphics/image/jpeg_decoder.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using jpeg_fixture::FindMarker;
using jpeg_fixture::Settings;

JpegResult Decode(const std::vector<std::uint8_t>& file) {
  JpegDecoder_t* decoder = NewJpegDecoder();
  JpegResult result = DecodeJpeg(decoder, file.data(), static_cast<std::uint32_t>(file.size()));
  ReleaseJpegDecoder(decoder);
  return result;
}

std::vector<std::uint8_t> Fixture(const Settings& settings) {
  std::vector<std::uint8_t> file =
      jpeg_fixture::Encode(settings, jpeg_fixture::TestPicture(settings.width, settings.height, settings.components));
  EXPECT_FALSE(file.empty());
  return file;
}

struct Difference {
  int max = 0;
  double mean = 0;
};

// Our RGBA output against libjpeg's RGB or grey output.
Difference Compare(const DecodedImage_t& ours, const std::vector<std::uint8_t>& reference, int components) {
  Difference d;
  long total = 0;
  const std::size_t pixels = static_cast<std::size_t>(ours.width) * ours.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      int expected = reference[i * components + (components == 1 ? 0 : c)];
      int diff = std::abs(static_cast<int>(ours.pixels[i * 4 + c]) - expected);
      d.max = std::max(d.max, diff);
      total += diff;
    }
    EXPECT_EQ(ours.pixels[i * 4 + 3], 255);
  }
  d.mean = static_cast<double>(total) / (pixels * 3);
  return d;
}

// ---- Known answers ----

// A sample as an exact decoder gives it before rounding: the inverse DCT as ITU-T T.81 defines it (A.3.3), in
// double precision, plus the level shift of 128. block holds 64 dequantised coefficients in natural order.
double ExactSample(const std::int32_t* block, int x, int y) {
  const double pi = std::acos(-1.0);
  double sum = 0;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
      sum += cu * cv * block[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
    }
  }
  return sum / 4 + 128;
}

// Every plane of ours that is not upsampled (grey, luma, all three at 4:4:4) against the exact transform of the
// coefficients that libjpeg's entropy decoder reads from the same file: each sample within 1 of the exact value,
// clipped to 0..255. The integer transform rounds its products, hence the 1; a fault in the Huffman decoding, the
// dequantisation, the zigzag order, the transform or its range (an overflow) misses it by far more.
void ExpectPlanesMatchTheExactTransform(const std::vector<std::uint8_t>& file) {
  jpeg_fixture::Coefficients coefficients;
  ASSERT_TRUE(jpeg_fixture::ReadCoefficients(file, coefficients));
  JpegDecoder_t* decoder = NewJpegDecoder();
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(DecodeJpeg(decoder, file.data(), static_cast<std::uint32_t>(file.size())), JpegOk);
  EXPECT_EQ(decoder->width, coefficients.width);
  EXPECT_EQ(decoder->height, coefficients.height);
  ASSERT_EQ(static_cast<std::size_t>(decoder->componentCount), coefficients.planes.size());
  int ssxMax = 0, ssyMax = 0;
  for (const jpeg_fixture::Coefficients::Plane& plane : coefficients.planes) {
    ssxMax = std::max(ssxMax, plane.ssx);
    ssyMax = std::max(ssyMax, plane.ssy);
  }
  int checked = 0;
  for (std::size_t c = 0; c < coefficients.planes.size(); ++c) {
    const jpeg_fixture::Coefficients::Plane& plane = coefficients.planes[c];
    const JpegComponent_t& ours = decoder->components[c];
    if (plane.ssx != ssxMax || plane.ssy != ssyMax) continue;  // upsampled
    ++checked;
    const int stride = coefficients.planes.size() == 1 ? decoder->width : ours.stride;
    std::size_t misses = 0;
    for (int y = 0; y < decoder->height; ++y) {
      for (int x = 0; x < decoder->width; ++x) {
        const std::int32_t* block =
            &plane.values[(static_cast<std::size_t>(y / 8) * plane.blocksWide + x / 8) * 64];
        const double exact = std::clamp(ExactSample(block, x % 8, y % 8), 0.0, 255.0);
        const int sample = ours.pixels[static_cast<std::size_t>(y) * stride + x];
        if (std::abs(sample - exact) > 1.5 && misses++ < 5)
          ADD_FAILURE() << "plane " << c << " at " << x << ", " << y << ": " << sample << ", exact " << exact;
      }
    }
    EXPECT_EQ(misses, 0u) << "plane " << c;
  }
  EXPECT_GE(checked, 1);
  ReleaseJpegDecoder(decoder);
}

// Samples with no smoothness at all: large coefficients and the long Huffman codes.
std::vector<std::uint8_t> Noise(int width, int height, int components) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * components);
  std::uint32_t seed = 99;
  for (std::uint8_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<std::uint8_t>(seed >> 24);
  }
  return samples;
}

// Pictures that reach every path of the decoder: each sampling, odd sizes with partial MCUs, restart markers,
// qualities from blocks of DC alone to coefficients of full size, and Huffman tables fitted to the picture. The
// planes that are not upsampled match the exact transform; the RGB output matches libjpeg's within a tolerance,
// as the transforms differ in rounding and the chroma filters differ more (libjpeg's triangle filter against our
// four taps, and libjpeg replicates 4:1:1 chroma, where we interpolate): most on noise in the chroma.
TEST(JpegDecode, MatchesTheExactTransformAndLibjpeg) {
  struct Case {
    const char* name;
    Settings settings;
    bool noise;
    int maxDifference;
    double meanDifference;
  };
  const Case cases[] = {
      {"grey", {61, 45, 1, 1, 1}, false, 1, 0.05},
      {"grey 1 x 1", {1, 1, 1, 1, 1}, false, 1, 0.05},
      {"grey noise at quality 100", {67, 35, 1, 1, 1, 100}, true, 1, 0.05},
      {"4:4:4", {61, 45, 3, 1, 1}, false, 2, 0.2},
      {"4:2:0", {61, 45, 3, 2, 2}, false, 4, 0.5},
      {"4:2:0, 5 x 5", {5, 5, 3, 2, 2}, false, 5, 3.0},
      {"4:2:2", {61, 45, 3, 2, 1}, false, 4, 0.5},
      {"4:2:2, tall and narrow", {6, 83, 3, 2, 1}, false, 5, 1.8},
      {"1:2 (luma sampled 1 x 2)", {37, 29, 3, 1, 2}, false, 4, 0.3},
      {"4:1:1", {61, 45, 3, 4, 1}, false, 6, 1.0},
      {"4:2:0 noise at quality 100", {77, 53, 3, 2, 2, 100}, true, 36, 6.5},
      {"4:4:4 noise at quality 100", {40, 40, 3, 1, 1, 100}, true, 3, 0.2},
      {"4:2:0 at quality 5", {99, 51, 3, 2, 2, 5}, false, 5, 0.5},
      {"4:2:0 with fitted Huffman tables", {64, 48, 3, 2, 2, 90, 0, false, true}, true, 40, 6.5},
      {"grey with restart markers every 3 MCUs", {40, 24, 1, 1, 1, 50, 3}, false, 1, 0.05},
      {"4:2:0 with a restart marker after every MCU", {61, 45, 3, 2, 2, 90, 1}, false, 4, 0.5},
      {"4:2:2 noise with restart markers every 7 MCUs", {97, 33, 3, 2, 1, 95, 7}, true, 36, 6.5},
      {"4:4:4 with restart markers every 5 MCUs", {61, 45, 3, 1, 1, 75, 5}, false, 2, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings& s = c.settings;
    const std::vector<std::uint8_t> samples = c.noise ? Noise(s.width, s.height, s.components)
                                                      : jpeg_fixture::TestPicture(s.width, s.height, s.components);
    const std::vector<std::uint8_t> file = jpeg_fixture::Encode(s, samples);
    ASSERT_FALSE(file.empty());
    if (s.restartInterval) {
      ASSERT_GE(FindMarker(file, 0xD0), 0) << "the fixture has no restart markers";
    }
    ExpectPlanesMatchTheExactTransform(file);

    std::vector<std::uint8_t> reference;
    int width = 0, height = 0, components = 0;
    ASSERT_TRUE(jpeg_fixture::ReferenceDecode(file, reference, width, height, components));
    DecodedImage_t ours;
    ASSERT_EQ(DecodeJpegImage(file.data(), file.size(), ours), JpegOk);
    ASSERT_EQ(static_cast<int>(ours.width), width);
    ASSERT_EQ(static_cast<int>(ours.height), height);
    Difference d = Compare(ours, reference, components);
    EXPECT_LE(d.max, c.maxDifference);
    EXPECT_LE(d.mean, c.meanDifference);
  }
}

TEST(JpegDecode, FlatImagesDecodeExactly) {
  for (int value : {0, 1, 77, 128, 200, 254, 255}) {
    SCOPED_TRACE(value);
    const std::vector<std::uint8_t> samples(24 * 16, static_cast<std::uint8_t>(value));
    const std::vector<std::uint8_t> file = jpeg_fixture::Encode({24, 16, 1, 1, 1, 100}, samples);
    DecodedImage_t image;
    ASSERT_EQ(DecodeJpegImage(file.data(), file.size(), image), JpegOk);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      ASSERT_EQ(image.pixels[i], value) << "pixel " << i / 4;
      ASSERT_EQ(image.pixels[i + 1], value);
      ASSERT_EQ(image.pixels[i + 2], value);
    }
  }
  // A flat colour at 4:2:0 comes back as libjpeg gives it, pixel for pixel.
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 40 * 24; ++i) samples.insert(samples.end(), {200, 120, 40});
  const std::vector<std::uint8_t> file = jpeg_fixture::Encode({40, 24, 3, 2, 2, 100}, samples);
  std::vector<std::uint8_t> reference;
  int width = 0, height = 0, components = 0;
  ASSERT_TRUE(jpeg_fixture::ReferenceDecode(file, reference, width, height, components));
  DecodedImage_t image;
  ASSERT_EQ(DecodeJpegImage(file.data(), file.size(), image), JpegOk);
  EXPECT_EQ(Compare(image, reference, 3).max, 0);
}

TEST(JpegDecode, ReadsFromPathAndRefusesMissingFile) {
  const std::vector<std::uint8_t> file = Fixture({16, 8, 3, 2, 1});
  DecodedImage_t image;
  ASSERT_TRUE(ReadJpeg(image_test::WriteScratchFile("image.jpg", file), image));
  EXPECT_EQ(image.width, 16u);
  EXPECT_EQ(image.height, 8u);
  EXPECT_EQ(image.pixels.size(), 16u * 8 * 4);
  EXPECT_FALSE(ReadJpeg(image_test::MissingScratchFile("missing.jpg"), image));
  EXPECT_TRUE(image.pixels.empty());
}

// Patches of a good 4:2:0 file with restart markers, each giving one result code.
TEST(JpegDecode, ResultCodes) {
  const Settings base{32, 32, 3, 2, 2, 80, 1};
  const std::vector<std::uint8_t> good = Fixture(base);
  ASSERT_EQ(Decode(good), JpegOk);
  const long sof = FindMarker(good, 0xC0);
  const long dht = FindMarker(good, 0xC4);
  const long dqt = FindMarker(good, 0xDB);
  const long sos = FindMarker(good, 0xDA);
  const long rst0 = FindMarker(good, 0xD0, static_cast<std::size_t>(sos));
  ASSERT_TRUE(sof > 0 && dht > 0 && dqt > 0 && sos > 0 && rst0 > sos);
  const std::size_t sofLength = (good[sof + 2] << 8) | good[sof + 3];

  auto patched = [&](std::size_t offset, std::uint8_t value) {
    std::vector<std::uint8_t> file = good;
    file[offset] = value;
    return file;
  };
  auto cut = [&](std::size_t length) { return std::vector<std::uint8_t>(good.begin(), good.begin() + length); };
  auto withoutSof = [&] {
    std::vector<std::uint8_t> file = good;
    file.erase(file.begin() + sof, file.begin() + sof + 2 + sofLength);
    return file;
  };
  auto twoFrames = [&] {
    std::vector<std::uint8_t> file = good;
    file.insert(file.begin() + sof, good.begin() + sof, good.begin() + sof + 2 + sofLength);
    return file;
  };
  auto eoiBeforeScan = [&] {
    std::vector<std::uint8_t> file = cut(static_cast<std::size_t>(sos));
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
  };
  const std::vector<std::uint8_t> sample4x4 = jpeg_fixture::TestPicture(4, 16, 3);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    JpegResult expected;
  };
  const Case cases[] = {
      {"empty", {}, JpegNotAJpeg},
      {"one byte", {0xFF}, JpegNotAJpeg},
      {"no start of image", patched(1, 0xD9), JpegNotAJpeg},
      {"progressive", Fixture({32, 32, 3, 2, 2, 80, 0, true}), JpegUnsupported},
      {"CMYK", Fixture({16, 16, 4, 1, 1}), JpegUnsupported},
      {"12-bit precision", patched(sof + 4, 12), JpegUnsupported},
      {"arithmetic coding", patched(sof + 1, 0xC9), JpegUnsupported},
      {"extended sequential", patched(sof + 1, 0xC1), JpegUnsupported},
      {"end of image before the scan", eoiBeforeScan(), JpegUnsupported},
      {"sampling factor 3", patched(sof + 11, 0x31), JpegUnsupported},
      {"chroma plane narrower than 3 samples", jpeg_fixture::Encode({4, 16, 3, 2, 2}, sample4x4),
       JpegUnsupported},
      {"Huffman table 2", patched(dht + 4, 0x02), JpegUnsupported},
      {"scan of one component", patched(sos + 4, 1), JpegUnsupported},
      {"spectral selection", patched(sos + 5 + 6, 1), JpegUnsupported},
      {"height 0", patched(sof + 6, 0), JpegUnsupported},
      {"wider than the limit", patched(sof + 7, 0x41), JpegUnsupported},  // 0x4120 = 16672
      {"restart marker out of sequence", patched(rst0 + 1, 0xD3), JpegSyntaxError},
      {"bad marker in the entropy data", patched(rst0 + 1, 0x12), JpegSyntaxError},
      {"no marker where one is due", patched(2, 0x00), JpegSyntaxError},
      {"segment longer than the file", cut(static_cast<std::size_t>(dqt) + 20), JpegSyntaxError},
      {"16-bit quantisation table", patched(dqt + 4, 0x10), JpegSyntaxError},
      {"Huffman class bit 0x20", patched(dht + 4, 0x20), JpegSyntaxError},
      {"quantisation table 4 in the frame", patched(sof + 12, 4), JpegSyntaxError},
      {"sampling factor 0", patched(sof + 11, 0x02), JpegSyntaxError},
      {"scan component id", patched(sos + 5, 9), JpegSyntaxError},
      {"second frame header", twoFrames(), JpegSyntaxError},
      {"scan before any frame header", withoutSof(), JpegSyntaxError},
      {"file ends after the scan header", cut(static_cast<std::size_t>(sos) + 14), JpegSyntaxError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.file), c.expected);
    DecodedImage_t image;
    EXPECT_EQ(DecodeJpegImage(c.file.data(), c.file.size(), image), c.expected);
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST(JpegDecode, OutOfMemoryAtEachAllocation) {
  const std::vector<std::uint8_t> file = Fixture({40, 24, 3, 2, 2});
  // Allocations: three planes and the RGB buffer, then four upsampling steps; fail each in turn.
  static int allowed;
  static int made;
  auto failing = [](std::size_t size) -> void* { return made++ < allowed ? std::malloc(size) : nullptr; };
  for (allowed = 0; allowed < 8; ++allowed) {
    SCOPED_TRACE(allowed);
    made = 0;
    JpegDecoder_t* decoder = NewJpegDecoder();
    decoder->allocate = failing;
    EXPECT_EQ(DecodeJpeg(decoder, file.data(), static_cast<std::uint32_t>(file.size())), JpegOutOfMemory);
    ReleaseJpegDecoder(decoder);
  }
  made = 0;
  allowed = 8;
  JpegDecoder_t* decoder = NewJpegDecoder();
  decoder->allocate = failing;
  EXPECT_EQ(DecodeJpeg(decoder, file.data(), static_cast<std::uint32_t>(file.size())), JpegOk);
  ReleaseJpegDecoder(decoder);
}

// Hand-made streams whose coefficients no encoder writes: the largest values decode without overflow (libjpeg
// wraps such values around, so only the exact transform can tell), and a DC prediction that runs away beyond 16
// bits is refused.
TEST(JpegDecode, HostileCoefficients) {
  const std::string plusMax = "0" + std::string(15, '1');   // DC or AC symbol 0x0F, value +32767
  const std::string minusMax = "0" + std::string(15, '0');  // value -32767
  std::string extremeBlocks;
  for (int block = 0; block < 4; ++block) {
    extremeBlocks += (block % 2 ? minusMax : plusMax);
    for (int k = 0; k < 63; ++k) extremeBlocks += (k % 2 ? minusMax : plusMax);
  }
  jpeg_fixture::HandMade extreme;
  extreme.width = 16;
  extreme.height = 16;
  extreme.quant = 255;
  extreme.dcCodes = {{0x0F, 1}};
  extreme.acCodes = {{0x0F, 1}, {0x00, 2}};
  extreme.bits = extremeBlocks;
  const std::vector<std::uint8_t> extremeFile = jpeg_fixture::Build(extreme);
  DecodedImage_t image;
  EXPECT_EQ(DecodeJpegImage(extremeFile.data(), extremeFile.size(), image), JpegOk);
  EXPECT_EQ(image.width, 16u);
  ExpectPlanesMatchTheExactTransform(extremeFile);

  jpeg_fixture::HandMade runaway = extreme;
  runaway.width = 8;
  runaway.height = 24;
  runaway.acCodes = {{0x00, 1}, {0x0F, 2}};  // "0" ends each block at once
  runaway.bits = plusMax + "0" + plusMax + "0" + plusMax + "0";
  EXPECT_EQ(Decode(jpeg_fixture::Build(runaway)), JpegSyntaxError);
  runaway.bits = plusMax + "0" + minusMax + "0" + plusMax + "0";
  EXPECT_EQ(Decode(jpeg_fixture::Build(runaway)), JpegOk);
}

// Blocks whose coefficients all sit at the edge of the range that the transform computes in 32 bits
// ([-4096, 4095]), and just past it, in the sign patterns that drive its sums furthest: each decodes as the exact
// transform does.
TEST(JpegDecode, CoefficientsAtTheEdgeOfThe32BitRange) {
  // Value bits of v, which the symbol with n = bit length of |v| carries.
  auto valueBits = [](int v, int n) {
    const int code = v >= 0 ? v : v + (1 << n) - 1;
    std::string bits;
    for (int b = n - 1; b >= 0; --b) bits += (code >> b) & 1 ? '1' : '0';
    return bits;
  };
  auto length = [](int v) {
    int n = 0;
    for (int a = std::abs(v); a; a >>= 1) ++n;
    return n;
  };
  // Symbols 12, 13 and 14 have the codes 00, 01 and 10; symbol 0 (a DC difference of 0) has 110.
  auto coded = [&](int v) {
    static const char* const codes[] = {"00", "01", "10"};
    return v ? codes[length(v) - 12] + valueBits(v, length(v)) : std::string("110");
  };
  const std::vector<std::vector<int>> patterns = {
      std::vector<int>(64, 4095),
      std::vector<int>(64, -4096),
      std::vector<int>(64, 4096),
      std::vector<int>(64, -4097),
  };
  std::string bits;
  int blocks = 0;
  auto addBlock = [&](const std::vector<int>& natural, int& prediction) {
    // The coefficients in zigzag order; the DC as a difference from the last block's.
    static const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    bits += coded(natural[0] - prediction);
    prediction = natural[0];
    for (int k = 1; k < 64; ++k) bits += coded(natural[zigzag[k]]);
    ++blocks;
  };
  int prediction = 0;
  for (const std::vector<int>& pattern : patterns) {
    addBlock(pattern, prediction);
    std::vector<int> checkerboard = pattern, rows = pattern;
    for (int i = 0; i < 64; ++i) {
      if ((i / 8 + i % 8) % 2) checkerboard[i] = -1 - checkerboard[i];
      if ((i / 8) % 2) rows[i] = -1 - rows[i];
    }
    addBlock(checkerboard, prediction);
    addBlock(rows, prediction);
  }
  jpeg_fixture::HandMade edge;
  edge.width = 8;
  edge.height = 8 * blocks;
  edge.quant = 1;
  edge.dcCodes = {{0x0C, 2}, {0x0D, 2}, {0x0E, 2}, {0x00, 3}};
  edge.acCodes = {{0x0C, 2}, {0x0D, 2}, {0x0E, 2}, {0x00, 3}};
  edge.bits = bits;
  ExpectPlanesMatchTheExactTransform(jpeg_fixture::Build(edge));
}

}  // namespace
