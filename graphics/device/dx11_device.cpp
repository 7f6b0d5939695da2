/*
 * Implements the Direct3D 11 backend of the graphics layer. Dx11Device_t creates resources, views,
 * states and shaders. Dx11DeviceContext_t forwards binding, copy, map and draw calls to the
 * immediate context, and Dx11SwapChain_t presents and switches fullscreen. Creation follows two
 * patterns: some outputs are raw COM pointers, which are first cleared through the global
 * GraphicsDevice's release method and then filled by Direct3D; others are wrappers, which are
 * swapped for a new wrapper only on success. Every creator copies its HRESULT into an optional
 * result pointer and returns whether it succeeded, and the three classes here each release the COM
 * pointer held in object in their destructors.
 */
#include "graphics/direct3d.h"
#include "graphics/dx11.h"

namespace {

// Lets callers pass null when they do not need the HRESULT; only a non-null pointer is written.
void Report(HRESULT* result, HRESULT value) {
  if (result) *result = value;
}

// Raw-result factories: the old object goes first (through the device that exists now), then Direct3D writes into
// *out directly, so a failure leaves it null.
template <class Raw>
void DropOld(Raw** out, void (Graphics::Device_t::*release)(Raw**)) {
  // An output that is already null needs no release. The pointer is dereferenced here, so out
  // itself must never be null.
  if (!*out) return;
  // The release goes through a pointer to a Graphics::Device_t member, so it runs on whatever
  // device GraphicsDevice points to at that moment, which need not be this object; with no device
  // the call is skipped. Either way the output is cleared next, because the Release* methods below
  // leave the pointer in place.
  if (GraphicsDevice) (GraphicsDevice->*release)(out);
  *out = nullptr;
}

// Wrapper factories: a new wrapper replaces the old one only when Direct3D succeeded.
template <class Wrapper, class Interface, class Com>
bool Replace(HRESULT hr, Com* created, Interface** out, HRESULT* result) {
  // The HRESULT is reported before the check, so callers also see failure codes.
  Report(result, hr);
  // On failure *out keeps its old wrapper untouched; for example, a blend state that fails to
  // create leaves the previous BlendState_t in place and usable.
  if (FAILED(hr)) return false;
  Interface* old = *out;
  *out = new Wrapper(created);
  // The old wrapper is deleted only after the new one is stored, so *out never points at freed
  // memory; if constructing the new wrapper throws, this line is not reached and the old wrapper
  // stays.
  delete old;
  return true;
}

}  // namespace

// Releases the reference held in object; a wrapper whose object is null does nothing here.
Dx11Device_t::~Dx11Device_t() {
  if (object) object->Release();
}

