// A texture made and rewritten on another thread while the drawing thread keeps drawing frames.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/device_fixture.h"
#include "tests/support/image_check.h"

namespace graphics_test {
namespace {

// Side of the square target; the readback at the end covers the same area.
constexpr int kSize = 32;

class TextureThread : public DeviceTest {
 protected:
  TextureThread() : DeviceTest(platform::d3d11::Backend::Offscreen, kSize, kSize) {}
};

// Expected texel colour after a given round: red and green grow by 30 per step and blue holds the
// round. For example, (2, 3) in round 40 gives {60, 90, 40, 255}; the largest value inside the 8
// by 8 texture is 7 * 30 = 210, which fits a byte.
Pixel Pattern(UINT x, UINT y, int round) {
  return {static_cast<int>(x) * 30, static_cast<int>(y) * 30, round, 255};
}

TEST_F(TextureThread, TextureMadeOnAnotherThreadIsDrawn) {
  QuadRenderer renderer;
  ASSERT_TRUE(renderer.ok());
  constexpr int kRounds = 40;
  Graphics::Texture2D_t* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  std::atomic<bool> done{false};
  // The worker creates the texture and rewrites it kRounds times through the shared device and
  // context, while this thread keeps presenting frames.
  std::thread maker([&] {
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    auto fill = [&](int round) {
      for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
          for (int c = 0; c < 4; ++c) pixels[(y * 8 + x) * 4 + c] = static_cast<std::uint8_t>(Pattern(x, y, round)[c]);
    };
    fill(0);
    D3D11_TEXTURE2D_DESC desc = {8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Row pitch 32 is 8 texels times 4 bytes.
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), 32, 0};
    HRESULT result = S_OK;
    if (GraphicsDevice->CreateTexture2D(&desc, &data, &texture, &result)) {
      GraphicsDevice->CreateShaderResourceView(texture, nullptr, &view, &result);
      for (int round = 1; round <= kRounds; ++round) {
        fill(round);
        GraphicsContext->UpdateSubresource(texture, 0, nullptr, pixels.data(), 32, 0);
      }
    }
    // Set even when creation fails, so the draw loop always ends. In that case view stays null and
    // the assert after the join reports it.
    done = true;
  });
  // The drawing thread goes on with frames of its own meanwhile.
  do {
    renderer.BeginFrame({0, 0, kSize, kSize});
    renderer.Draw(1, 1, 10, 10, "color_PS", {0, 1, 0, 1});
    // A failed Present leaves the loop at once instead of spinning until the worker finishes.
    if (!GraphicsSwapChain->Present(0, 0)) {
      ADD_FAILURE() << "Present failed";
      break;
    }
  } while (!done);
  // Joining before texture and view are read makes the worker's writes to them visible here.
  maker.join();
  ASSERT_NE(view, nullptr);

  renderer.BeginFrame({0, 0, kSize, kSize});
  // Draws the 8 by 8 texture at (4, 6) with the point-wrap sampler, so each texel lands on exactly
  // one pixel. The result must show the last round written.
  renderer.Draw(4, 6, 8, 8, "interfacetexture_PS", {1, 0, 0, 0}, {}, view, renderer.pointWrap());
  EXPECT_TRUE(Matches(ReadBack(GraphicsSwapChain), [](UINT x, UINT y) {
    // Pixels inside 4..12 by 6..14 are texel (x - 4, y - 6) of the final round; every other pixel
    // is expected to be opaque black.
    return Inside(x, y, 4, 6, 12, 14) ? Pattern(x - 4, y - 6, kRounds) : Pixel{0, 0, 0, 255};
  }));
  GraphicsDevice->ReleaseShaderResourceView(&view);
  delete texture;
}

}  // namespace
}  // namespace graphics_test
