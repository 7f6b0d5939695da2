// TGA: the tga library's decoder and the program's reader on fixtures written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/image/image_readers.h"
#include "platform/tga.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
  // The defaulted comparison lets whole pixel vectors be compared with EXPECT_EQ.
  bool operator==(const Rgba&) const = default;
};

// The defaults give a header with no image ID and no colour map.
std::vector<std::uint8_t> Header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bpp,
                                 std::uint8_t descriptor, std::uint8_t idLength = 0, std::uint8_t colormapType = 0,
                                 std::uint16_t colormapLength = 0, std::uint8_t colormapDepth = 0) {
  return image_fixture::TgaHeader(type, width, height, bpp, descriptor, idLength, colormapType, colormapLength,
                                  colormapDepth);
}

std::vector<std::uint8_t> EncodePixel(const Rgba& p, int bpp) {
  // 16 bits: 5 bits a channel with red at bits 10 to 14 and bit 15 set when alpha is at least 128,
  // stored low byte first; red A gives 0xFC00, bytes 0x00, 0xFC. 24 and 32 bits store B, G, R and
  // then A.
  switch (bpp) {
    case 16: {
      unsigned v = ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3) | (p.a >= 128 ? 0x8000 : 0);
      return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    case 24:
      return {p.b, p.g, p.r};
    default:
      return {p.b, p.g, p.r, p.a};
  }
}

// What a pixel becomes after a trip through a file of this depth.
Rgba Expected(const Rgba& p, int bpp, std::uint8_t descriptor) {
  // Keeps the top 5 bits and refills the low 3 from the top 3: 200 becomes 200 | 6 = 206.
  auto five = [](std::uint8_t v) { return static_cast<std::uint8_t>(((v >> 3) << 3) | (v >> 5)); };
  switch (bpp) {
    case 16:
      // No attribute bits in the descriptor's low nibble means opaque. kImage always has a pixel
      // with alpha of 128 or more, so the all-clear case checked in AlphaRule never arises here.
      return {five(p.r), five(p.g), five(p.b),
              static_cast<std::uint8_t>((descriptor & 0x0F) == 0 || p.a >= 128 ? 255 : 0)};
    case 24:
      return {p.r, p.g, p.b, 255};
    default:
      return p;
  }
}

// A TGA file of top-down pixels, stored in the order the descriptor's origin bits name. Type 10 files are coded
// with runs and literal packets over the whole pixel sequence, so packets cross rows.
std::vector<std::uint8_t> MakeTga(std::uint8_t type, int bpp, std::uint8_t descriptor, int width, int height,
                                  const std::vector<Rgba>& pixels) {
  std::vector<Rgba> order;
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    // Bit 0x20 stores rows top-down, otherwise bottom-up; bit 0x10 stores each row right to left.
    int row = (descriptor & 0x20) ? fileRow : height - 1 - fileRow;
    for (int fileColumn = 0; fileColumn < width; ++fileColumn) {
      int column = (descriptor & 0x10) ? width - 1 - fileColumn : fileColumn;
      order.push_back(pixels[row * width + column]);
    }
  }
  std::vector<std::uint8_t> file = Header(type, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                                          static_cast<std::uint8_t>(bpp), descriptor);
  auto append = [&](const std::vector<std::uint8_t>& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  if (type == 2) {
    for (const Rgba& p : order) append(EncodePixel(p, bpp));
    return file;
  }
  std::size_t i = 0;
  while (i < order.size()) {
    // Runs are counted on encoded bytes, up to 128, so colours that share a 16-bit code count as
    // one run; the header is 0x80 | (run - 1).
    std::size_t run = 1;
    while (i + run < order.size() && run < 128 && EncodePixel(order[i + run], bpp) == EncodePixel(order[i], bpp))
      ++run;
    if (run > 1) {
      file.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      append(EncodePixel(order[i], bpp));
      i += run;
      continue;
    }
    std::size_t literal = 1;
    // The literal stops at a pixel equal to its predecessor, so that predecessor ends the literal
    // even though it could begin a run; the encoding stays valid.
    while (i + literal < order.size() && literal < 128 &&
           EncodePixel(order[i + literal], bpp) != EncodePixel(order[i + literal - 1], bpp))
      ++literal;
    file.push_back(static_cast<std::uint8_t>(literal - 1));
    for (std::size_t k = 0; k < literal; ++k) append(EncodePixel(order[i + k], bpp));
    i += literal;
  }
  return file;
}

bool Decode(const std::vector<std::uint8_t>& file, DecodedImage_t& image) {
  // Decodes from memory through the program's DecodeTga, which adds its own checks on top of the
  // library decoder.
  tga::MemoryFileInterface source(file.data(), file.size());
  return DecodeTga(source, image);
}