bool Dx11Device_t::CreateRenderTargetView(Graphics::Texture2D_t* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                          ID3D11RenderTargetView** out, HRESULT* result) {
  // Clearing first means a failed creation leaves *out null rather than pointing at the view that
  // was just released.
  DropOld(out, &Graphics::Device_t::ReleaseRenderTargetView);
  // Direct3D writes the new view straight into *out; Dx11Object supplies the Direct3D resource
  // behind the texture wrapper, as the call requires.
  const HRESULT hr = object->CreateRenderTargetView(Dx11Object(resource), desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateShaderResourceView(ID3D11Buffer* const& buffer, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** out, HRESULT* result) {
  // This overload takes a raw ID3D11Buffer, the same kind of output CreateBuffer produces, so
  // buffers can be viewed without a wrapper.
  DropOld(out, &Graphics::Device_t::ReleaseShaderResourceView);
  const HRESULT hr = object->CreateShaderResourceView(buffer, desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateShaderResourceView(Graphics::Texture1D_t* resource,
                                            const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** out, HRESULT* result) {
  // The three texture overloads repeat the buffer overload's sequence; only the wrapper type
  // passed through Dx11Object differs.
  DropOld(out, &Graphics::Device_t::ReleaseShaderResourceView);
  const HRESULT hr = object->CreateShaderResourceView(Dx11Object(resource), desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateShaderResourceView(Graphics::Texture2D_t* resource,
                                            const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** out, HRESULT* result) {
  DropOld(out, &Graphics::Device_t::ReleaseShaderResourceView);
  const HRESULT hr = object->CreateShaderResourceView(Dx11Object(resource), desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateShaderResourceView(Graphics::Texture3D_t* resource,
                                            const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                            ID3D11ShaderResourceView** out, HRESULT* result) {
  DropOld(out, &Graphics::Device_t::ReleaseShaderResourceView);
  const HRESULT hr = object->CreateShaderResourceView(Dx11Object(resource), desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateDepthStencilView(Graphics::Texture2D_t* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                          Graphics::DepthStencilView_t** out, HRESULT* result) {
  // Direct3D writes into a local first, so the existing wrapper in *out is left alone until
  // Replace sees success.
  ID3D11DepthStencilView* created = nullptr;
  const HRESULT hr = object->CreateDepthStencilView(Dx11Object(resource), desc, &created);
  return Replace<Dx11DepthStencilView_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, Graphics::DepthStencilState_t** out,
                                           HRESULT* result) {
  ID3D11DepthStencilState* created = nullptr;
  const HRESULT hr = object->CreateDepthStencilState(desc, &created);
  return Replace<Dx11DepthStencilState_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, Graphics::RasterizerState_t** out,
                                         HRESULT* result) {
  ID3D11RasterizerState* created = nullptr;
  const HRESULT hr = object->CreateRasterizerState(desc, &created);
  return Replace<Dx11RasterizerState_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateBlendState(const D3D11_BLEND_DESC* desc, Graphics::BlendState_t** out, HRESULT* result) {
  ID3D11BlendState* created = nullptr;
  const HRESULT hr = object->CreateBlendState(desc, &created);
  return Replace<Dx11BlendState_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out, HRESULT* result) {
  // Samplers use the raw pattern, so a failure here leaves *out null even if it held a sampler
  // before.
  DropOld(out, &Graphics::Device_t::ReleaseSamplerState);
  const HRESULT hr = object->CreateSamplerState(desc, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::SaveScreenshot(Graphics::SwapChain_t* swapChain) {
  // The leading :: selects the global SaveScreenshot rather than this member, which would
  // otherwise call itself. The file name is fixed, so every call targets the same screenshot.png.
  return ::SaveScreenshot(swapChain, "screenshot.png");
}

bool Dx11Device_t::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   Graphics::Texture1D_t** out, HRESULT* result) {
  ID3D11Texture1D* created = nullptr;
  const HRESULT hr = object->CreateTexture1D(desc, initialData, &created);
  return Replace<Dx11Texture1D_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   Graphics::Texture2D_t** out, HRESULT* result) {
  ID3D11Texture2D* created = nullptr;
  const HRESULT hr = object->CreateTexture2D(desc, initialData, &created);
  return Replace<Dx11Texture2D_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   Graphics::Texture3D_t** out, HRESULT* result) {
  ID3D11Texture3D* created = nullptr;
  const HRESULT hr = object->CreateTexture3D(desc, initialData, &created);
  return Replace<Dx11Texture3D_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Buffer** out, HRESULT* result) {
  // Buffers also use the raw pattern: the old buffer is released and cleared before Direct3D fills
  // *out.
  DropOld(out, &Graphics::Device_t::ReleaseBuffer);
  const HRESULT hr = object->CreateBuffer(desc, initialData, out);
  Report(result, hr);
  return SUCCEEDED(hr);
}

bool Dx11Device_t::CreateVertexShader(const void* bytecode, SIZE_T length, Graphics::VertexShader_t** out,
                                      HRESULT* result) {
  ID3D11VertexShader* created = nullptr;
  // No class linkage is used, so nullptr is passed for it; the same holds for the geometry and
  // pixel shaders below.
  const HRESULT hr = object->CreateVertexShader(bytecode, length, nullptr, &created);
  return Replace<Dx11VertexShader_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateInputLayout(const void* bytecode, SIZE_T length, const D3D11_INPUT_ELEMENT_DESC* elements,
                                     UINT count, Graphics::InputLayout_t** out, HRESULT* result) {
  ID3D11InputLayout* created = nullptr;
  // Direct3D takes the element array first and the bytecode after it. The bytecode must carry the
  // input signature of the vertex shader these elements feed, typically the same blob given to
  // CreateVertexShader.
  const HRESULT hr = object->CreateInputLayout(elements, count, bytecode, length, &created);
  return Replace<Dx11InputLayout_t>(hr, created, out, result);
}

bool Dx11Device_t::CreateGeometryShader(const void* bytecode, SIZE_T length, Graphics::GeometryShader_t** out,
                                        HRESULT* result) {
  ID3D11GeometryShader* created = nullptr;
  const HRESULT hr = object->CreateGeometryShader(bytecode, length, nullptr, &created);
  return Replace<Dx11GeometryShader_t>(hr, created, out, result);
}

bool Dx11Device_t::CreatePixelShader(const void* bytecode, SIZE_T length, Graphics::PixelShader_t** out,
                                     HRESULT* result) {
  ID3D11PixelShader* created = nullptr;
  const HRESULT hr = object->CreatePixelShader(bytecode, length, nullptr, &created);
  return Replace<Dx11PixelShader_t>(hr, created, out, result);
}

void Dx11Device_t::ReleaseShaderResourceView(ID3D11ShaderResourceView** view) {
  // Drops one reference but leaves *view as it is; DropOld clears the pointer after calling this,
  // and the three release methods below behave the same way.
  if (view && *view) (*view)->Release();
}

void Dx11Device_t::ReleaseRenderTargetView(ID3D11RenderTargetView** view) {
  if (view && *view) (*view)->Release();
}

void Dx11Device_t::ReleaseSamplerState(ID3D11SamplerState** sampler) {
  if (sampler && *sampler) (*sampler)->Release();
}

void Dx11Device_t::ReleaseBuffer(ID3D11Buffer** buffer) {
  if (buffer && *buffer) (*buffer)->Release();
}

// ---- Immediate context --------------------------------------------------------------------------------------------

Dx11DeviceContext_t::~Dx11DeviceContext_t() {
  if (object) object->Release();
}

// rgba holds red, green, blue and alpha in that order.
void Dx11DeviceContext_t::ClearRenderTargetView(ID3D11RenderTargetView* const& view, const float rgba[4]) {
  object->ClearRenderTargetView(view, rgba);
}

bool Dx11DeviceContext_t::Map(Graphics::Texture2D_t* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                              D3D11_MAPPED_SUBRESOURCE* mapped) {
  // The HRESULT is reduced to a bool, so the exact error is lost. On success mapped->pData stays
  // valid until the matching Unmap of the same subresource.
  return SUCCEEDED(object->Map(Dx11Object(resource), subresource, mapType, mapFlags, mapped));
}

bool Dx11DeviceContext_t::Map(ID3D11Buffer* const& resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                              D3D11_MAPPED_SUBRESOURCE* mapped) {
  return SUCCEEDED(object->Map(resource, subresource, mapType, mapFlags, mapped));
}

void Dx11DeviceContext_t::Unmap(Graphics::Texture2D_t* resource, UINT subresource) {
  // Must be paired with a successful Map of the same resource and subresource.
  object->Unmap(Dx11Object(resource), subresource);
}

void Dx11DeviceContext_t::Unmap(ID3D11Buffer* const& resource, UINT subresource) {
  object->Unmap(resource, subresource);
}

void Dx11DeviceContext_t::ClearDepthStencilView(Graphics::DepthStencilView_t* view, UINT clearFlags, float depth,
                                                std::uint8_t stencil) {
  // clearFlags selects depth, stencil or both via D3D11_CLEAR_DEPTH and D3D11_CLEAR_STENCIL; the
  // 8-bit stencil type matches the value Direct3D takes.
  object->ClearDepthStencilView(Dx11Object(view), clearFlags, depth, stencil);
}

void Dx11DeviceContext_t::CopyResource(Graphics::Texture2D_t* destination, Graphics::Texture2D_t* source) {
  // Copies the whole resource; Direct3D requires both textures to have the same dimensions and
  // compatible formats.
  object->CopyResource(Dx11Object(destination), Dx11Object(source));
}

void Dx11DeviceContext_t::CopyResource(ID3D11Buffer* const& destination, ID3D11Buffer* const& source) {
  object->CopyResource(destination, source);
}

void Dx11DeviceContext_t::CopySubresourceRegion(Graphics::Texture2D_t* destination, UINT destinationSubresource,
                                                UINT x, UINT y, UINT z, Graphics::Texture2D_t* source,
                                                UINT sourceSubresource, const D3D11_BOX* sourceBox) {
  // x, y and z give the destination offset; a null sourceBox copies the whole source subresource.
  object->CopySubresourceRegion(Dx11Object(destination), destinationSubresource, x, y, z, Dx11Object(source),
                                sourceSubresource, sourceBox);
}

void Dx11DeviceContext_t::CopySubresourceRegion(ID3D11Buffer* const& destination, UINT destinationSubresource, UINT x,
                                                UINT y, UINT z, ID3D11Buffer* const& source, UINT sourceSubresource,
                                                const D3D11_BOX* sourceBox) {
  object->CopySubresourceRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, sourceBox);
}

void Dx11DeviceContext_t::Draw(UINT vertexCount, UINT startVertex) { object->Draw(vertexCount, startVertex); }

// baseVertex is signed and added to each fetched index: with baseVertex -2, index 5 reads vertex
// 3.
void Dx11DeviceContext_t::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  object->DrawIndexed(indexCount, startIndex, baseVertex);
}

void Dx11DeviceContext_t::DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                               INT baseVertex, UINT startInstance) {
  // startInstance is added to the instance index before per-instance data is read, so instances
  // can start partway into an instance buffer.
  object->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance);
}

void Dx11DeviceContext_t::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                        UINT startInstance) {
  object->DrawInstanced(vertexCountPerInstance, instanceCount, startVertex, startInstance);
}

void Dx11DeviceContext_t::GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  object->GSSetConstantBuffers(startSlot, count, buffers);
}

void Dx11DeviceContext_t::GSSetShader(Graphics::GeometryShader_t* shader) {
  // Class instances are not used, so a null list with count 0 is passed; the pixel and vertex
  // shader setters do the same.
  object->GSSetShader(Dx11Object(shader), nullptr, 0);
}

void Dx11DeviceContext_t::GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  object->GSSetShaderResources(startSlot, count, views);
}

void Dx11DeviceContext_t::GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  object->GSSetSamplers(startSlot, count, samplers);
}

void Dx11DeviceContext_t::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  object->PSSetConstantBuffers(startSlot, count, buffers);
}

void Dx11DeviceContext_t::PSSetShader(Graphics::PixelShader_t* shader) {
  object->PSSetShader(Dx11Object(shader), nullptr, 0);
}

void Dx11DeviceContext_t::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  object->PSSetShaderResources(startSlot, count, views);
}

void Dx11DeviceContext_t::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  object->PSSetSamplers(startSlot, count, samplers);
}

void Dx11DeviceContext_t::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  object->VSSetConstantBuffers(startSlot, count, buffers);
}

void Dx11DeviceContext_t::VSSetShader(Graphics::VertexShader_t* shader) {
  object->VSSetShader(Dx11Object(shader), nullptr, 0);
}

void Dx11DeviceContext_t::VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  object->VSSetShaderResources(startSlot, count, views);
}

