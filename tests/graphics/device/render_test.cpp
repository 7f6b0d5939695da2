// Pixels drawn by the offscreen OpenGL back end, read back from the swap chain's buffer.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "platform/d3d11_testing.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"

namespace graphics_test {
namespace {

constexpr int kWidth = 65, kHeight = 49;  // odd, so that the window centre falls between pixels
constexpr Pixel kBlack = {0, 0, 0, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
const D3D11_RECT kWholeWindow = {0, 0, kWidth, kHeight};

class Render : public DeviceTest {
 protected:
  Render() : DeviceTest(platform::d3d11::Backend::Offscreen, kWidth, kHeight) {}

  void SetUp() override {
    DeviceTest::SetUp();
    renderer_ = std::make_unique<QuadRenderer>();
    ASSERT_TRUE(renderer_->ok());
  }
  void TearDown() override {
    delete std::exchange(texture_, nullptr);
    renderer_.reset();
    DeviceTest::TearDown();
  }

  // A shader-resource texture of the format, drawn later 1:1.
  ID3D11ShaderResourceView* MakeTexture(DXGI_FORMAT format, UINT width, UINT height, const void* pixels, UINT pitch) {
    D3D11_TEXTURE2D_DESC desc = {width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA data = {pixels, pitch, 0};
    HRESULT result = S_OK;
    EXPECT_TRUE(GraphicsDevice->CreateTexture2D(&desc, &data, &texture_, &result)) << std::hex << result;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_TRUE(GraphicsDevice->CreateShaderResourceView(texture_, nullptr, &view, &result)) << std::hex << result;
    return view;
  }

  std::unique_ptr<QuadRenderer> renderer_;
  Graphics::Texture2D_t* texture_ = nullptr;
};

TEST_F(Render, QuadsAtOddPositionsFillExactlyTheirPixelRectangle) {
  struct Rect {
    int x, y, w, h;
  };
  const Rect rects[] = {{1, 1, 3, 5}, {7, 2, 10, 9}, {20, 13, 1, 1}, {0, 0, kWidth, 1}, {64, 48, 1, 1},
                        {31, 23, 17, 11}};
  for (const Rect& r : rects) {
    SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    renderer_->BeginFrame(kWholeWindow);
    renderer_->Draw(r.x, r.y, r.w, r.h, "color_PS", {1, 1, 1, 1});
    EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
      return Inside(x, y, r.x, r.y, r.x + r.w, r.y + r.h) ? kWhite : kBlack;
    }));
  }
}

// The projection puts z outside the depth range for most z (z = 0 already lies before the near plane); the vertex
// shader sets the depth itself, so a quad is drawn whatever its z.
TEST_F(Render, QuadsAreNotClippedWhateverTheirDepth) {
  for (float z : {-1.0f, 0.0f, 3.0f}) {
    SCOPED_TRACE(z);
    renderer_->BeginFrame(kWholeWindow);
    renderer_->Draw(5, 6, 10, 12, "color_PS", {1, 1, 1, 1});
    const float black[4] = {0, 0, 0, 1};
    GraphicsContext->ClearRenderTargetView(BackBufferView, black);
    std::array<Vertex, 4> quad = QuadRenderer::QuadVertices(5, 6, 10, 12);
    for (Vertex& v : quad) v.z = z;
    GraphicsContext->UpdateSubresource(renderer_->vertexBuffer(), 0, nullptr, quad.data(), 0, 0);
    GraphicsContext->DrawIndexed(6, 0, 0);
    EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain),
                        [](UINT x, UINT y) { return Inside(x, y, 5, 6, 15, 18) ? kWhite : kBlack; }));
  }
}

TEST_F(Render, ScissorClips) {
  const D3D11_RECT scissors[] = {{10, 5, 30, 20}, {-5, 40, 8, 60}, {12, 12, 12, 30}};
  for (const D3D11_RECT& s : scissors) {
    SCOPED_TRACE(::testing::Message() << s.left << "," << s.top << "-" << s.right << "," << s.bottom);
    renderer_->BeginFrame(s);
    renderer_->Draw(0, 0, kWidth, kHeight, "color_PS", {1, 1, 1, 1});
    EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
      return Inside(x, y, s.left, s.top, s.right, s.bottom) ? kWhite : kBlack;
    }));
  }
}