std::vector<Rgba> Pixels(const DecodedImage_t& image) {
  std::vector<Rgba> out;
  // Groups the decoded bytes into RGBA quads; a trailing partial quad is dropped.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
    out.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
  return out;
}

// 3 x 3 with runs that cross rows in top-down order; colours that survive 5-bit channels apart.
const Rgba A{255, 0, 0, 255}, B{0, 200, 40, 128}, C{16, 32, 248, 0}, D{80, 80, 80, 255}, E{255, 255, 255, 200};
// Top-down rows A B B / B B C / C C D, so the runs of B and C each cross a row boundary.
const std::vector<Rgba> kImage = {A, B, B, B, B, C, C, C, D};

TEST(TgaDecode, EachTypeDepthAndOrigin) {
  struct Case {
    std::uint8_t type;
    int bpp;
    std::uint8_t descriptor;
  };
  // Descriptor low nibbles 0, 1 and 8 give the attribute bit count, 0x20 a top-down origin and
  // 0x10 right-to-left columns.
  const Case cases[] = {
      {2, 16, 0x00}, {2, 16, 0x21}, {2, 24, 0x00}, {2, 24, 0x20}, {2, 32, 0x08}, {2, 32, 0x28},
      {10, 16, 0x01}, {10, 16, 0x20}, {10, 24, 0x00}, {10, 24, 0x20}, {10, 32, 0x08}, {10, 32, 0x28},
      {2, 24, 0x10}, {10, 32, 0x38},  // right-to-left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " bpp " + std::to_string(c.bpp) + " descriptor " +
                 std::to_string(c.descriptor));
    DecodedImage_t image;
    ASSERT_TRUE(Decode(MakeTga(c.type, c.bpp, c.descriptor, 3, 3, kImage), image));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 3u);
    std::vector<Rgba> expected;
    for (const Rgba& p : kImage) expected.push_back(Expected(p, c.bpp, c.descriptor));
    EXPECT_EQ(Pixels(image), expected);
  }
}

TEST(TgaDecode, RunLengthPacketsAcrossRowsAndPastTheEnd) {
  // 2 x 2, top-down: a run of three red pixels fills row 0 and starts row 1; a literal packet of two pixels, the
  // second of which lies past the image, ends it.
  std::vector<std::uint8_t> file = Header(10, 2, 2, 24, 0x20);
  // 0x82 is a run of three pixels stored as 0, 0, 255, which is red. 0x01 is a literal of two:
  // blue, then green, which falls past the 4-pixel image and must not appear.
  const std::vector<std::uint8_t> packets = {0x82, 0, 0, 255, 0x01, 255, 0, 0, 0, 255, 0};
  file.insert(file.end(), packets.begin(), packets.end());
  DecodedImage_t image;
  ASSERT_TRUE(Decode(file, image));
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(Pixels(image), (std::vector<Rgba>{red, red, red, blue}));
}

TEST(TgaDecode, AlphaRule) {
  struct Case {
    const char* name;
    int bpp;
    std::uint8_t descriptor;
    std::vector<Rgba> pixels;
    std::vector<std::uint8_t> alpha;
  };
  const Case cases[] = {
      {"32-bit zero alpha with colour becomes opaque", 32, 0x28, {{10, 0, 0, 0}, {0, 0, 0, 0}}, {255, 255}},
      {"32-bit black with zero alpha stays transparent", 32, 0x28, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0}},
      {"32-bit mixed alpha is kept", 32, 0x28, {{10, 0, 0, 0}, {0, 0, 0, 7}}, {0, 7}},
      {"16-bit attribute bits all clear with colour", 16, 0x21, {{80, 0, 0, 0}, {0, 0, 0, 0}}, {255, 255}},
      {"16-bit attribute bit kept when set somewhere", 16, 0x21, {{80, 0, 0, 0}, {0, 0, 0, 255}}, {0, 255}},
      {"16-bit without attribute bits is opaque", 16, 0x20, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {255, 255}},
      {"24-bit is opaque", 24, 0x20, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage_t image;
    ASSERT_TRUE(Decode(MakeTga(2, c.bpp, c.descriptor, 2, 1, c.pixels), image));
    // Bytes 3 and 7 are the alpha of the first and second pixel.
    EXPECT_EQ(image.pixels[3], c.alpha[0]);
    EXPECT_EQ(image.pixels[7], c.alpha[1]);
  }
}

TEST(TgaDecode, SkipsImageIdAndColourMap) {
  // Type 2 with 3 ID bytes and a colour map of 2 entries of 24 bits: 3 + 6 bytes are skipped, and
  // the pixel B, G, R = 30, 20, 10 reads as 10, 20, 30.
  std::vector<std::uint8_t> file = Header(2, 1, 1, 24, 0x20, 3, 1, 2, 24);
  const std::vector<std::uint8_t> rest = {'i', 'd', '!', 1, 2, 3, 4, 5, 6, 30, 20, 10};
  file.insert(file.end(), rest.begin(), rest.end());
  DecodedImage_t image;
  ASSERT_TRUE(Decode(file, image));
  EXPECT_EQ(Pixels(image), (std::vector<Rgba>{{10, 20, 30, 255}}));
}

