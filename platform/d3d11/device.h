// The device and the swap chain.
#pragma once

#include <memory>

#include "platform/d3d11/context.h"
#include "platform/d3d11/objects.h"

namespace platform::d3d11 {

// COM device whose Create* methods validate a description and build objects that share core_ with
// it and with its immediate context.
class Device final : public Object<ID3D11Device> {
 public:
  Device(std::shared_ptr<DeviceCore> core, D3D_FEATURE_LEVEL level);

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture1D** texture) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,
                            ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return level_; }
  void GetImmediateContext(ID3D11DeviceContext** context) override;

  // Returns the context without adding a reference; CreateDevice uses it to give the swap chain
  // the device's own context.
  ImmediateContext* context() const { return context_.Get(); }

 private:
  // Logs the refusal and returns result, E_INVALIDARG by default.
  HRESULT Refused(const char* what, const std::string& why, HRESULT result = E_INVALIDARG);

  std::shared_ptr<DeviceCore> core_;
  D3D_FEATURE_LEVEL level_;
  // The one immediate context, made in the constructor and handed out with a new reference by
  // GetImmediateContext.
  Ref<ImmediateContext> context_;
};

// Swap chain whose back buffer is a Texture2D that shares the device's core and immediate context.
class SwapChain final : public Object<IDXGISwapChain> {
 public:
  SwapChain(std::shared_ptr<DeviceCore> core, ImmediateContext* context, const DXGI_SWAP_CHAIN_DESC& desc);

  HRESULT Present(UINT syncInterval, UINT flags) override;
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override;
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;

  const std::shared_ptr<DeviceCore>& core() const { return core_; }
  // The back buffer's core; CreateDevice passes its swapChainId, width and height to the renderer.
  const ResourceCore& buffer() const { return buffer_->core; }
  // Returned without adding a reference.
  ImmediateContext* context() const { return context_.Get(); }

 private:
  std::shared_ptr<DeviceCore> core_;
  Ref<ImmediateContext> context_;
  // Copy of the description CreateDevice validated before building the chain.
  DXGI_SWAP_CHAIN_DESC desc_;
  Ref<Texture2D> buffer_;
};

}  // namespace platform::d3d11