TEST_F(Render, AlphaBlendsWithinOneStep) {
  for (float alpha : {0.25f, 0.5f, 0.75f}) {
    SCOPED_TRACE(alpha);
    renderer_->BeginFrame(kWholeWindow, {0, 0, 1, 1});
    renderer_->Draw(4, 4, 8, 8, "color_PS", {1, 0, 0, alpha});
    const int a = static_cast<int>(alpha * 255 + 0.5f);
    EXPECT_TRUE(Matches(
        ReadBack(GraphicsSwapChain),
        [&](UINT x, UINT y) { return Inside(x, y, 4, 4, 12, 12) ? Pixel{a, 0, 255 - a, a} : Pixel{0, 0, 255, 255}; },
        1));
  }
}

TEST_F(Render, TwoFramesInARowClearTheWholeBufferWhateverTheLastScissor) {
  renderer_->BeginFrame({0, 0, 10, 10});
  renderer_->Draw(0, 0, kWidth, kHeight, "color_PS", {1, 1, 1, 1});
  ASSERT_TRUE(GraphicsSwapChain->Present(0, 0));
  // The second frame clears while the first frame's scissor is still set.
  renderer_->BeginFrame(kWholeWindow, {0, 1, 0, 1});
  renderer_->Draw(20, 20, 5, 5, "color_PS", {1, 1, 1, 1});
  ASSERT_TRUE(GraphicsSwapChain->Present(0, 0));
  EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain),
                      [](UINT x, UINT y) { return Inside(x, y, 20, 20, 25, 25) ? kWhite : Pixel{0, 255, 0, 255}; }));
}

TEST_F(Render, TexturesDrawnOneToOneGiveTheirPixels) {
  // 4 x 2 RGBA pixels, all different; drawn at (5, 7).
  const std::uint8_t rgba[] = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255, 255, 10, 20, 30, 255,
                               40,  50,  60,  255, 70,  80,  90,  255, 100, 110, 120, 255, 1,  2,  3,  255};
  // The same colours as B, G, R, X with X 0: drawn opaque.
  std::uint8_t bgrx[sizeof(rgba)];
  for (std::size_t i = 0; i < sizeof(rgba); i += 4) {
    bgrx[i] = rgba[i + 2];
    bgrx[i + 1] = rgba[i + 1];
    bgrx[i + 2] = rgba[i];
    bgrx[i + 3] = 0;
  }
  struct Case {
    const char* what;
    DXGI_FORMAT format;
    const std::uint8_t* pixels;
  };
  const Case cases[] = {{"RGBA", DXGI_FORMAT_R8G8B8A8_UNORM, rgba}, {"BGRX", DXGI_FORMAT_B8G8R8X8_UNORM, bgrx}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ID3D11ShaderResourceView* view = MakeTexture(c.format, 4, 2, c.pixels, 16);
    renderer_->BeginFrame(kWholeWindow);
    renderer_->Draw(5, 7, 4, 2, "interfacetexture_PS", {1, 0, 0, 0}, {}, view, renderer_->pointWrap());
    EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
      if (!Inside(x, y, 5, 7, 9, 9)) return kBlack;
      const std::uint8_t* p = &rgba[((y - 7) * 4 + (x - 5)) * 4];
      return Pixel{p[0], p[1], p[2], 255};
    }));
    GraphicsDevice->ReleaseShaderResourceView(&view);
  }
}

// Two BC1 blocks: red/blue in four-colour mode, then blue/red in three-colour mode, whose index 3 is transparent.
TEST_F(Render, Bc1TextureDrawnOneToOneGivesItsPixels) {
  const std::uint8_t blocks[16] = {
      0x00, 0xF8, 0x1F, 0x00, 0x44, 0x44, 0x44, 0x44,  // c0 red > c1 blue; rows 0,1,0,1
      0x1F, 0x00, 0x00, 0xF8, 0xC4, 0xC4, 0xC4, 0xC4,  // c0 blue < c1 red; rows 0,1,0,3
  };
  const Pixel red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, transparent = {0, 0, 0, 0};
  const Pixel expected[2][4] = {{red, blue, red, blue}, {blue, red, blue, transparent}};
  for (bool processor : {false, true}) {
    SCOPED_TRACE(processor ? "decoded on the processor" : "S3TC");
    if (processor) {
      // A device made now decodes on the processor.
      renderer_.reset();
      ReleaseDirect3D();
      platform::d3d11::ForceProcessorBlockDecoding(true);
      ASSERT_TRUE(InitializeDirect3D(size_, nullptr));
      platform::d3d11::ForceProcessorBlockDecoding(false);
      renderer_ = std::make_unique<QuadRenderer>();
    }
    ID3D11ShaderResourceView* view = MakeTexture(DXGI_FORMAT_BC1_UNORM, 8, 4, blocks, 16);
    renderer_->BeginFrame(kWholeWindow);
    renderer_->Draw(3, 10, 8, 4, "interfacetexture_PS", {1, 0, 0, 0}, {}, view, renderer_->pointWrap());
    EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
      return Inside(x, y, 3, 10, 11, 14) ? expected[(x - 3) / 4][(x - 3) % 4] : kBlack;
    }));
    GraphicsDevice->ReleaseShaderResourceView(&view);
    delete std::exchange(texture_, nullptr);
  }
}