TEST(TgaDecode, Refusals) {
  std::vector<std::uint8_t> truncatedRaw = MakeTga(2, 24, 0, 3, 3, kImage);
  truncatedRaw.resize(truncatedRaw.size() - 1);
  std::vector<std::uint8_t> truncatedRle = MakeTga(10, 32, 0, 3, 3, kImage);
  truncatedRle.resize(truncatedRle.size() - 2);
  std::vector<std::uint8_t> colourMapped = Header(1, 1, 1, 8, 0, 0, 1, 1, 24);
  for (std::uint8_t b : {1, 2, 3, 0}) colourMapped.push_back(b);
  std::vector<std::uint8_t> grey = Header(3, 1, 1, 8, 0);
  grey.push_back(77);
  std::vector<std::uint8_t> rleGrey = Header(11, 1, 1, 8, 0);
  for (std::uint8_t b : {0x80, 77}) rleGrey.push_back(b);
  std::vector<std::uint8_t> rleColourMapped = Header(9, 1, 1, 8, 0, 0, 1, 1, 24);
  for (std::uint8_t b : {1, 2, 3, 0x80, 0}) rleColourMapped.push_back(b);
  // A width of 16385 is refused even though all 16385 x 3 pixel bytes are present.
  std::vector<std::uint8_t> tooWide = Header(2, 16385, 1, 24, 0);
  tooWide.resize(tooWide.size() + 16385 * 3);
  std::vector<std::uint8_t> rleHuge = Header(10, 16384, 16384, 24, 0);
  // 0xFF is one run of 128 pixels, far short of 16384 x 16384.
  for (std::uint8_t b : {0xFF, 1, 2, 3}) rleHuge.push_back(b);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {
      {"colour-mapped", colourMapped},
      {"grey", grey},
      {"run-length grey", rleGrey},
      {"run-length colour-mapped", rleColourMapped},
      {"truncated raw data", truncatedRaw},
      {"truncated run-length data", truncatedRle},
      {"short header", std::vector<std::uint8_t>(10, 0)},
      {"no image", Header(0, 1, 1, 24, 0)},
      {"zero width", Header(2, 0, 1, 24, 0)},
      {"8-bit true colour", Header(2, 1, 1, 8, 0)},
      {"wider than the limit", tooWide},
      {"largest raw image with no data", Header(2, 16384, 16384, 32, 0)},
      {"largest run-length image with one packet", rleHuge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage_t image;
    // Width is preset to 9 so that each refusal is seen to reset the image to width 0 with no
    // pixels.
    image.width = 9;
    EXPECT_FALSE(Decode(c.file, image));
    EXPECT_EQ(image.width, 0u);
    EXPECT_TRUE(image.pixels.empty());
  }
}

// The library's own decoder, called without the reader's size check, on data that ends early.
TEST(TgaDecode, LibraryReportsDataThatEndsEarly) {
  for (std::uint8_t type : {2, 10}) {
    SCOPED_TRACE(type);
    std::vector<std::uint8_t> file = MakeTga(type, 24, 0x20, 3, 3, kImage);
    file.resize(file.size() - 2);
    tga::MemoryFileInterface source(file.data(), file.size());
    tga::Decoder decoder(&source);
    tga::Header header;
    ASSERT_TRUE(decoder.readHeader(header));
    // Filled with 0xEE so it is visible which bytes the decoder wrote; rowstride 12 is 3 pixels x
    // 4 bytes.
    std::vector<std::uint8_t> pixels(3 * 3 * 4, 0xEE);
    tga::Image image;
    image.pixels = pixels.data();
    image.bytesPerPixel = 4;
    image.rowstride = 12;
    EXPECT_FALSE(decoder.readImage(header, image));
    EXPECT_EQ(pixels[0], 255);  // rows decoded before the end are kept (the first pixel is A, red)
  }
}

TEST(TgaFile, ReadsFromPathAndRefusesMissingFile) {
  // A bottom-up run-length file read from disk; after decoding, index 8 must be D in the
  // bottom-right corner.
  std::string path = image_test::WriteScratchFile("image.tga", MakeTga(10, 24, 0, 3, 3, kImage));
  DecodedImage_t image;
  ASSERT_TRUE(ReadTga(path, image));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(Pixels(image)[8], (Rgba{80, 80, 80, 255}));
  EXPECT_FALSE(ReadTga(image_test::MissingScratchFile("missing.tga"), image));
}

}  // namespace
