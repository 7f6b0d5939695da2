// The recording back end: what a test of the render queue sees, and the checks every back end makes before it
// touches memory (texture updates inside the texture, descriptions the layer cannot honour refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/d3d11_testing.h"
#include "tests/support/device_fixture.h"

namespace graphics_test {
namespace {

using platform::d3d11::Call;
using platform::d3d11::RecordedCall;

bool SameRect(const D3D11_RECT& a, const D3D11_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Recording : public DeviceTest {
 protected:
  Recording() : DeviceTest(platform::d3d11::Backend::Recording, 100, 60) {}

  void SetUp() override {
    DeviceTest::SetUp();
    renderer_ = std::make_unique<QuadRenderer>();
    ASSERT_TRUE(renderer_->ok());
    Take();
  }
  void TearDown() override {
    renderer_.reset();
    DeviceTest::TearDown();
  }

  std::vector<RecordedCall> Take() { return platform::d3d11::TakeRecordedCalls(RawContext()); }

  static const RecordedCall* Find(const std::vector<RecordedCall>& calls, Call call, std::size_t nth = 0) {
    for (const RecordedCall& c : calls) {
      if (c.call == call && nth-- == 0) return &c;
    }
    return nullptr;
  }

  std::unique_ptr<QuadRenderer> renderer_;
};

TEST_F(Recording, RecordsStatesScissorsDrawsAndQuadVertices) {
  renderer_->BeginFrame({0, 0, 100, 60}, {0.1f, 0.2f, 0.3f, 1});
  const D3D11_RECT clip = {10, 5, 50, 40};
  GraphicsContext->RSSetScissorRects(1, &clip);
  renderer_->Draw(12, 7, 30, 20, "color_PS", {0.25f, 0.5f, 0.75f, 1});
  ASSERT_TRUE(GraphicsSwapChain->Present(0, 0));
  const std::vector<RecordedCall> calls = Take();

  const RecordedCall* clear = Find(calls, Call::ClearRenderTargetView);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->values, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1}));
  const RecordedCall* firstScissor = Find(calls, Call::RSSetScissorRects, 0);
  const RecordedCall* secondScissor = Find(calls, Call::RSSetScissorRects, 1);
  ASSERT_TRUE(firstScissor && secondScissor);
  ASSERT_EQ(secondScissor->rects.size(), 1u);
  EXPECT_TRUE(SameRect(secondScissor->rects[0], clip));
  EXPECT_EQ(calls.back().call, Call::Present);

  const RecordedCall* draw = Find(calls, Call::DrawIndexed);
  ASSERT_TRUE(draw && draw->draw);
  const platform::d3d11::DrawRecord& d = *draw->draw;
  EXPECT_TRUE(d.drawn);
  EXPECT_EQ(d.vertexShaderName, "interface_VS");
  EXPECT_EQ(d.pixelShaderName, "color_PS");
  EXPECT_EQ(d.pixelShader, static_cast<Dx11PixelShader_t*>(renderer_->pixelShader("color_PS"))->object);
  EXPECT_EQ(d.blendState, static_cast<Dx11BlendState_t*>(BlendStateTable[2])->object);
  EXPECT_EQ(d.rasterizerState, static_cast<Dx11RasterizerState_t*>(RasterizerStateTable[3])->object);
  EXPECT_EQ(d.depthStencilState, static_cast<Dx11DepthStencilState_t*>(DepthStencilStateTable[0])->object);
  EXPECT_EQ(d.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  ASSERT_EQ(d.scissorRects.size(), 1u);
  EXPECT_TRUE(SameRect(d.scissorRects[0], clip));
  EXPECT_EQ(d.psSamplers[0], renderer_->pointWrap());
  EXPECT_EQ(d.vertices, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));

