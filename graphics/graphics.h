// The Graphics interfaces: everything the program draws goes through them (implemented once, over Direct3D 11, by
// the Dx11 classes of graphics/dx11.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/shared_pointer.h"
#include "foundation/text.h"
#include "graphics/vector.h"
#include "platform/d3d11.h"

// Named only by reference in CreateTextLayout, so a declaration is enough in this header.
struct FontSize_t;

namespace Graphics {

// Appears only as Text_t**, so it can stay incomplete here.
class Text_t;
// Used only inside SharedPointer here; the UTF-8 CreateText below depends on this type being
// complete at the point of call.
class TextLayout_t;

// The virtual destructor lets a wrapper factory delete a caller's old Texture1D_t and reach
// Dx11Wrapper_t's destructor, which releases the Direct3D texture.
class Texture1D_t {
 public:
  virtual ~Texture1D_t() = default;
  // Fills *desc with the Direct3D description of the texture.
  virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) = 0;
};

class Texture2D_t {
 public:
  virtual ~Texture2D_t() = default;
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};

class Texture3D_t {
 public:
  virtual ~Texture3D_t() = default;
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

// The shader, layout and state interfaces have no operations. They are opaque handles, made by
// Device_t and consumed by DeviceContext_t, and deleting one destroys the wrapper that owns the
// Direct3D object.
class VertexShader_t {
 public:
  virtual ~VertexShader_t() = default;
};
class PixelShader_t {
 public:
  virtual ~PixelShader_t() = default;
};
class GeometryShader_t {
 public:
  virtual ~GeometryShader_t() = default;
};
class InputLayout_t {
 public:
  virtual ~InputLayout_t() = default;
};
class BlendState_t {
 public:
  virtual ~BlendState_t() = default;
};
class RasterizerState_t {
 public:
  virtual ~RasterizerState_t() = default;
};
class DepthStencilState_t {
 public:
  virtual ~DepthStencilState_t() = default;
};
class DepthStencilView_t {
 public:
  virtual ~DepthStencilView_t() = default;
};

// Held by pointer in GraphicsSwapChain. SaveScreenshot expects the Dx11SwapChain_t implementation.
class SwapChain_t {
 public:
  virtual ~SwapChain_t() = default;
  virtual bool SetFullscreenState(bool fullscreen) = 0;
  // Called with the sync interval; the result is a bool rather than the Direct3D result.
  virtual bool Present(UINT syncInterval, UINT flags) = 0;
};

// The device. Factories return whether Direct3D succeeded and write its result into their last argument.
// - Raw-result factories (render-target and shader-resource views, samplers, buffers) first release a non-null *out
//   through the matching release operation of GraphicsDevice (skipped while there is none) and clear it; Direct3D
//   then writes straight into *out, so *out is null after a failure.
// - Wrapper factories (states, textures, shaders, input layouts, depth-stencil views) leave *out as it was when
//   Direct3D fails; on success *out receives a new wrapper and the one it held before is destroyed.
class Device_t {
 public:
  virtual ~Device_t() = default;
  // Because the old view is released before creation is tried, a failed call loses it. Keep a
  // separate pointer if the old view must survive a failure.
  virtual bool CreateRenderTargetView(Texture2D_t* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                      ID3D11RenderTargetView** out, HRESULT* result) = 0;
  virtual bool CreateShaderResourceView(ID3D11Buffer* const& buffer, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out, HRESULT* result) = 0;
  virtual bool CreateShaderResourceView(Texture1D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out, HRESULT* result) = 0;
  virtual bool CreateShaderResourceView(Texture2D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out, HRESULT* result) = 0;
  virtual bool CreateShaderResourceView(Texture3D_t* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out, HRESULT* result) = 0;
  // On success the caller's old wrapper is deleted, so no other copy of that pointer may be used
  // afterwards. On failure it stays valid.
  virtual bool CreateDepthStencilView(Texture2D_t* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                      DepthStencilView_t** out, HRESULT* result) = 0;
  virtual bool CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, DepthStencilState_t** out,
                                       HRESULT* result) = 0;
  virtual bool CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, RasterizerState_t** out,
                                     HRESULT* result) = 0;
  // Example: CreateBlendState(&desc, &BlendStateTable[i], &hr). On failure the entry keeps its
  // previous state, which is null before the tables are first filled; on success the previous
  // state is deleted.
  virtual bool CreateBlendState(const D3D11_BLEND_DESC* desc, BlendState_t** out, HRESULT* result) = 0;
  virtual bool CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out, HRESULT* result) = 0;
  // The back buffer as a PNG file ("screenshot.png" in the working directory).
  virtual bool SaveScreenshot(SwapChain_t* swapChain) = 0;
  virtual bool CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                               Texture1D_t** out, HRESULT* result) = 0;
  virtual bool CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                               Texture2D_t** out, HRESULT* result) = 0;
  virtual bool CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                               Texture3D_t** out, HRESULT* result) = 0;
  // Buffers are never wrapped: every ID3D11Buffer* in these interfaces is a plain Direct3D
  // pointer, given back through ReleaseBuffer.
  virtual bool CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Buffer** out, HRESULT* result) = 0;
  // An image file (DDS, PNG, TGA, JPEG; UTF-8 path) as a texture and its view.
  virtual bool CreateTextureFromFile(const std::string& path, Texture2D_t** texture, ID3D11ShaderResourceView** view,
                                     bool defaultUsage, bool sRGB) = 0;
  // Builds a vertex shader from length bytes of compiled bytecode. A previous *out is deleted only
  // on success.
  virtual bool CreateVertexShader(const void* bytecode, SIZE_T length, VertexShader_t** out, HRESULT* result) = 0;
  // elements holds count entries and is checked against the input signature of the vertex shader
  // whose bytecode is given.
  virtual bool CreateInputLayout(const void* bytecode, SIZE_T length, const D3D11_INPUT_ELEMENT_DESC* elements,
                                 UINT count, InputLayout_t** out, HRESULT* result) = 0;
  virtual bool CreateGeometryShader(const void* bytecode, SIZE_T length, GeometryShader_t** out,
                                    HRESULT* result) = 0;
  // Builds a pixel shader from length bytes of compiled bytecode, under the same wrapper rule.
  virtual bool CreatePixelShader(const void* bytecode, SIZE_T length, PixelShader_t** out, HRESULT* result) = 0;
  // Text objects: *out receives a new object.
  virtual void CreateText(Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                          const std::u32string& text, int hAlign, int vAlign, bool truncate,
                          SharedPointer<TextLayout_t> layout, std::uint64_t maxLines) = 0;
  virtual void CreateTextMultiColor(Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                                    const std::u32string& text, int hAlign, int vAlign, bool truncate,
                                    SharedPointer<TextLayout_t> layout, std::uint64_t maxLines) = 0;
  virtual void CreateTextMultiColorRendered(Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize,
                                            const std::u32string& text, int hAlign, int vAlign, bool truncate,
                                            SharedPointer<TextLayout_t> layout, std::uint64_t maxLines) = 0;
  // Text layouts: *out receives a new layout of the text at the wrap width.
  virtual void CreateTextLayout(SharedPointer<TextLayout_t>* out, int maxWidth, const std::u32string& text,
                                const FontSize_t& font) = 0;
  // Release of a raw object; the caller clears its pointer.
  virtual void ReleaseShaderResourceView(ID3D11ShaderResourceView** view) = 0;
  // Call this through the free ReleaseRenderTargetView of graphics/direct3d.h. It skips the call
  // while there is no GraphicsDevice and clears the pointer afterwards.
  virtual void ReleaseRenderTargetView(ID3D11RenderTargetView** view) = 0;
  virtual void ReleaseSamplerState(ID3D11SamplerState** sampler) = 0;
  virtual void ReleaseBuffer(ID3D11Buffer** buffer) = 0;
  virtual void CreateTextLayoutMaxLines(SharedPointer<TextLayout_t>* out, int maxWidth, const std::u32string& text,
                                        const FontSize_t& font, std::uint64_t maxLines, bool* truncated) = 0;

  // CreateText with UTF-8 text (a template only so that it is compiled where text layouts are complete types).
  template <class Layout = TextLayout_t>
  void CreateText(Text_t** out, const VECTOR2<unsigned, unsigned>& box, float fontSize, const std::string& text,
                  int hAlign, int vAlign, bool truncate, SharedPointer<Layout> layout, std::uint64_t maxLines) {
    // Once converted, the text is a std::u32string, so this call picks the virtual overload
    // instead of recursing into the template. The layout is moved into the base SharedPointer
    // type.
    CreateText(out, box, fontSize, Utf8ToUtf32(text), hAlign, vAlign, truncate,
               SharedPointer<TextLayout_t>(std::move(layout)), maxLines);
  }
};

