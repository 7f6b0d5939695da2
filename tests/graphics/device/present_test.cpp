// Present rasterises a frame only when it differs from the frame on screen, and everything that changes a pixel
// makes it differ.
#include <gtest/gtest.h>

#include <functional>

#include "platform/d3d11_backend.h"
#include "platform/d3d11_testing.h"
#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"

namespace graphics_test {
namespace {

constexpr int kWidth = 40, kHeight = 30;

// What a frame draws: a coloured quad and a textured quad, as the interface draws its controls.
struct Scene {
  std::array<float, 4> clear = {0, 0, 0, 1};
  D3D11_RECT scissor = {0, 0, kWidth, kHeight};
  int quadX = 2;
  std::array<float, 4> colour = {1, 0, 0, 1};
  const char* shader = "color_PS";
  bool texturedQuad = true;
  bool otherTexture = false;
  float viewportWidth = kWidth;
};

class Present : public DeviceTest {
 protected:
  Present() : DeviceTest(platform::d3d11::Backend::Offscreen, kWidth, kHeight) {}

  void SetUp() override {
    DeviceTest::SetUp();
    renderer_ = std::make_unique<QuadRenderer>();
    ASSERT_TRUE(renderer_->ok());
    texture_ = MakeTexture(0x00FF00FF, &view_);
    otherTexture_ = MakeTexture(0x0000FFFF, &otherView_);
  }
  void TearDown() override {
    for (ID3D11ShaderResourceView** view : {&view_, &otherView_}) ReleaseShaderResourceView(*view);
    delete std::exchange(texture_, nullptr);
    delete std::exchange(otherTexture_, nullptr);
    renderer_.reset();
    DeviceTest::TearDown();
  }

  // A 4 x 4 RGBA texture of one colour (bytes R, G, B, A from the high byte down).
  Graphics::Texture2D_t* MakeTexture(std::uint32_t rgba, ID3D11ShaderResourceView** view) {
    const std::vector<std::uint8_t> pixels = Pixels(rgba);
    D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), 16, 0};
    HRESULT result = S_OK;
    Graphics::Texture2D_t* texture = nullptr;
    EXPECT_TRUE(GraphicsDevice->CreateTexture2D(&desc, &data, &texture, &result));
    EXPECT_TRUE(GraphicsDevice->CreateShaderResourceView(texture, nullptr, view, &result));
    return texture;
  }
  static std::vector<std::uint8_t> Pixels(std::uint32_t rgba) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 16; ++i) {
      for (int shift : {24, 16, 8, 0}) pixels.push_back(static_cast<std::uint8_t>(rgba >> shift));
    }
    return pixels;
  }

  void Draw(const Scene& scene) {
    renderer_->BeginFrame(scene.scissor, scene.clear);
    const D3D11_VIEWPORT viewport = {0, 0, scene.viewportWidth, static_cast<float>(kHeight), 0, 1};
    GraphicsContext->RSSetViewports(1, &viewport);
    renderer_->Draw(scene.quadX, 2, 8, 8, scene.shader, scene.colour);
    if (scene.texturedQuad) {
      renderer_->Draw(20, 2, 4, 4, "interfacetexture_PS", {1, 1, 1, 1}, {0, 0, 0, 0},
                      scene.otherTexture ? otherView_ : view_);
    }
  }

  platform::d3d11::PresentStatistics Statistics() {
    platform::d3d11::PresentStatistics statistics;
    EXPECT_TRUE(platform::d3d11::GetPresentStatistics(static_cast<Dx11SwapChain_t*>(GraphicsSwapChain)->object,
                                                      statistics));
    return statistics;
  }

  // Presents the scene; whether it was rasterised.
  bool PresentRasterises(const Scene& scene) {
    Draw(scene);
    const std::uint64_t before = Statistics().rasterised;
    EXPECT_TRUE(GraphicsSwapChain->Present(0, 0));
    return Statistics().rasterised == before + 1;
  }

  std::unique_ptr<QuadRenderer> renderer_;
  Graphics::Texture2D_t* texture_ = nullptr;
  Graphics::Texture2D_t* otherTexture_ = nullptr;
  ID3D11ShaderResourceView* view_ = nullptr;
  ID3D11ShaderResourceView* otherView_ = nullptr;
};

