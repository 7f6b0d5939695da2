// The Direct3D 11 implementations of the Graphics interfaces. Each wrapper holds the Direct3D object it owns and
// releases it when destroyed.
#pragma once

#include "graphics/graphics.h"
#include "platform/d3d11.h"
#include "platform/dxgi.h"

// Holds {interface; owned Direct3D object}.
template <class Interface, class Com>
class Dx11Wrapper_t : public Interface {
 public:
  // Takes over the caller's reference without adding one, so the caller hands in a freshly created
  // object and must not release it afterwards. A null object is accepted and gives an empty
  // wrapper.
  explicit Dx11Wrapper_t(Com* object_) : object(object_) {}
  // Releases the one reference taken over at construction, and nothing for an empty wrapper.
  // Deleting a wrapper through its Graphics interface pointer lands here, so destroying the old
  // wrapper in a wrapper factory also frees its Direct3D object.
  ~Dx11Wrapper_t() override {
    if (object) object->Release();
  }
  // A copy would hold the same pointer and release it a second time when destroyed, so wrappers
  // are only ever passed by pointer.
  Dx11Wrapper_t(const Dx11Wrapper_t&) = delete;
  Dx11Wrapper_t& operator=(const Dx11Wrapper_t&) = delete;

  // Public so that the Dx11Object helpers can reach the Direct3D interface, and code holding the
  // concrete class can too. It is null only in an empty wrapper.
  Com* object;
};

// The 1D texture wrapper. GetDesc reads the description straight from the Direct3D texture.
class Dx11Texture1D_t final : public Dx11Wrapper_t<Graphics::Texture1D_t, ID3D11Texture1D> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
  // Needs a non-empty wrapper, because object is used here without a null check.
  void GetDesc(D3D11_TEXTURE1D_DESC* desc) override { object->GetDesc(desc); }
};

// The 2D texture wrapper. It is the texture type taken by the context's Map, Unmap, CopyResource
// and CopySubresourceRegion overloads, and by CreateRenderTargetView and CreateDepthStencilView.
class Dx11Texture2D_t final : public Dx11Wrapper_t<Graphics::Texture2D_t, ID3D11Texture2D> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { object->GetDesc(desc); }
};

// The 3D texture wrapper, with the same GetDesc forwarding and the same need for a non-empty
// wrapper.
class Dx11Texture3D_t final : public Dx11Wrapper_t<Graphics::Texture3D_t, ID3D11Texture3D> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { object->GetDesc(desc); }
};

// The shader wrappers add nothing to Dx11Wrapper_t. They give the Graphics shader type ownership
// of the Direct3D shader, and the context's set-shader operations take the object back out with
// Dx11Object.
class Dx11VertexShader_t final : public Dx11Wrapper_t<Graphics::VertexShader_t, ID3D11VertexShader> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
class Dx11PixelShader_t final : public Dx11Wrapper_t<Graphics::PixelShader_t, ID3D11PixelShader> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
class Dx11GeometryShader_t final : public Dx11Wrapper_t<Graphics::GeometryShader_t, ID3D11GeometryShader> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
// Made by CreateInputLayout against a vertex shader's bytecode, and bound with IASetInputLayout.
class Dx11InputLayout_t final : public Dx11Wrapper_t<Graphics::InputLayout_t, ID3D11InputLayout> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
// The state wrappers. The fixed tables BlendStateTable, RasterizerStateTable and
// DepthStencilStateTable of graphics/direct3d.h hold pointers of their interface types.
class Dx11BlendState_t final : public Dx11Wrapper_t<Graphics::BlendState_t, ID3D11BlendState> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
class Dx11RasterizerState_t final : public Dx11Wrapper_t<Graphics::RasterizerState_t, ID3D11RasterizerState> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
class Dx11DepthStencilState_t final
    : public Dx11Wrapper_t<Graphics::DepthStencilState_t, ID3D11DepthStencilState> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};