void Dx11DeviceContext_t::VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  object->VSSetSamplers(startSlot, count, samplers);
}

void Dx11DeviceContext_t::IASetIndexBuffer(ID3D11Buffer* const& buffer, DXGI_FORMAT format, UINT offset) {
  // format must be DXGI_FORMAT_R16_UINT or DXGI_FORMAT_R32_UINT, and offset is in bytes from the
  // start of the buffer.
  object->IASetIndexBuffer(buffer, format, offset);
}

void Dx11DeviceContext_t::IASetInputLayout(Graphics::InputLayout_t* layout) {
  object->IASetInputLayout(Dx11Object(layout));
}

void Dx11DeviceContext_t::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  object->IASetPrimitiveTopology(topology);
}

void Dx11DeviceContext_t::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                             const UINT* strides, const UINT* offsets) {
  // strides and offsets must each hold count entries, one per buffer; for example, a vertex of
  // position plus normal as six floats has a stride of 24.
  object->IASetVertexBuffers(startSlot, count, buffers, strides, offsets);
}

void Dx11DeviceContext_t::OMSetBlendState(Graphics::BlendState_t* state, const float blendFactor[4],
                                          UINT sampleMask) {
  // blendFactor is read only by blend modes that use the blend factor; a sampleMask of 0xffffffff
  // keeps every sample.
  object->OMSetBlendState(Dx11Object(state), blendFactor, sampleMask);
}

