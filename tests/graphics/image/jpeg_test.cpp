// JPEG: our decoder against libjpeg on fixtures that libjpeg encodes here, and every result code from patched
// fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/image/image_readers.h"
#include "graphics/image/jpeg_decoder.h"
#include "tests/graphics/image/jpeg_fixtures.h"
#include "tests/graphics/image/test_files.h"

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

// ---- Reference of the decoder's arithmetic ----
// Written for clarity, not speed: 64-bit integers and no shortcuts. It starts from the coefficients that libjpeg's
// entropy decoder reads, so it checks our Huffman decoding as well.

std::uint8_t Clip(std::int64_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pass of the integer transform over 8 values: rows (column = false), then columns.
void Butterfly(std::int64_t v[8], bool column) {
  constexpr std::int64_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;
  auto product = [&](std::int64_t p) { return column ? (p + 4) >> 3 : p; };
  const std::int64_t scale = column ? 256 : 2048;
  std::int64_t x0 = v[0] * scale + (column ? 8192 : 128), x1 = v[4] * scale;
  std::int64_t x4 = product(W7 * (v[1] + v[7]) + (W1 - W7) * v[1]);
  std::int64_t x5 = product(W7 * (v[1] + v[7]) - (W1 + W7) * v[7]);
  std::int64_t x6 = product(W3 * (v[5] + v[3]) - (W3 - W5) * v[5]);
  std::int64_t x7 = product(W3 * (v[5] + v[3]) - (W3 + W5) * v[3]);
  std::int64_t x2 = product(W6 * (v[2] + v[6]) - (W2 + W6) * v[6]);
  std::int64_t x3 = product(W6 * (v[2] + v[6]) + (W2 - W6) * v[2]);
  std::int64_t x8 = x0 + x1;
  x0 -= x1;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;
  const std::int64_t out[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) v[i] = column ? Clip((out[i] >> 14) + 128) : out[i] >> 8;
}

// The chroma filter: n samples become 2n.
std::vector<std::uint8_t> Double(const std::vector<std::uint8_t>& s) {
  const std::size_t n = s.size();
  auto cf = [](std::int64_t x) { return Clip((x + 64) >> 7); };
  auto p = [&](std::size_t i) { return static_cast<std::int64_t>(s[i]); };
  std::vector<std::uint8_t> out = {cf(139 * p(0) - 11 * p(1)), cf(104 * p(0) + 27 * p(1) - 3 * p(2)),
                                   cf(28 * p(0) + 109 * p(1) - 9 * p(2))};
  for (std::size_t x = 0; x + 3 < n; ++x) {
    out.push_back(cf(-9 * p(x) + 111 * p(x + 1) + 29 * p(x + 2) - 3 * p(x + 3)));
    out.push_back(cf(-3 * p(x) + 29 * p(x + 1) + 111 * p(x + 2) - 9 * p(x + 3)));
  }
  out.push_back(cf(28 * p(n - 1) + 109 * p(n - 2) - 9 * p(n - 3)));
  out.push_back(cf(104 * p(n - 1) + 27 * p(n - 2) - 3 * p(n - 3)));
  out.push_back(cf(139 * p(n - 1) - 11 * p(n - 2)));
  return out;
}

struct Plane {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> samples;  // rows width apart
  std::uint8_t at(std::size_t x, std::size_t y) const { return samples[y * width + x]; }
};

// RGBA as DecodeJpegImage gives it.
std::vector<std::uint8_t> ReferenceDecode(const jpeg_fixture::Coefficients& coefficients) {
  const std::size_t width = static_cast<std::size_t>(coefficients.width);
  const std::size_t height = static_cast<std::size_t>(coefficients.height);
  int ssxMax = 0, ssyMax = 0;
  for (const auto& p : coefficients.planes) ssxMax = std::max(ssxMax, p.ssx), ssyMax = std::max(ssyMax, p.ssy);
  std::vector<Plane> planes;
  for (const auto& p : coefficients.planes) {
    Plane whole;
    whole.width = static_cast<std::size_t>(p.blocksWide) * 8;
    whole.height = static_cast<std::size_t>(p.blocksHigh) * 8;
    whole.samples.resize(whole.width * whole.height);
    for (std::size_t block = 0; block < static_cast<std::size_t>(p.blocksWide) * p.blocksHigh; ++block) {
      std::int64_t v[64];
      for (int k = 0; k < 64; ++k) v[k] = p.values[block * 64 + k];
      for (int r = 0; r < 8; ++r) Butterfly(v + r * 8, false);
      for (int c = 0; c < 8; ++c) {
        std::int64_t column[8];
        for (int r = 0; r < 8; ++r) column[r] = v[r * 8 + c];
        Butterfly(column, true);
        for (int r = 0; r < 8; ++r) v[r * 8 + c] = column[r];
      }
      const std::size_t x0 = block % p.blocksWide * 8, y0 = block / p.blocksWide * 8;
      for (int k = 0; k < 64; ++k) whole.samples[(y0 + k / 8) * whole.width + x0 + k % 8] = static_cast<std::uint8_t>(v[k]);
    }
    // The plane proper, then the doublings up to the picture's size.
    Plane plane;
    plane.width = (width * p.ssx + ssxMax - 1) / ssxMax;
    plane.height = (height * p.ssy + ssyMax - 1) / ssyMax;
    for (std::size_t y = 0; y < plane.height; ++y)
      for (std::size_t x = 0; x < plane.width; ++x) plane.samples.push_back(whole.at(x, y));
    while (plane.width < width || plane.height < height) {
      if (plane.width < width) {
        Plane wider{plane.width * 2, plane.height, {}};
        for (std::size_t y = 0; y < plane.height; ++y) {
          std::vector<std::uint8_t> row(plane.samples.begin() + y * plane.width,
                                        plane.samples.begin() + (y + 1) * plane.width);
          for (std::uint8_t s : Double(row)) wider.samples.push_back(s);
        }
        plane = wider;
      }
      if (plane.height < height) {
        Plane higher{plane.width, plane.height * 2, std::vector<std::uint8_t>(plane.width * plane.height * 2)};
        for (std::size_t x = 0; x < plane.width; ++x) {
          std::vector<std::uint8_t> column;
          for (std::size_t y = 0; y < plane.height; ++y) column.push_back(plane.at(x, y));
          const std::vector<std::uint8_t> doubled = Double(column);
          for (std::size_t y = 0; y < doubled.size(); ++y) higher.samples[y * plane.width + x] = doubled[y];
        }
        plane = higher;
      }
    }
    planes.push_back(plane);
  }
  std::vector<std::uint8_t> rgba;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      if (planes.size() == 1) {
        rgba.insert(rgba.end(), {planes[0].at(x, y), planes[0].at(x, y), planes[0].at(x, y), 255});
        continue;
      }
      const std::int64_t luma = planes[0].at(x, y) * 256, cb = planes[1].at(x, y), cr = planes[2].at(x, y);
      rgba.insert(rgba.end(), {Clip((luma + 359 * cr - 45824) >> 8), Clip((luma - 88 * cb - 183 * cr + 34816) >> 8),
                               Clip((luma + 454 * cb - 57984) >> 8), 255});
    }
  }
  return rgba;
}