// The immediate context. Every operation forwards to the same-named Direct3D method, with the Direct3D objects
// inside wrapper arguments (null for a null wrapper).
class DeviceContext_t {
 public:
  // Reached through GraphicsContext.
  virtual ~DeviceContext_t() = default;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* const& view, const float rgba[4]) = 0;
  virtual bool Map(Texture2D_t* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                   D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual bool Map(ID3D11Buffer* const& resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                   D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(Texture2D_t* resource, UINT subresource) = 0;
  virtual void Unmap(ID3D11Buffer* const& resource, UINT subresource) = 0;
  virtual void ClearDepthStencilView(DepthStencilView_t* view, UINT clearFlags, float depth, std::uint8_t stencil) = 0;
  // The texture overload unwraps both arguments. Direct3D requires the two resources to have the
  // same type and dimensions.
  virtual void CopyResource(Texture2D_t* destination, Texture2D_t* source) = 0;
  virtual void CopyResource(ID3D11Buffer* const& destination, ID3D11Buffer* const& source) = 0;
  virtual void CopySubresourceRegion(Texture2D_t* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                     Texture2D_t* source, UINT sourceSubresource, const D3D11_BOX* sourceBox) = 0;
  virtual void CopySubresourceRegion(ID3D11Buffer* const& destination, UINT destinationSubresource, UINT x, UINT y,
                                     UINT z, ID3D11Buffer* const& source, UINT sourceSubresource,
                                     const D3D11_BOX* sourceBox) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                                    UINT startInstance) = 0;
  virtual void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                             UINT startInstance) = 0;
  // Binds count buffers from consecutive slots starting at startSlot. The same pattern holds for
  // all the shader-resource, sampler and constant-buffer setters below.
  virtual void GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  // A null wrapper reaches Direct3D as null, which unbinds the geometry shader.
  virtual void GSSetShader(GeometryShader_t* shader) = 0;
  virtual void GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void PSSetShader(PixelShader_t* shader) = 0;
  virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void VSSetShader(VertexShader_t* shader) = 0;
  virtual void VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) = 0;
  virtual void VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* const& buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetInputLayout(InputLayout_t* layout) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                  const UINT* offsets) = 0;
  virtual void OMSetBlendState(BlendState_t* state, const float blendFactor[4], UINT sampleMask) = 0;
  virtual void OMSetDepthStencilState(DepthStencilState_t* state, UINT stencilRef) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  DepthStencilView_t* depthStencil) = 0;
  // The rectangles clip only while the bound rasterizer state enables scissoring.
  virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) = 0;
  virtual void RSSetState(RasterizerState_t* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // A null box updates the whole subresource. rowPitch and depthPitch give the byte strides of the
  // source data.
  virtual void UpdateSubresource(Texture1D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                 UINT rowPitch, UINT depthPitch) = 0;
  virtual void UpdateSubresource(Texture2D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                 UINT rowPitch, UINT depthPitch) = 0;
  virtual void UpdateSubresource(Texture3D_t* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                 UINT rowPitch, UINT depthPitch) = 0;
  virtual void UpdateSubresource(ID3D11Buffer* const& resource, UINT subresource, const D3D11_BOX* box,
                                 const void* data, UINT rowPitch, UINT depthPitch) = 0;
};

}  // namespace Graphics
