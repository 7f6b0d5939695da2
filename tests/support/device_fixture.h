// A graphics device for tests, and a small quad renderer that sets up what the interface renderer does: the
// projection in a 64-byte constant buffer, the 48-byte colour buffer, the shared index buffer, one 80-byte vertex
// buffer of four 20-byte vertices (POSITION R32G32B32 at 0, TEXCOORD R32G32 at 12), the three samplers and the
// frame's states (depth-stencil 0, rasterizer 3, blend 2).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graphics/direct3d.h"
#include "graphics/dx11.h"
#include "platform/d3d11_backend.h"

namespace graphics_test {

// Joins the compiled shader folder and the name, so "color_PS" becomes VORNAK_PROGRAM_DIR +
// "/shaders/color_PS.cso".
inline std::string ShaderPath(const std::string& name) {
  return std::string(VORNAK_PROGRAM_DIR) + "/shaders/" + name + ".cso";
}

// The list is a function-local static, built on the first call, so the returned reference stays
// valid. The constructor loads the shaders in this order, and each name becomes a key of
// pixelShaders_.
inline const std::vector<std::string>& PixelShaderNames() {
  static const std::vector<std::string> names = {"text_PS",        "text_multi_color_PS",
                                                 "text_shadow_PS", "text_multi_color_shadow_PS",
                                                 "color_PS",       "interfacetexture_PS"};
  return names;
}

// Matches Vertex: three floats at offset 0, then two floats appended at offset 12, for a stride of
// 20 bytes.
inline const D3D11_INPUT_ELEMENT_DESC kQuadElements[2] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Creates the device on the chosen back end for a window of the given size, and releases it afterwards.
class DeviceTest : public ::testing::Test {
 protected:
  // There is no default constructor, so a fixture used with TEST_F must derive from this class and
  // pass the back end and size itself.
  DeviceTest(platform::d3d11::Backend backend, int width, int height) : backend_(backend), size_(width, height) {}

  void SetUp() override {
    // The back end is chosen before InitializeDirect3D, so the device is created on it.
    platform::d3d11::UseBackend(backend_);
    // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs.
    ASSERT_TRUE(InitializeDirect3D(size_, nullptr));
    ASSERT_NE(GraphicsDevice, nullptr);
  }
  void TearDown() override {
    ReleaseDirect3D();
    // Restores the automatic choice, so the next fixture does not inherit this back end.
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
  }

  // Unwraps the wrapper to the raw interface. The static_cast is unchecked and assumes
  // GraphicsContext was made by the Dx11 layer; RawDevice makes the same assumption about
  // GraphicsDevice.
  ID3D11DeviceContext* RawContext() const { return static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object; }
  ID3D11Device* RawDevice() const { return static_cast<Dx11Device_t*>(GraphicsDevice)->object; }