// Render-target and shader-resource views stay raw Direct3D pointers, but depth-stencil views are
// wrapped. CreateDepthStencilView therefore follows the wrapper-factory rule, and a failed call
// keeps the previous view.
class Dx11DepthStencilView_t final : public Dx11Wrapper_t<Graphics::DepthStencilView_t, ID3D11DepthStencilView> {
 public:
  using Dx11Wrapper_t::Dx11Wrapper_t;
};

// The Direct3D object inside a wrapper, or null for a null wrapper.
inline ID3D11Texture1D* Dx11Object(Graphics::Texture1D_t* w) {
  // The downcast is unchecked, so w must have been created as the matching Dx11 wrapper. For w ==
  // nullptr the result is nullptr, and the context passes that on to Direct3D; for example,
  // VSSetShader(nullptr) unbinds the vertex shader.
  return w ? static_cast<Dx11Texture1D_t*>(w)->object : nullptr;
}
inline ID3D11Texture2D* Dx11Object(Graphics::Texture2D_t* w) {
  return w ? static_cast<Dx11Texture2D_t*>(w)->object : nullptr;
}
inline ID3D11Texture3D* Dx11Object(Graphics::Texture3D_t* w) {
  return w ? static_cast<Dx11Texture3D_t*>(w)->object : nullptr;
}
inline ID3D11VertexShader* Dx11Object(Graphics::VertexShader_t* w) {
  return w ? static_cast<Dx11VertexShader_t*>(w)->object : nullptr;
}
inline ID3D11PixelShader* Dx11Object(Graphics::PixelShader_t* w) {
  return w ? static_cast<Dx11PixelShader_t*>(w)->object : nullptr;
}
inline ID3D11GeometryShader* Dx11Object(Graphics::GeometryShader_t* w) {
  return w ? static_cast<Dx11GeometryShader_t*>(w)->object : nullptr;
}
inline ID3D11InputLayout* Dx11Object(Graphics::InputLayout_t* w) {
  return w ? static_cast<Dx11InputLayout_t*>(w)->object : nullptr;
}
inline ID3D11BlendState* Dx11Object(Graphics::BlendState_t* w) {
  return w ? static_cast<Dx11BlendState_t*>(w)->object : nullptr;
}
inline ID3D11RasterizerState* Dx11Object(Graphics::RasterizerState_t* w) {
  return w ? static_cast<Dx11RasterizerState_t*>(w)->object : nullptr;
}
inline ID3D11DepthStencilState* Dx11Object(Graphics::DepthStencilState_t* w) {
  return w ? static_cast<Dx11DepthStencilState_t*>(w)->object : nullptr;
}
inline ID3D11DepthStencilView* Dx11Object(Graphics::DepthStencilView_t* w) {
  return w ? static_cast<Dx11DepthStencilView_t*>(w)->object : nullptr;
}

// Not built on Dx11Wrapper_t, because its destructor is its own, declared below. Copying is
// deleted for the same double-release reason as in the wrappers.
class Dx11SwapChain_t final : public Graphics::SwapChain_t {
 public:
  explicit Dx11SwapChain_t(IDXGISwapChain* object_) : object(object_) {}
  // Leaves full-screen mode before the release.
  ~Dx11SwapChain_t() override;
  Dx11SwapChain_t(const Dx11SwapChain_t&) = delete;
  Dx11SwapChain_t& operator=(const Dx11SwapChain_t&) = delete;
  bool SetFullscreenState(bool fullscreen) override;
  // syncInterval follows DXGI: 0 presents at once, and 1 to 4 wait for that many vertical blanks
  // before the frame is shown.
  bool Present(UINT syncInterval, UINT flags) override;

  // SaveScreenshot in graphics/device/screenshot.cpp static_casts the SwapChain_t it is given to
  // this class and reads the back buffer through this pointer. Every swap chain passed there must
  // therefore be a Dx11SwapChain_t holding a live object.
  IDXGISwapChain* object;
};

// Implements the Device_t factories over the owned ID3D11Device.
class Dx11Device_t final : public Graphics::Device_t {
 public:
  explicit Dx11Device_t(ID3D11Device* object_) : object(object_) {}
  ~Dx11Device_t() override;
  Dx11Device_t(const Dx11Device_t&) = delete;
  Dx11Device_t& operator=(const Dx11Device_t&) = delete;