// One covered pixel of an 8 x 8 coverage texture: plain text shows it in colour 1; with a shadow of radius 1 and
// size 1, the shadow (colour 2) covers the pixel's four neighbours and itself, one pixel right and down, under it.
TEST_F(Render, TextShadersDrawCoverageInTheirColours) {
  std::uint8_t coverage[64] = {};
  coverage[2 * 8 + 2] = 255;
  ID3D11ShaderResourceView* view = MakeTexture(DXGI_FORMAT_R8_UNORM, 8, 8, coverage, 8);
  const Pixel yellow = {255, 255, 0, 255}, blue = {0, 0, 255, 255};
  const int left = 20, top = 10;

  renderer_->BeginFrame(kWholeWindow);
  renderer_->Draw(left, top, 8, 8, "text_PS", {1, 1, 0, 1}, {}, view, renderer_->pointWrap());
  // The frame's blend state writes the source alpha, so the quad's uncovered pixels keep alpha 0.
  const Pixel clear = {0, 0, 0, 0};
  EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
    if (!Inside(x, y, left, top, left + 8, top + 8)) return kBlack;
    return static_cast<int>(x) == left + 2 && static_cast<int>(y) == top + 2 ? yellow : clear;
  }));

  renderer_->BeginFrame(kWholeWindow);
  renderer_->Draw(left, top, 8, 8, "text_shadow_PS", {1, 1, 0, 1}, {0, 0, 1, 1}, view, renderer_->pointBorder(), 1,
                  1.0f);
  EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [&](UINT x, UINT y) {
    if (!Inside(x, y, left, top, left + 8, top + 8)) return kBlack;
    const int dx = static_cast<int>(x) - (left + 3), dy = static_cast<int>(y) - (top + 3);
    if (dx == -1 && dy == -1) return yellow;
    return std::abs(dx) + std::abs(dy) <= 1 ? blue : clear;
  }));
  GraphicsDevice->ReleaseShaderResourceView(&view);
}

TEST_F(Render, ScreenshotIsThePictureAsPng) {
  renderer_->BeginFrame(kWholeWindow);
  renderer_->Draw(3, 4, 20, 10, "color_PS", {1, 0.5f, 0, 1});
  // A half-transparent quad leaves alpha below 1 in the back buffer; the screenshot is opaque, as the window is.
  renderer_->Draw(30, 4, 20, 10, "color_PS", {0, 0.5f, 1, 0.5f});
  Image drawn = ReadBack(GraphicsSwapChain);
  ASSERT_NE(drawn.rgba[(4 * static_cast<std::size_t>(kWidth) + 30) * 4 + 3], 255);
  for (std::size_t i = 3; i < drawn.rgba.size(); i += 4) drawn.rgba[i] = 255;
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "vornak_screenshot_test.png";
  ASSERT_TRUE(SaveScreenshot(GraphicsSwapChain, path.string()));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGBA;
  Image read;
  read.width = png.width;
  read.height = png.height;
  read.rgba.resize(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, read.rgba.data(), 0, nullptr));
  std::filesystem::remove(path);
  EXPECT_EQ(read.width, static_cast<UINT>(kWidth));
  EXPECT_EQ(read.height, static_cast<UINT>(kHeight));
  EXPECT_EQ(read.rgba, drawn.rgba);

  EXPECT_FALSE(SaveScreenshot(GraphicsSwapChain, "/nonexistent-folder/shot.png"));
}

}  // namespace
}  // namespace graphics_test