  platform::d3d11::Backend backend_;
  VECTOR2<int, int> size_;
};

// Twenty bytes, so four of them fill the 80-byte vertex buffer.
struct Vertex {
  float x, y, z, u, v;
};

// Draws quads the way the interface renderer does, through GraphicsDevice and GraphicsContext.
class QuadRenderer {
 public:
  // Each step puts its call before "&& ok_", so every resource is still attempted after an earlier
  // failure. Any single failure leaves ok_ false, so callers check ok() before drawing.
  QuadRenderer() {
    const std::string vs = ShaderPath("interface_VS");
    ok_ = LoadShader(GraphicsDevice, VertexShaderKind, vs.c_str(), &vertexShader_, kQuadElements, 2, &layout_);
    for (const std::string& name : PixelShaderNames()) {
      Graphics::PixelShader_t* shader = nullptr;
      // The pointer is stored even when loading failed, so all six names stay in the map and
      // pixelShaders_.at does not throw for them.
      ok_ = LoadShader(GraphicsDevice, PixelShaderKind, ShaderPath(name).c_str(), &shader, nullptr, 0, nullptr) && ok_;
      pixelShaders_[name] = shader;
    }
    HRESULT result = S_OK;
    // Sixteen floats, filled once from ProjectionMatrix at creation. Dynamic usage with CPU write
    // access allows the buffer to be mapped later.
    D3D11_BUFFER_DESC matrix = {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    D3D11_SUBRESOURCE_DATA projection = {&ProjectionMatrix, 0, 0};
    ok_ = GraphicsDevice->CreateBuffer(&matrix, &projection, &matrix_, &result) && ok_;
    // Draw packs it as colour1 at 0, colour2 at 16, the shadow radius at 32, size minus one at 36
    // and the scale at 40. Bytes 44 to 47 pad it to a multiple of 16.
    D3D11_BUFFER_DESC colour = {48, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ok_ = GraphicsDevice->CreateBuffer(&colour, nullptr, &colour_, &result) && ok_;
    // Two triangles that share the diagonal from 0 to 2. Six 16-bit indices take 12 bytes.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    D3D11_BUFFER_DESC index = {12, D3D11_USAGE_IMMUTABLE, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA indexData = {indices, 0, 0};
    ok_ = GraphicsDevice->CreateBuffer(&index, &indexData, &index_, &result) && ok_;
    // No initial data and no CPU access. Draw fills all 80 bytes with UpdateSubresource before
    // each quad.
    D3D11_BUFFER_DESC vertices = {80, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ok_ = GraphicsDevice->CreateBuffer(&vertices, nullptr, &vertices_, &result) && ok_;
    // These are the three samplers that BeginFrame's frame shares with the interface. MakeSampler
    // fixes every field except the filter and the address mode.
    ok_ = MakeSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, &pointWrap_) && ok_;
    ok_ = MakeSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, &linearClamp_) && ok_;
    ok_ = MakeSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER, &pointBorder_) && ok_;
  }

  // Releases everything through GraphicsDevice, so the renderer must be destroyed before TearDown
  // calls ReleaseDirect3D.
  ~QuadRenderer() {
    delete vertexShader_;
    delete layout_;
    for (auto& [name, shader] : pixelShaders_) delete shader;
    for (ID3D11Buffer** buffer : {&matrix_, &colour_, &index_, &vertices_}) GraphicsDevice->ReleaseBuffer(buffer);
    for (ID3D11SamplerState** s : {&pointWrap_, &linearClamp_, &pointBorder_}) GraphicsDevice->ReleaseSamplerState(s);
  }

  bool ok() const { return ok_; }
  Graphics::VertexShader_t* vertexShader() const { return vertexShader_; }
  // std::map::at throws std::out_of_range for any name outside PixelShaderNames.
  Graphics::PixelShader_t* pixelShader(const std::string& name) { return pixelShaders_.at(name); }
  ID3D11SamplerState* pointWrap() const { return pointWrap_; }
  ID3D11SamplerState* pointBorder() const { return pointBorder_; }
  ID3D11Buffer* colourBuffer() const { return colour_; }
  ID3D11Buffer* vertexBuffer() const { return vertices_; }

  // The frame's set-up: clear, fixed states, one viewport, the back buffer, one scissor rectangle.
  void BeginFrame(const D3D11_RECT& scissor, const std::array<float, 4>& clear = {0, 0, 0, 1}) {
    const float colour[4] = {clear[0], clear[1], clear[2], clear[3]};
    // The viewport comes from ScreenSize, not from the fixture's size_.
    BeginFrameStates(GraphicsContext, ScreenSize.x, ScreenSize.y, scissor, colour);
    // These bindings hold for the whole frame, and Draw sets only what changes per quad, so
    // BeginFrame must come before the first Draw.
    GraphicsContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    GraphicsContext->VSSetConstantBuffers(0, 1, &matrix_);
    GraphicsContext->IASetInputLayout(layout_);
    GraphicsContext->VSSetShader(vertexShader_);
  }

  // One quad at window pixel (x, y) of size w x h, as the interface's quads are placed.
  static std::array<Vertex, 4> QuadVertices(int x, int y, int w, int h) {
    // Moves the origin from the window's top-left corner, with y growing downward, to the centre,
    // with y growing upward. For an 800x600 screen, x=10, y=20, w=100 and h=50 give left -390, top
    // 280, right -290 and bottom 230.
    const float left = static_cast<float>(x) - static_cast<float>(ScreenSize.x) * 0.5f;
    const float top = static_cast<float>(ScreenSize.y) * 0.5f - static_cast<float>(y);
    const float right = left + static_cast<float>(w), bottom = top - static_cast<float>(h);
    // Texture coordinates run from (0,0) at the top-left corner to (1,1) at the bottom-right.
    return {{{left, top, 0, 0, 0}, {right, top, 0, 1, 0}, {right, bottom, 0, 1, 1}, {left, bottom, 0, 0, 1}}};
  }