  using Graphics::Device_t::CreateText;

  // Takes a texture wrapper but returns a raw view, so the raw-result rule of Device_t applies. A
  // view already in *out is released before the attempt, so it is gone even if creation fails.
  bool CreateRenderTargetView(Graphics::Texture2D_t* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                              ID3D11RenderTargetView** out, HRESULT* result) override;
  // Buffers have no wrapper type in this code, so this overload takes the Direct3D buffer itself,
  // where the texture overloads take wrappers.
  bool CreateShaderResourceView(ID3D11Buffer* const& buffer, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                ID3D11ShaderResourceView** out, HRESULT* result) override;
  bool CreateShaderResourceView(Graphics::Texture1D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                ID3D11ShaderResourceView** out, HRESULT* result) override;
  bool CreateShaderResourceView(Graphics::Texture2D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                ID3D11ShaderResourceView** out, HRESULT* result) override;
  bool CreateShaderResourceView(Graphics::Texture3D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                ID3D11ShaderResourceView** out, HRESULT* result) override;
  bool CreateDepthStencilView(Graphics::Texture2D_t* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                              Graphics::DepthStencilView_t** out, HRESULT* result) override;
  bool CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, Graphics::DepthStencilState_t** out,
                               HRESULT* result) override;
  bool CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, Graphics::RasterizerState_t** out,
                             HRESULT* result) override;
  bool CreateBlendState(const D3D11_BLEND_DESC* desc, Graphics::BlendState_t** out, HRESULT* result) override;
  bool CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out, HRESULT* result) override;
  // Takes no path, unlike the free SaveScreenshot of graphics/direct3d.h, which writes to the path
  // it is given.
  bool SaveScreenshot(Graphics::SwapChain_t* swapChain) override;
  bool CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       Graphics::Texture1D_t** out, HRESULT* result) override;
  bool CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       Graphics::Texture2D_t** out, HRESULT* result) override;
  bool CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                       Graphics::Texture3D_t** out, HRESULT* result) override;
  bool CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** out,
                    HRESULT* result) override;
  bool CreateTextureFromFile(const std::string& path, Graphics::Texture2D_t** texture,
                             ID3D11ShaderResourceView** view, bool defaultUsage, bool sRGB) override;
  bool CreateVertexShader(const void* bytecode, SIZE_T length, Graphics::VertexShader_t** out,
                          HRESULT* result) override;
  // The bytecode is a vertex shader's; Direct3D matches the elements against that shader's input
  // signature. count is the number of entries in elements.
  bool CreateInputLayout(const void* bytecode, SIZE_T length, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                         Graphics::InputLayout_t** out, HRESULT* result) override;
  bool CreateGeometryShader(const void* bytecode, SIZE_T length, Graphics::GeometryShader_t** out,
                            HRESULT* result) override;
  bool CreatePixelShader(const void* bytecode, SIZE_T length, Graphics::PixelShader_t** out,
                         HRESULT* result) override;
  // Overriding CreateText hides the base class's UTF-8 CreateText template. The using-declaration
  // above brings it back, so a Dx11Device_t can still be called with a std::string.
  void CreateText(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                  const std::u32string& text, int hAlign, int vAlign, bool truncate,
                  SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines) override;
  void CreateTextMultiColor(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                            const std::u32string& text, int hAlign, int vAlign, bool truncate,
                            SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines) override;
  void CreateTextMultiColorRendered(Graphics::Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                                    const std::u32string& text, int hAlign, int vAlign, bool truncate,
                                    SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines) override;
  void CreateTextLayout(SharedPointer<Graphics::TextLayout_t>* out, int maxWidth, const std::u32string& text,
                        const FontSize_t& font) override;
  // These take the address of the caller's pointer, yet the Device_t contract leaves clearing it
  // to the caller. The free ReleaseShaderResourceView and ReleaseRenderTargetView of
  // graphics/direct3d.h do both steps.
  void ReleaseShaderResourceView(ID3D11ShaderResourceView** view) override;
  void ReleaseRenderTargetView(ID3D11RenderTargetView** view) override;
  void ReleaseSamplerState(ID3D11SamplerState** sampler) override;
  void ReleaseBuffer(ID3D11Buffer** buffer) override;
  void CreateTextLayoutMaxLines(SharedPointer<Graphics::TextLayout_t>* out, int maxWidth, const std::u32string& text,
                                const FontSize_t& font, std::uint64_t maxLines, bool* truncated) override;

  // The Direct3D device through which every factory above creates its object.
  ID3D11Device* object;
};

