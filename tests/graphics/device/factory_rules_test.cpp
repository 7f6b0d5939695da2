// What the device's factories do with the object their output already holds.
#include <gtest/gtest.h>

#include "tests/support/device_fixture.h"

namespace graphics_test {
namespace {

class FactoryRules : public DeviceTest {
 protected:
  FactoryRules() : DeviceTest(platform::d3d11::Backend::Recording, 32, 32) {}

  static D3D11_SAMPLER_DESC Sampler(D3D11_FILTER filter) {
    return {filter, D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP, 0, 1,
            D3D11_COMPARISON_NEVER, {0, 0, 0, 0}, 0, D3D11_FLOAT32_MAX};
  }
  static D3D11_BUFFER_DESC Buffer(UINT bytes) {
    return {bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  }
  static D3D11_BLEND_DESC Blend(D3D11_BLEND source) {
    D3D11_BLEND_DESC d{};
    d.RenderTarget[0] = {TRUE, source, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                         D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    return d;
  }
};

// Each case holds one reference of its own on the old object, so the count left when it lets go shows whether the
// factory released the other.
TEST_F(FactoryRules, RawResultFactoryReleasesTheOldObjectFirst) {
  const D3D11_SAMPLER_DESC point = Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
  const D3D11_SAMPLER_DESC comparison = Sampler(D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
  const D3D11_BUFFER_DESC vertices = Buffer(80);
  HRESULT result = S_OK;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_TRUE(GraphicsDevice->CreateSamplerState(&point, &sampler, &result));
  ID3D11SamplerState* old = sampler;
  old->AddRef();
  // A comparison filter is refused: the old sampler is gone all the same, and the output is null.
  EXPECT_FALSE(GraphicsDevice->CreateSamplerState(&comparison, &sampler, &result));
  EXPECT_EQ(result, E_INVALIDARG);
  EXPECT_EQ(sampler, nullptr);
  EXPECT_EQ(old->Release(), 0u);

  ID3D11Buffer* buffer = nullptr;
  ASSERT_TRUE(GraphicsDevice->CreateBuffer(&vertices, nullptr, &buffer, &result));
  ID3D11Buffer* first = buffer;
  first->AddRef();
  EXPECT_TRUE(GraphicsDevice->CreateBuffer(&vertices, nullptr, &buffer, &result));
  EXPECT_EQ(result, S_OK);
  EXPECT_NE(buffer, first);
  EXPECT_EQ(first->Release(), 0u);
  GraphicsDevice->ReleaseBuffer(&buffer);
}

TEST_F(FactoryRules, WrapperFactoryKeepsTheOldWrapperOnFailureAndReplacesItOnSuccess) {
  const D3D11_BLEND_DESC alpha = Blend(D3D11_BLEND_SRC_ALPHA), invalid = Blend(static_cast<D3D11_BLEND>(0)),
                         additive = Blend(D3D11_BLEND_ONE);
  HRESULT result = S_OK;
  Graphics::BlendState_t* state = nullptr;
  ASSERT_TRUE(GraphicsDevice->CreateBlendState(&alpha, &state, &result));
  Graphics::BlendState_t* first = state;
  ID3D11BlendState* firstObject = static_cast<Dx11BlendState_t*>(first)->object;
  firstObject->AddRef();

  EXPECT_FALSE(GraphicsDevice->CreateBlendState(&invalid, &state, &result));
  EXPECT_EQ(result, E_INVALIDARG);
  EXPECT_EQ(state, first);
  EXPECT_EQ(static_cast<Dx11BlendState_t*>(state)->object, firstObject);

  EXPECT_TRUE(GraphicsDevice->CreateBlendState(&additive, &state, &result));
  EXPECT_NE(static_cast<Dx11BlendState_t*>(state)->object, firstObject);
  EXPECT_EQ(firstObject->Release(), 0u);  // the old wrapper was destroyed with its reference
  delete state;
}

TEST_F(FactoryRules, FreeReleasesClearTheViewAndLeaveNullAlone) {
  ID3D11RenderTargetView* view = nullptr;
  ReleaseRenderTargetView(view);
  EXPECT_EQ(view, nullptr);

  ID3D11Texture2D* buffer = nullptr;
  ASSERT_EQ(static_cast<Dx11SwapChain_t*>(GraphicsSwapChain)->object->GetBuffer(0, IID_ID3D11Texture2D,
                                                                               reinterpret_cast<void**>(&buffer)),
            S_OK);
  ASSERT_EQ(RawDevice()->CreateRenderTargetView(buffer, nullptr, &view), S_OK);
  view->AddRef();
  ID3D11RenderTargetView* watched = view;
  ReleaseRenderTargetView(view);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(watched->Release(), 0u);
  buffer->Release();
}

}  // namespace
}  // namespace graphics_test