  ASSERT_EQ(d.vertexStride0, 20u);
  ASSERT_EQ(d.vertexBuffer0.size(), 80u);
  std::array<Vertex, 4> drawn;
  std::memcpy(drawn.data(), d.vertexBuffer0.data(), 80);
  const std::array<Vertex, 4> expected = QuadRenderer::QuadVertices(12, 7, 30, 20);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(drawn[i].x, expected[i].x);
    EXPECT_EQ(drawn[i].y, expected[i].y);
    EXPECT_EQ(drawn[i].u, expected[i].u);
    EXPECT_EQ(drawn[i].v, expected[i].v);
  }
  EXPECT_EQ(drawn[0].x, 12 - 50.0f);
  EXPECT_EQ(drawn[0].y, 30 - 7.0f);

  ASSERT_EQ(d.psConstants0.size(), 48u);
  float colour[4];
  std::memcpy(colour, d.psConstants0.data(), 16);
  EXPECT_EQ(colour[2], 0.75f);
  ASSERT_EQ(d.vsConstants0.size(), 64u);
  EXPECT_EQ(std::memcmp(d.vsConstants0.data(), &ProjectionMatrix, 64), 0);
}

TEST_F(Recording, DrawsReachingPastTheirBuffersAreRefused) {
  HRESULT result = S_OK;
  D3D11_BUFFER_DESC shortDesc = {40, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  ID3D11Buffer* twoVertices = nullptr;
  ASSERT_TRUE(GraphicsDevice->CreateBuffer(&shortDesc, nullptr, &twoVertices, &result));
  const UINT stride = 20, offset = 0;
  struct Case {
    const char* what;
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"vertices beyond the vertex buffer",
       [&] {
         GraphicsContext->IASetVertexBuffers(0, 1, &twoVertices, &stride, &offset);
         GraphicsContext->DrawIndexed(6, 0, 0);
       }},
      {"indices beyond the index buffer", [&] { GraphicsContext->DrawIndexed(6, 1, 0); }},
      {"a base vertex past the buffer", [&] { GraphicsContext->DrawIndexed(6, 0, 1); }},
      {"a negative vertex", [&] { GraphicsContext->DrawIndexed(6, 0, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    renderer_->BeginFrame({0, 0, 100, 60});
    renderer_->Draw(0, 0, 10, 10, "color_PS", {1, 1, 1, 1});
    Take();
    c.draw();
    const std::vector<RecordedCall> calls = Take();
    ASSERT_EQ(calls.back().draw != nullptr, true);
    EXPECT_FALSE(calls.back().draw->drawn);
  }
  GraphicsDevice->ReleaseBuffer(&twoVertices);
}

class TextureBounds : public DeviceTest {
 protected:
  TextureBounds() : DeviceTest(platform::d3d11::Backend::Recording, 16, 16) {}

  std::vector<std::uint8_t> Contents(Graphics::Texture2D_t* texture) {
    std::vector<std::uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(platform::d3d11::ReadSubresource(Dx11Object(texture), 0, bytes, pitch));
    return bytes;
  }
};

// Each update's source holds exactly the bytes its box and pitch describe, so a read past it would be caught.
TEST_F(TextureBounds, UpdatesStayInsideTheTexture) {
  D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Graphics::Texture2D_t* texture = nullptr;
  HRESULT result = S_OK;
  ASSERT_TRUE(GraphicsDevice->CreateTexture2D(&desc, nullptr, &texture, &result));
  struct Case {
    const char* what;
    UINT subresource;
    bool hasBox;
    D3D11_BOX box;
    UINT rowPitch;
    std::vector<int> written;  // indices of the texture's bytes that change
  };
  const Case cases[] = {
      {"whole texture", 0, false, {}, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"inner box", 0, true, {1, 1, 0, 3, 3, 1}, 2, {5, 6, 9, 10}},
      {"box past the right edge", 0, true, {2, 2, 0, 5, 3, 1}, 3, {}},
      {"box past the last row", 0, true, {0, 3, 0, 1, 5, 1}, 1, {}},
      {"row pitch shorter than a row", 0, true, {0, 0, 0, 4, 2, 1}, 3, {}},
      {"empty box", 0, true, {3, 0, 0, 1, 1, 1}, 1, {}},
      {"no such subresource", 1, false, {}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> zeros(16, 0);
    GraphicsContext->UpdateSubresource(texture, 0, nullptr, zeros.data(), 4, 16);
    const UINT width = c.hasBox ? (c.box.right > c.box.left ? c.box.right - c.box.left : 0) : 4;
    const UINT rows = c.hasBox ? (c.box.bottom > c.box.top ? c.box.bottom - c.box.top : 0) : 4;
    std::vector<std::uint8_t> source(std::max<std::size_t>(1, rows == 0 ? 0 : (rows - 1) * c.rowPitch + width), 0xAB);
    GraphicsContext->UpdateSubresource(texture, c.subresource, c.hasBox ? &c.box : nullptr, source.data(), c.rowPitch,
                                       0);
    std::vector<std::uint8_t> expected(16, 0);
    for (int i : c.written) expected[i] = 0xAB;
    EXPECT_EQ(Contents(texture), expected);
  }
  delete texture;
}

TEST_F(TextureBounds, CompressedUpdatesKeepToBlockEdges) {
  D3D11_TEXTURE2D_DESC desc = {8, 4, 1, 1, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  Graphics::Texture2D_t* texture = nullptr;
  HRESULT result = S_OK;
  ASSERT_TRUE(GraphicsDevice->CreateTexture2D(&desc, nullptr, &texture, &result));
  const std::vector<std::uint8_t> block(8, 0x5A);
  const D3D11_BOX offEdge = {2, 0, 0, 6, 4, 1};
  GraphicsContext->UpdateSubresource(texture, 0, &offEdge, block.data(), 8, 0);
  EXPECT_EQ(Contents(texture), std::vector<std::uint8_t>(16, 0));
  const D3D11_BOX secondBlock = {4, 0, 0, 8, 4, 1};
  GraphicsContext->UpdateSubresource(texture, 0, &secondBlock, block.data(), 8, 0);
  std::vector<std::uint8_t> expected(16, 0);
  std::fill(expected.begin() + 8, expected.end(), 0x5A);
  EXPECT_EQ(Contents(texture), expected);
  delete texture;
}

TEST_F(TextureBounds, DescriptionsTheLayerCannotHonourAreRefused) {
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
  struct Case {
    const char* what;
    std::function<void(D3D11_TEXTURE2D_DESC&, D3D11_SUBRESOURCE_DATA&)> change;
  };
  const Case cases[] = {
      {"row pitch shorter than a row", [](auto&, auto& data) { data.SysMemPitch = 12; }},
      {"initial data without memory", [](auto&, auto& data) { data.pSysMem = nullptr; }},
      {"a packed video format", [](auto& desc, auto&) { desc.Format = DXGI_FORMAT_R8G8_B8G8_UNORM; }},
      {"a typeless format", [](auto& desc, auto&) { desc.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS; }},
      {"a render target", [](auto& desc, auto&) { desc.BindFlags |= D3D11_BIND_RENDER_TARGET; }},
      {"multisampling", [](auto& desc, auto&) { desc.SampleDesc.Count = 4; }},
      {"a zero side", [](auto& desc, auto&) { desc.Height = 0; }},
      {"too many mip levels", [](auto& desc, auto&) { desc.MipLevels = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), 16, 0};
    c.change(desc, data);
    Graphics::Texture2D_t* texture = nullptr;
    HRESULT result = S_OK;
    EXPECT_FALSE(GraphicsDevice->CreateTexture2D(&desc, &data, &texture, &result));
    EXPECT_EQ(result, E_INVALIDARG);
    EXPECT_EQ(texture, nullptr);
  }
}

}  // namespace
}  // namespace graphics_test