// The immediate context. Wrapper arguments are unwrapped before forwarding, so a null wrapper
// reaches Direct3D as null.
class Dx11DeviceContext_t final : public Graphics::DeviceContext_t {
 public:
  explicit Dx11DeviceContext_t(ID3D11DeviceContext* object_) : object(object_) {}
  ~Dx11DeviceContext_t() override;
  Dx11DeviceContext_t(const Dx11DeviceContext_t&) = delete;
  Dx11DeviceContext_t& operator=(const Dx11DeviceContext_t&) = delete;

  // Render-target views are raw pointers, so there is nothing to unwrap here.
  void ClearRenderTargetView(ID3D11RenderTargetView* const& view, const float rgba[4]) override;
  // Mapping exists only for 2D textures and raw buffers. Each successful Map must be matched by an
  // Unmap of the same resource and subresource before the GPU uses that resource.
  bool Map(Graphics::Texture2D_t* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
           D3D11_MAPPED_SUBRESOURCE* mapped) override;
  bool Map(ID3D11Buffer* const& resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
           D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(Graphics::Texture2D_t* resource, UINT subresource) override;
  void Unmap(ID3D11Buffer* const& resource, UINT subresource) override;
  void ClearDepthStencilView(Graphics::DepthStencilView_t* view, UINT clearFlags, float depth,
                             std::uint8_t stencil) override;
  void CopyResource(Graphics::Texture2D_t* destination, Graphics::Texture2D_t* source) override;
  void CopyResource(ID3D11Buffer* const& destination, ID3D11Buffer* const& source) override;
  void CopySubresourceRegion(Graphics::Texture2D_t* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                             Graphics::Texture2D_t* source, UINT sourceSubresource,
                             const D3D11_BOX* sourceBox) override;
  void CopySubresourceRegion(ID3D11Buffer* const& destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                             ID3D11Buffer* const& source, UINT sourceSubresource,
                             const D3D11_BOX* sourceBox) override;
  // Draws with whatever shaders, layout, buffers and states are bound on the context at the time
  // of the call.
  void Draw(UINT vertexCount, UINT startVertex) override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                            UINT startInstance) override;
  void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance) override;
  void GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void GSSetShader(Graphics::GeometryShader_t* shader) override;
  void GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetShader(Graphics::PixelShader_t* shader) override;
  void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void VSSetShader(Graphics::VertexShader_t* shader) override;
  void VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void IASetIndexBuffer(ID3D11Buffer* const& buffer, DXGI_FORMAT format, UINT offset) override;
  void IASetInputLayout(Graphics::InputLayout_t* layout) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;
  // A null state wrapper reaches Direct3D as null, which selects its default blend state.
  void OMSetBlendState(Graphics::BlendState_t* state, const float blendFactor[4], UINT sampleMask) override;
  void OMSetDepthStencilState(Graphics::DepthStencilState_t* state, UINT stencilRef) override;
  // A null depthStencil wrapper binds the render targets without a depth buffer.
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          Graphics::DepthStencilView_t* depthStencil) override;
  void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
  void RSSetState(Graphics::RasterizerState_t* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void UpdateSubresource(Graphics::Texture1D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  void UpdateSubresource(Graphics::Texture2D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  void UpdateSubresource(Graphics::Texture3D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  void UpdateSubresource(ID3D11Buffer* const& resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;

  // State set through the methods above stays bound on this context until changed. This is why
  // BeginFrameStates in graphics/direct3d.h sets the fixed states again before a frame draws.
  ID3D11DeviceContext* object;
};
