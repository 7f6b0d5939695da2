// A small interface tree drawn by the offscreen OpenGL back end: rectangles, a texture and a text, pixel by pixel.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <vector>

#include "graphics/text/text.h"
#include "platform/d3d11_testing.h"
#include "tests/support/image_check.h"
#include "tests/support/render_fixture.h"

namespace interface_test {
namespace {

using graphics_test::Image;
using graphics_test::Inside;
using Rgb = std::array<int, 3>;

// Wide enough for the text at x 4..64 and the texture at x 70..74.
constexpr int kWidth = 96, kHeight = 64;

class Pixels : public RendererTest {
 protected:
  Pixels() : RendererTest(platform::d3d11::Backend::Offscreen, kWidth, kHeight) {}

  // The interface, whose quads were given the text's and the texture's views, is reset first. The
  // text, the view and the texture are freed next, and the base teardown runs last.
  void TearDown() override {
    ResetInterface();
    delete std::exchange(text, nullptr);
    if (textureView) GraphicsDevice->ReleaseShaderResourceView(&textureView);
    textureView = nullptr;
    delete std::exchange(texture, nullptr);
    RendererTest::TearDown();
  }

  // A 4 x 3 RGBA texture of distinct opaque colours.
  ID3D11ShaderResourceView* MakeTexture() {
    // Red is 40 + 50x (40, 90, 140, 190), green is 60y (0, 60, 120) and blue stays 200, so all
    // twelve texels differ and a misplaced one shows up.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        texels[y][x][0] = static_cast<std::uint8_t>(40 + 50 * x);
        texels[y][x][1] = static_cast<std::uint8_t>(60 * y);
        texels[y][x][2] = 200;
        texels[y][x][3] = 255;
      }
    const D3D11_TEXTURE2D_DESC desc = {4, 3, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch is 16 bytes: 4 texels of 4 bytes each.
    const D3D11_SUBRESOURCE_DATA data = {texels, 16, 0};
    HRESULT result = S_OK;
    EXPECT_TRUE(GraphicsDevice->CreateTexture2D(&desc, &data, &texture, &result));
    EXPECT_TRUE(GraphicsDevice->CreateShaderResourceView(texture, nullptr, &textureView, &result));
    return textureView;
  }

  // The text's coverage bytes, rows top to bottom, box width apart.
  std::vector<std::uint8_t> Coverage() {
    // The pitch must equal the box width of 60, one byte per pixel, because the expected colours
    // index the bytes as (y - 36) * 60 + (x - 4). The reference added by GetResource is released
    // afterwards.
    ID3D11Resource* resource = nullptr;
    (*text->GetShaderResourceView())->GetResource(&resource);
    std::vector<std::uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(platform::d3d11::ReadSubresource(resource, 0, bytes, pitch));
    EXPECT_EQ(pitch, text->box.x);
    resource->Release();
    return bytes;
  }

  std::uint8_t texels[3][4][4] = {};
  Graphics::Texture2D_t* texture = nullptr;
  ID3D11ShaderResourceView* textureView = nullptr;
  Graphics::Text_t* text = nullptr;
};

TEST_F(Pixels, ATreeOfRectanglesATextureAndTextIsDrawnExactly) {
  // 51 / 255 makes every background channel exactly 51.
  const float grey = 51.0f / 255.0f;
  SharedPointer<Quad> root = AddQuad(nullptr, "root", PixelSize(kWidth, kHeight), At(0, 0, 0), ERenderType::Color,
                                     {grey, grey, grey, 1.0f});
  AddQuad(root.Get(), "green", PixelSize(20, 12), At(4, 4, 1), ERenderType::Color, {0.0f, 1.0f, 0.0f, 1.0f});
  AddQuad(root.Get(), "blue", PixelSize(16, 16), At(16, 8, 2), ERenderType::Color, {0.0f, 0.0f, 1.0f, 1.0f});
  SharedPointer<Quad> clipped =
      AddQuad(root.Get(), "white", PixelSize(20, 16), At(40, 4, 1), ERenderType::Color, {1.0f, 1.0f, 1.0f, 1.0f});
  // The quad spans 40..60 x 4..20, and clipping it to {44, 6, 100, 12} leaves white only at 44..60
  // x 6..12, which is what the expected colours check.
  clipped->SetClipRect({44, 6, 100, 12}, false);
  // The expected pixels are the texels unchanged, one screen pixel per texel.
  AddQuad(root.Get(), "image", PixelSize(4, 3), At(70, 4, 1), ERenderType::Texture, {1.0f, 0.0f, 0.0f, 0.0f},
          MakeTexture());
  GraphicsDevice->CreateText(&text, {60, 20}, 16.0f, std::u32string(U"Hi!"), 0, 0, false, {}, 0);
  ASSERT_NE(text, nullptr);
  AddQuad(root.Get(), "text", PixelSize(60, 20), At(4, 36, 1), ERenderType::Text, {1.0f, 1.0f, 1.0f, 1.0f},
          *text->GetShaderResourceView());
  const std::vector<std::uint8_t> coverage = Coverage();
  ASSERT_EQ(coverage.size(), 60u * 20u);
  // Requiring more than 20 covered bytes keeps the text check from passing on an empty coverage
  // buffer.
  int inked = 0;
  for (std::uint8_t c : coverage) inked += c != 0;
  ASSERT_GT(inked, 20);

  BeginFrame();
  ASSERT_TRUE(Interface::Render(GraphicsContext));
  const Image image = graphics_test::ReadBack(GraphicsSwapChain);
  ASSERT_EQ(image.width, static_cast<UINT>(kWidth));
  ASSERT_EQ(image.height, static_cast<UINT>(kHeight));

  // Regions are given as left, top, right, bottom, with the right and bottom edges taken as each
  // quad's position plus its size, for example blue at 16 + 16 = 32. Blue, at depth 2, is tested
  // before green because it covers green where they overlap, at 16..24 x 8..16.
  auto expected = [&](UINT x, UINT y) -> Rgb {
    if (Inside(x, y, 16, 8, 32, 24)) return {0, 0, 255};
    if (Inside(x, y, 4, 4, 24, 16)) return {0, 255, 0};
    if (Inside(x, y, 44, 6, 60, 12)) return {255, 255, 255};
    if (Inside(x, y, 70, 4, 74, 7)) {
      const std::uint8_t* texel = texels[y - 4][x - 70];
      return {texel[0], texel[1], texel[2]};
    }
    if (Inside(x, y, 4, 36, 64, 56)) {
      const int c = coverage[(y - 36) * 60 + (x - 4)];
      // For example, c = 255 gives 255, c = 0 gives 51, and c = 128 gives (32640 + 6477 + 127) /
      // 255 = 153.
      const int v = (255 * c + 51 * (255 - c) + 127) / 255;  // white over grey by the coverage
      return {v, v, v};
    }
    return {51, 51, 51};
  };
  int misfits = 0;
  std::ostringstream first;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const graphics_test::Pixel got = image.At(x, y);
      const Rgb want = expected(x, y);
      // Blending of partial coverage may round either way; everything else is exact.
      const int tolerance = Inside(x, y, 4, 36, 64, 56) ? 1 : 0;
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(got[c] - want[c]) <= tolerance;
      // Every mismatch is counted, but only the first one is described in the failure message.
      if (!same && misfits++ == 0)
        first << "(" << x << "," << y << ") is " << got[0] << "," << got[1] << "," << got[2] << " instead of "
              << want[0] << "," << want[1] << "," << want[2];
    }
  }
  EXPECT_EQ(misfits, 0) << first.str();
}

}  // namespace
}  // namespace interface_test