void Dx11DeviceContext_t::OMSetDepthStencilState(Graphics::DepthStencilState_t* state, UINT stencilRef) {
  // stencilRef is the reference value used by the stencil test of the bound state.
  object->OMSetDepthStencilState(Dx11Object(state), stencilRef);
}

void Dx11DeviceContext_t::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                             Graphics::DepthStencilView_t* depthStencil) {
  // Binds count color targets and one depth-stencil view together in a single call.
  object->OMSetRenderTargets(count, views, Dx11Object(depthStencil));
}

void Dx11DeviceContext_t::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
  // The rectangles take effect only when the bound rasterizer state enables scissoring.
  object->RSSetScissorRects(count, rects);
}

void Dx11DeviceContext_t::RSSetState(Graphics::RasterizerState_t* state) { object->RSSetState(Dx11Object(state)); }

void Dx11DeviceContext_t::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  object->RSSetViewports(count, viewports);
}

void Dx11DeviceContext_t::UpdateSubresource(Graphics::Texture1D_t* resource, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT rowPitch, UINT depthPitch) {
  // A null box updates the whole subresource; for a 1D texture both pitches are unused.
  object->UpdateSubresource(Dx11Object(resource), subresource, box, data, rowPitch, depthPitch);
}

void Dx11DeviceContext_t::UpdateSubresource(Graphics::Texture2D_t* resource, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT rowPitch, UINT depthPitch) {
  // rowPitch is the byte size of one source row: a 256-texel-wide RGBA8 row is 256 × 4 = 1024
  // bytes. depthPitch matters only for 3D textures.
  object->UpdateSubresource(Dx11Object(resource), subresource, box, data, rowPitch, depthPitch);
}