  void Draw(int x, int y, int w, int h, const std::string& pixelShader, const std::array<float, 4>& colour1,
            const std::array<float, 4>& colour2 = {0, 0, 0, 0}, ID3D11ShaderResourceView* view = nullptr,
            ID3D11SamplerState* sampler = nullptr, int shadowRadius = 0, float shadowSize = 0) {
    const std::array<Vertex, 4> quad = QuadVertices(x, y, w, h);
    // A null box replaces the whole buffer with the four vertices.
    GraphicsContext->UpdateSubresource(vertices_, 0, nullptr, quad.data(), 0, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // When Map fails, the buffer keeps the previous quad's colours and the draw still goes ahead
    // with them.
    if (GraphicsContext->Map(colour_, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) {
      auto* bytes = static_cast<std::uint8_t*>(mapped.pData);
      std::memcpy(bytes, colour1.data(), 16);
      std::memcpy(bytes + 16, colour2.data(), 16);
      std::memcpy(bytes + 32, &shadowRadius, 4);
      // A shadowSize of 5 gives 4 and 0.25. Any size of 1 or less gives a scale of 0, which keeps
      // a size of exactly 1 from dividing by zero.
      const float sizeMinus1 = shadowSize - 1, scale = shadowSize > 1 ? 1 / (shadowSize - 1) : 0;
      std::memcpy(bytes + 36, &sizeMinus1, 4);
      std::memcpy(bytes + 40, &scale, 4);
      GraphicsContext->Unmap(colour_, 0);
    }
    GraphicsContext->PSSetConstantBuffers(0, 1, &colour_);
    // Falls back to point sampling with wrap when no sampler is given.
    ID3D11SamplerState* samplerToBind = sampler ? sampler : pointWrap_;
    GraphicsContext->PSSetSamplers(0, 1, &samplerToBind);
    // A null view leaves slot 0 without a resource, which suits the colour-only shaders.
    GraphicsContext->PSSetShaderResources(0, 1, &view);
    GraphicsContext->PSSetShader(pixelShaders_.at(pixelShader));
    const UINT stride = sizeof(Vertex), offset = 0;
    GraphicsContext->IASetVertexBuffers(0, 1, &vertices_, &stride, &offset);
    GraphicsContext->IASetIndexBuffer(index_, DXGI_FORMAT_R16_UINT, 0);
    // Draws six indices from index 0 with base vertex 0, which makes the two triangles of the
    // quad.
    GraphicsContext->DrawIndexed(6, 0, 0);
  }

 private:
  bool MakeSampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address, ID3D11SamplerState** out) {
    // LOD bias 0, anisotropy 1, never compare, and a border colour of transparent black, so
    // pointBorder_ returns (0,0,0,0) outside 0..1. The LOD range of 0 to FLOAT32_MAX allows every
    // mip level.
    D3D11_SAMPLER_DESC d = {filter, address, address, address, 0, 1, D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0,
                            D3D11_FLOAT32_MAX};
    HRESULT result = S_OK;
    return GraphicsDevice->CreateSamplerState(&d, out, &result);
  }

  bool ok_ = false;
  Graphics::VertexShader_t* vertexShader_ = nullptr;
  Graphics::InputLayout_t* layout_ = nullptr;
  std::map<std::string, Graphics::PixelShader_t*> pixelShaders_;
  ID3D11Buffer* matrix_ = nullptr;
  ID3D11Buffer* colour_ = nullptr;
  ID3D11Buffer* index_ = nullptr;
  ID3D11Buffer* vertices_ = nullptr;
  ID3D11SamplerState* pointWrap_ = nullptr;
  ID3D11SamplerState* linearClamp_ = nullptr;
  ID3D11SamplerState* pointBorder_ = nullptr;
};

}  // namespace graphics_test