TEST_F(Present, AnUnchangedFrameIsNotRasterisedAgainAndTheBufferKeepsItsPicture) {
  const Scene scene;
  EXPECT_TRUE(PresentRasterises(scene));
  const Image first = ReadBack(GraphicsSwapChain);
  // Every frame writes its vertices and colours again, with the same bytes.
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(PresentRasterises(scene)) << frame;
  EXPECT_EQ(Statistics().presented, 4u);
  EXPECT_EQ(ReadBack(GraphicsSwapChain).rgba, first.rgba);
  EXPECT_EQ(first.At(3, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(first.At(21, 3), (Pixel{0, 255, 0, 255}));
}

TEST_F(Present, EveryChangeOfAPixelIsRasterisedAtOnce) {
  struct Change {
    const char* what;
    std::function<void(Scene&)> apply;
    int x, y;  // a pixel the change affects
  };
  const Change changes[] = {
      {"clear colour", [](Scene& s) { s.clear = {0, 0, 1, 1}; }, 30, 20},
      {"constant buffer (a hover colour)", [](Scene& s) { s.colour = {1, 1, 0, 1}; }, 3, 3},
      {"vertex buffer (scrolling)", [](Scene& s) { s.quadX = 5; }, 12, 3},
      {"pixel shader", [](Scene& s) { s.shader = "interfacetexture_PS"; }, 3, 3},
      {"another texture bound", [](Scene& s) { s.otherTexture = true; }, 21, 3},
      {"a draw fewer (a caret blinking off)", [](Scene& s) { s.texturedQuad = false; }, 21, 3},
      {"scissor rectangle", [](Scene& s) { s.scissor = {0, 0, 4, kHeight}; }, 5, 3},
      {"viewport", [](Scene& s) { s.viewportWidth = kWidth / 2; }, 8, 3},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const Scene base;
    PresentRasterises(base);
    const Pixel before = ReadBack(GraphicsSwapChain).At(change.x, change.y);
    Scene changed;
    change.apply(changed);
    EXPECT_TRUE(PresentRasterises(changed));
    EXPECT_NE(ReadBack(GraphicsSwapChain).At(change.x, change.y), before);
    EXPECT_TRUE(PresentRasterises(base));
  }
}

TEST_F(Present, NewTextureContentsAreRasterisedAndTheSameContentsAreNot) {
  const Scene scene;
  PresentRasterises(scene);
  const std::vector<std::uint8_t> blue = Pixels(0x0000FFFF);
  GraphicsContext->UpdateSubresource(texture_, 0, nullptr, blue.data(), 16, 64);
  EXPECT_TRUE(PresentRasterises(scene));
  EXPECT_EQ(ReadBack(GraphicsSwapChain).At(21, 3), (Pixel{0, 0, 255, 255}));
  GraphicsContext->UpdateSubresource(texture_, 0, nullptr, blue.data(), 16, 64);
  EXPECT_FALSE(PresentRasterises(scene));
}

TEST_F(Present, AFrameThatDoesNotClearFirstIsAlwaysRasterised) {
  // Drawn over what the buffer holds, such a frame gives another picture each time (blending accumulates).
  const Scene scene;
  PresentRasterises(scene);
  for (int frame = 0; frame < 2; ++frame) {
    renderer_->Draw(2, 2, 8, 8, "color_PS", {1, 1, 1, 0.5f});
    const std::uint64_t before = Statistics().rasterised;
    ASSERT_TRUE(GraphicsSwapChain->Present(0, 0));
    EXPECT_EQ(Statistics().rasterised, before + 1);
  }
}

TEST_F(Present, AReadBackInTheMiddleOfAFrameSeesWhatWasDrawnSoFar) {
  const Scene scene;
  PresentRasterises(scene);
  renderer_->BeginFrame({0, 0, kWidth, kHeight}, {0, 0, 1, 1});
  EXPECT_EQ(ReadBack(GraphicsSwapChain).At(3, 3), (Pixel{0, 0, 255, 255}));
  renderer_->Draw(2, 2, 8, 8, "color_PS", {1, 0, 0, 1});
  ASSERT_TRUE(GraphicsSwapChain->Present(0, 0));
  const Image image = ReadBack(GraphicsSwapChain);
  EXPECT_EQ(image.At(3, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(image.At(21, 3), (Pixel{0, 0, 255, 255}));
}

// Large textures that nothing on the processor reads leave processor memory once drawn; the drawing back end's copy
// serves draws, and operations that need the bytes read them back exactly.
class LargeTexture : public Present {
 protected:
  static constexpr UINT kSide = 128;  // 64 KiB of RGBA, the smallest size that leaves

  void TearDown() override {
    for (auto& [texture, view] : made_) {
      ReleaseShaderResourceView(view);
      delete texture;
    }
    Present::TearDown();
  }
  Graphics::Texture2D_t* Make(const std::vector<std::uint8_t>& pixels, UINT side,
                              ID3D11ShaderResourceView** view = nullptr) {
    D3D11_TEXTURE2D_DESC desc = {side, side, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), side * 4, 0};
    HRESULT result = S_OK;
    Graphics::Texture2D_t* texture = nullptr;
    EXPECT_TRUE(GraphicsDevice->CreateTexture2D(&desc, &data, &texture, &result));
    ID3D11ShaderResourceView* made = nullptr;
    EXPECT_TRUE(GraphicsDevice->CreateShaderResourceView(texture, nullptr, &made, &result));
    made_.emplace_back(texture, made);
    if (view) *view = made;
    return texture;
  }
  // Presents a frame that draws the view beside the small texture's quad; whether it was rasterised.
  bool PresentWith(ID3D11ShaderResourceView* view, std::array<float, 4> clear = {0, 0, 0, 1}) {
    Scene scene;
    scene.clear = clear;
    Draw(scene);
    renderer_->Draw(30, 2, 4, 4, "interfacetexture_PS", {1, 1, 1, 1}, {0, 0, 0, 0}, view);
    const std::uint64_t before = Statistics().rasterised;
    EXPECT_TRUE(GraphicsSwapChain->Present(0, 0));
    return Statistics().rasterised == before + 1;
  }
  static std::vector<std::uint8_t> Read(Graphics::Texture2D_t* texture) {
    std::vector<std::uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(platform::d3d11::ReadSubresource(Dx11Object(texture), 0, bytes, pitch));
    return bytes;
  }
  static bool Holds(Graphics::Texture2D_t* texture) { return platform::d3d11::HoldsContents(Dx11Object(texture)); }

  std::vector<std::pair<Graphics::Texture2D_t*, ID3D11ShaderResourceView*>> made_;
};

TEST_F(LargeTexture, LeavesProcessorMemoryOnceDrawnAndIsReadBackExactly) {
  std::vector<std::uint8_t> pattern(kSide * kSide * 4);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 % 251);
  ID3D11ShaderResourceView* view = nullptr;
  Graphics::Texture2D_t* texture = Make(pattern, kSide, &view);
  EXPECT_TRUE(Holds(texture));
  EXPECT_TRUE(PresentWith(view));
  EXPECT_FALSE(Holds(texture));
  EXPECT_TRUE(Holds(texture_)) << "a small texture keeps its bytes";
  EXPECT_FALSE(PresentWith(view)) << "the same frame, compared without the bytes";

  // A write of part of it reads the rest back; written since it was made, it keeps its bytes from then on.
  const std::uint8_t white[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                         255, 255, 255, 255, 255, 255, 255, 255};
  const D3D11_BOX box = {5, 7, 0, 7, 9, 1};
  GraphicsContext->UpdateSubresource(texture, 0, &box, white, 8, 16);
  std::vector<std::uint8_t> expected = pattern;
  for (UINT y = 7; y < 9; ++y) std::fill_n(expected.begin() + (y * kSide + 5) * 4, 8, 255);
  EXPECT_EQ(Read(texture), expected);
  EXPECT_TRUE(PresentWith(view));
  EXPECT_TRUE(Holds(texture));
}

TEST_F(LargeTexture, WithoutItsBytesItStillDrawsAndCopies) {
  std::vector<std::uint8_t> green(kSide * kSide * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  ID3D11ShaderResourceView* view = nullptr;
  Graphics::Texture2D_t* texture = Make(green, kSide, &view);
  ASSERT_TRUE(PresentWith(view));
  ASSERT_FALSE(Holds(texture));
  EXPECT_TRUE(PresentWith(view, {0, 0, 1, 1}));
  EXPECT_EQ(ReadBack(GraphicsSwapChain).At(31, 3), (Pixel{0, 255, 0, 255}));

  Graphics::Texture2D_t* copy = Make(std::vector<std::uint8_t>(green.size()), kSide);
  GraphicsContext->CopyResource(copy, texture);
  EXPECT_EQ(Read(copy), green);
}

}  // namespace
}  // namespace graphics_test
