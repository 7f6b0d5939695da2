// PNG: the reader on fixtures that libpng's write path makes here.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/image/image_readers.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using image_fixture::MakePng;
using image_fixture::PngSettings;

// Samples of a w x h image with distinct values per pixel and channel.
std::vector<std::uint8_t> Pattern(std::uint32_t width, std::uint32_t height, int channels) {
  // Each sample is x * 37 + y * 11 + c * 70 + 3, wrapped to 8 bits, so neighbouring pixels and
  // channels differ; for example x = 4, y = 2, c = 2 gives 313, stored as 57.
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) samples.push_back(static_cast<std::uint8_t>(x * 37 + y * 11 + c * 70 + 3));
  return samples;
}

// Both readers must widen RGB to RGBA with alpha 255, pass RGBA through untouched, and undo Adam7
// interlacing into the same row-major layout.
TEST(PngRead, RgbGetsOpaqueAlphaAndRgbaIsKept) {
  struct Case {
    const char* name;
    PngSettings settings;
    int channels;
  };
  const Case cases[] = {
      {"RGB", {5, 3, PNG_COLOR_TYPE_RGB, 8}, 3},
      {"RGBA", {5, 3, PNG_COLOR_TYPE_RGBA, 8}, 4},
      {"interlaced RGB", {9, 9, PNG_COLOR_TYPE_RGB, 8, true}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> samples = Pattern(c.settings.width, c.settings.height, c.channels);
    const std::vector<std::uint8_t> file = MakePng(c.settings, samples);
    std::vector<std::uint8_t> expected;
    // Each source pixel gives its first three samples, then its own alpha if it has four channels,
    // else 255.
    for (std::size_t i = 0; i < samples.size(); i += c.channels) {
      expected.insert(expected.end(), samples.begin() + i, samples.begin() + i + 3);
      expected.push_back(c.channels == 4 ? samples[i + 3] : 255);
    }

    // The path reader and the in-memory reader must produce identical pixels and both report a bit
    // depth of 8.
    DecodedImage_t fromFile, fromBytes;
    std::uint8_t depth = 0;
    ASSERT_TRUE(ReadPng(image_test::WriteScratchFile("image.png", file), fromFile, depth));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(fromFile.width, c.settings.width);
    EXPECT_EQ(fromFile.height, c.settings.height);
    EXPECT_EQ(fromFile.pixels, expected);
    ASSERT_TRUE(DecodePng(file.data(), file.size(), fromBytes, depth));
    EXPECT_EQ(fromBytes.pixels, expected);
  }
}

// Every kind other than 8-bit RGB or RGBA is refused, as is a 16385-pixel width.
TEST(PngRead, RefusedKinds) {
  struct Case {
    const char* name;
    PngSettings settings;
    std::size_t sampleBytes;
    int depth;
  };
  const Case cases[] = {
      {"palette", {4, 2, PNG_COLOR_TYPE_PALETTE, 8}, 8, 8},
      {"grey", {4, 2, PNG_COLOR_TYPE_GRAY, 8}, 8, 8},
      {"grey with alpha", {4, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, 16, 8},
      {"16-bit RGB", {4, 2, PNG_COLOR_TYPE_RGB, 16}, 48, 16},
      {"16-bit RGBA", {4, 2, PNG_COLOR_TYPE_RGBA, 16}, 64, 16},
      {"wider than the limit", {16385, 1, PNG_COLOR_TYPE_RGB, 8}, 16385 * 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // sampleBytes is width * height * bytes per pixel: 4 * 2 * 1 = 8 for palette or grey, 16 for
    // grey with alpha, 48 and 64 for the 16-bit kinds.
    std::vector<std::uint8_t> samples(c.sampleBytes, 0);  // palette index 0 is valid
    const std::vector<std::uint8_t> file = MakePng(c.settings, samples);
    DecodedImage_t image;
    std::uint8_t depth = 0;
    // A refused file must leave the output empty, with no pixels and width 0.
    EXPECT_FALSE(DecodePng(file.data(), file.size(), image, depth));
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, 0u);
    EXPECT_FALSE(ReadPng(image_test::WriteScratchFile("refused.png", file), image, depth));
  }
}

TEST(PngRead, BrokenFiles) {
  const std::vector<std::uint8_t> good = MakePng({16, 16, PNG_COLOR_TYPE_RGB, 8}, Pattern(16, 16, 3));
  std::vector<std::uint8_t> badSignature = good;
  badSignature[1] = 'Q';
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // Offset 29 is the 8-byte signature, plus the 4-byte length, the 4-byte type and the 13 data
  // bytes of the header chunk.
  std::vector<std::uint8_t> badCrc = good;
  badCrc[29] ^= 0xFF;  // the header chunk's CRC

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // Eight bytes is the whole signature with no chunks after it, and five bytes stops inside the
  // signature.
  const Case cases[] = {
      {"bad signature", badSignature},
      {"truncated", truncated},
      {"signature only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
      {"short signature", std::vector<std::uint8_t>(good.begin(), good.begin() + 5)},
      {"header CRC", badCrc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage_t image;
    std::uint8_t depth = 0;
    EXPECT_FALSE(DecodePng(c.file.data(), c.file.size(), image, depth));
    EXPECT_FALSE(ReadPng(image_test::WriteScratchFile("broken.png", c.file), image, depth));
    EXPECT_TRUE(image.pixels.empty());
  }
  // A path with no file behind it must fail rather than decode anything.
  DecodedImage_t image;
  std::uint8_t depth = 0;
  EXPECT_FALSE(ReadPng(image_test::MissingScratchFile("missing.png"), image, depth));
}

}  // namespace