void ExpectMatchesReference(const std::vector<std::uint8_t>& file) {
  jpeg_fixture::Coefficients coefficients;
  ASSERT_TRUE(jpeg_fixture::ReadCoefficients(file, coefficients));
  DecodedImage_t ours;
  ASSERT_EQ(DecodeJpegImage(file.data(), file.size(), ours), JpegOk);
  ASSERT_EQ(ours.width, static_cast<std::uint32_t>(coefficients.width));
  ASSERT_EQ(ours.height, static_cast<std::uint32_t>(coefficients.height));
  const std::vector<std::uint8_t> expected = ReferenceDecode(coefficients);
  ASSERT_EQ(ours.pixels.size(), expected.size());
  std::size_t mismatches = 0, first = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (ours.pixels[i] != expected[i] && !mismatches++) first = i;
  EXPECT_EQ(mismatches, 0u) << "first at pixel " << first / 4 << " channel " << first % 4;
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

// Our output equals the reference's byte for byte, on pictures that reach every path of the decoder: each
// sampling, odd sizes with partial MCUs, restart markers, qualities from blocks of DC alone to coefficients of
// full size, and Huffman tables fitted to the picture.
TEST(JpegDecode, MatchesReferenceExactly) {
  struct Case {
    const char* name;
    Settings settings;
    bool noise;
  };
  const Case cases[] = {
      {"grey", {61, 45, 1, 1, 1}, false},
      {"grey 1 x 1", {1, 1, 1, 1, 1}, false},
      {"grey noise at quality 100", {67, 35, 1, 1, 1, 100}, true},
      {"4:4:4", {61, 45, 3, 1, 1}, false},
      {"4:2:0", {61, 45, 3, 2, 2}, false},
      {"4:2:0, 5 x 5", {5, 5, 3, 2, 2}, false},
      {"4:2:2", {61, 45, 3, 2, 1}, false},
      {"4:2:2, tall and narrow", {6, 83, 3, 2, 1}, false},
      {"1:2 (luma sampled 1 x 2)", {37, 29, 3, 1, 2}, false},
      {"4:1:1", {61, 45, 3, 4, 1}, false},
      {"4:2:0 noise at quality 100", {77, 53, 3, 2, 2, 100}, true},
      {"4:4:4 noise at quality 100", {40, 40, 3, 1, 1, 100}, true},
      {"4:2:0 at quality 5", {99, 51, 3, 2, 2, 5}, false},
      {"4:2:0 with fitted Huffman tables", {64, 48, 3, 2, 2, 90, 0, false, true}, true},
      {"grey with restart markers every 3 MCUs", {40, 24, 1, 1, 1, 50, 3}, false},
      {"4:2:0 with a restart marker after every MCU", {61, 45, 3, 2, 2, 90, 1}, false},
      {"4:2:2 noise with restart markers every 7 MCUs", {97, 33, 3, 2, 1, 95, 7}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings& s = c.settings;
    const std::vector<std::uint8_t> file = jpeg_fixture::Encode(
        s, c.noise ? Noise(s.width, s.height, s.components) : jpeg_fixture::TestPicture(s.width, s.height, s.components));
    ASSERT_FALSE(file.empty());
    ExpectMatchesReference(file);
  }
}

TEST(JpegDecode, MatchesLibjpegWithinTolerance) {
  struct Case {
    const char* name;
    Settings settings;
    int maxDifference;
    double meanDifference;
  };
  // Odd sizes leave partial MCUs at the right and bottom edges. The transforms differ in rounding only; the
  // chroma filters differ more (libjpeg replicates 4:1:1 chroma, where we interpolate).
  const Case cases[] = {
      {"4:4:4", {61, 45, 3, 1, 1}, 2, 0.2},
      {"4:2:0", {61, 45, 3, 2, 2}, 4, 0.5},
      {"4:2:2", {61, 45, 3, 2, 1}, 4, 0.5},
      {"4:1:1", {61, 45, 3, 4, 1}, 6, 1.0},
      {"grey", {61, 45, 1, 1, 1}, 1, 0.1},
      {"4:2:0 with a restart marker after every MCU", {61, 45, 3, 2, 2, 90, 1}, 4, 0.5},
      {"4:4:4 with restart markers every 5 MCUs", {61, 45, 3, 1, 1, 75, 5}, 2, 0.2},
      {"grey with restart markers every 3 MCUs", {40, 24, 1, 1, 1, 50, 3}, 1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = Fixture(c.settings);
    if (c.settings.restartInterval) {
      ASSERT_GE(FindMarker(file, 0xD1), 0) << "the fixture has no restart markers";
    }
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

// Hand-made streams whose coefficients no encoder writes: the largest values decode without overflow, and a DC
// prediction that runs away beyond 16 bits is refused.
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
  ExpectMatchesReference(extremeFile);

  jpeg_fixture::HandMade runaway = extreme;
  runaway.width = 8;
  runaway.height = 24;
  runaway.acCodes = {{0x00, 1}, {0x0F, 2}};  // "0" ends each block at once
  runaway.bits = plusMax + "0" + plusMax + "0" + plusMax + "0";
  EXPECT_EQ(Decode(jpeg_fixture::Build(runaway)), JpegSyntaxError);
  runaway.bits = plusMax + "0" + minusMax + "0" + plusMax + "0";
  EXPECT_EQ(Decode(jpeg_fixture::Build(runaway)), JpegOk);
}

}  // namespace
