// BC1 and BC3 DDS files through the texture cache, drawn 1:1 by the offscreen OpenGL back end.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "foundation/locks.h"
#include "foundation/mutex.h"
#include "graphics/image/texture_cache.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace graphics_test {
namespace {

using image_fixture::DdsBuilder;

constexpr int kWidth = 24, kHeight = 16;
const D3D11_RECT kWholeWindow = {0, 0, kWidth, kHeight};
constexpr Pixel kBlack = {0, 0, 0, 255};

// 16 colour indices (2 bits, row by row) of a 4 x 4 block.
std::array<std::uint8_t, 4> ColourIndices(const int (&index)[16]) {
  std::array<std::uint8_t, 4> rows{};
  for (int i = 0; i < 16; ++i) rows[i / 4] = static_cast<std::uint8_t>(rows[i / 4] | (index[i] << (2 * (i % 4))));
  return rows;
}

// 16 alpha indices (3 bits each, little-endian over 6 bytes).
std::array<std::uint8_t, 6> AlphaIndices(const int (&index)[16]) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(index[i]) << (3 * i);
  std::array<std::uint8_t, 6> bytes{};
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return bytes;
}

void AppendColourBlock(std::vector<std::uint8_t>& out, std::uint16_t c0, std::uint16_t c1, const int (&index)[16]) {
  out.insert(out.end(), {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c0 >> 8),
                         static_cast<std::uint8_t>(c1), static_cast<std::uint8_t>(c1 >> 8)});
  const auto rows = ColourIndices(index);
  out.insert(out.end(), rows.begin(), rows.end());
}

constexpr std::uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;
constexpr Pixel kRedPixel = {255, 0, 0, 255}, kGreenPixel = {0, 255, 0, 255}, kBluePixel = {0, 0, 255, 255},
                kWhitePixel = {255, 255, 255, 255};

class TextureDraw : public DeviceTest {
 protected:
  TextureDraw() : DeviceTest(platform::d3d11::Backend::Offscreen, kWidth, kHeight) {}

  void SetUp() override {
    DeviceTest::SetUp();
    renderer_ = std::make_unique<QuadRenderer>();
    ASSERT_TRUE(renderer_->ok());
  }
  void TearDown() override {
    {
      LOCK lock(&TextureCacheMutex);
      TextureCache.clear();
    }
    renderer_.reset();
    DeviceTest::TearDown();
  }

  // Draws the file's texture at (x, y) in its own size and checks every pixel of the window.
  void DrawAndCheck(const std::string& name, const std::vector<std::uint8_t>& file, int x, int y,
                    const std::function<Pixel(int, int)>& texel, int tolerance = 0) {
    SharedPointer<TextureEntry_t> entry;
    GetTexture(&entry, GraphicsDevice, image_test::WriteScratchFile(name, file));
    ASSERT_TRUE(entry);
    const int w = static_cast<int>(entry->width), h = static_cast<int>(entry->height);
    renderer_->BeginFrame(kWholeWindow);
    renderer_->Draw(x, y, w, h, "interfacetexture_PS", {1, 0, 0, 0}, {}, entry->drawView, renderer_->pointWrap());
    EXPECT_TRUE(Matches(
        ReadBack(GraphicsSwapChain),
        [&](UINT px, UINT py) {
          if (!Inside(px, py, x, y, x + w, y + h)) return kBlack;
          return texel(static_cast<int>(px) - x, static_cast<int>(py) - y);
        },
        tolerance));
    EvictTexture(entry);
  }

  std::unique_ptr<QuadRenderer> renderer_;
};

TEST_F(TextureDraw, Bc1DrawnOneToOne) {
  // 8 x 4 with two mips: block A red/green in a pattern, block B blue with a white diagonal; mip 1 is green.
  const int patternA[16] = {0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0};
  const int patternB[16] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
  const int zeros[16] = {};
  std::vector<std::uint8_t> data;
  AppendColourBlock(data, kRed, kGreen, patternA);
  AppendColourBlock(data, kWhite, kBlue, patternB);
  AppendColourBlock(data, kGreen, 0, zeros);
  const std::vector<std::uint8_t> file = DdsBuilder(8, 4, 2).FourCc(DdsFourCc('D', 'X', 'T', '1')).Data(data).Bytes();
  DrawAndCheck("drawn_bc1.dds", file, 5, 3, [&](int tx, int ty) {
    const int i = ty * 4 + tx % 4;
    if (tx < 4) return patternA[i] ? kGreenPixel : kRedPixel;
    return patternB[i] ? kBluePixel : kWhitePixel;
  });
}

TEST_F(TextureDraw, Bc3DrawnOneToOneWithItsAlpha) {
  // 8 x 4. Block A: alpha 255 / 0 in a checkerboard over red (top) and blue (bottom). Block B: white, alpha 255 in
  // the top rows and 102 in the bottom rows. Blended over black: colour x alpha, alpha kept.
  const int checker[16] = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};
  const int halves[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  const int zeros[16] = {};
  std::vector<std::uint8_t> data;
  auto appendAlpha = [&](std::uint8_t a0, std::uint8_t a1, const int (&index)[16]) {
    data.insert(data.end(), {a0, a1});
    const auto bytes = AlphaIndices(index);
    data.insert(data.end(), bytes.begin(), bytes.end());
  };
  appendAlpha(255, 0, checker);
  AppendColourBlock(data, kRed, kBlue, halves);
  appendAlpha(255, 102, halves);
  AppendColourBlock(data, kWhite, 0, zeros);
  const std::vector<std::uint8_t> file = DdsBuilder(8, 4).FourCc(DdsFourCc('D', 'X', 'T', '5')).Data(data).Bytes();
  DrawAndCheck(
      "drawn_bc3.dds", file, 11, 9,
      [&](int tx, int ty) -> Pixel {
        const int i = ty * 4 + tx % 4;
        if (tx < 4) {
          if (checker[i]) return {0, 0, 0, 0};
          return ty < 2 ? kRedPixel : kBluePixel;
        }
        return ty < 2 ? kWhitePixel : Pixel{102, 102, 102, 102};
      },
      1);
}

}  // namespace
}  // namespace graphics_test