void Dx11DeviceContext_t::UpdateSubresource(Graphics::Texture3D_t* resource, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT rowPitch, UINT depthPitch) {
  object->UpdateSubresource(Dx11Object(resource), subresource, box, data, rowPitch, depthPitch);
}

void Dx11DeviceContext_t::UpdateSubresource(ID3D11Buffer* const& resource, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT rowPitch, UINT depthPitch) {
  // For buffers the pitches are unused and a box selects a byte range along x.
  object->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
}

// ---- Swap chain ---------------------------------------------------------------------------------------------------

Dx11SwapChain_t::~Dx11SwapChain_t() {
  // A swap chain without an object has nothing to leave fullscreen or release.
  if (!object) return;
  // DXGI does not allow a swap chain to be released while it is in fullscreen mode, so it is
  // switched to windowed first.
  object->SetFullscreenState(FALSE, nullptr);
  object->Release();
}

bool Dx11SwapChain_t::SetFullscreenState(bool fullscreen) {
  // A null target output lets DXGI pick the output that holds most of the window.
  return SUCCEEDED(object->SetFullscreenState(fullscreen ? TRUE : FALSE, nullptr));
}

// syncInterval 0 presents at once and 1 waits for the next vertical blank; any failing HRESULT
// becomes false.
bool Dx11SwapChain_t::Present(UINT syncInterval, UINT flags) { return SUCCEEDED(object->Present(syncInterval, flags)); }
