// Test seam of the Direct3D 11 layer: what the recording back end saw, a resource's contents, shader compilation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d11.h"

namespace platform::d3d11 {

enum class Call {
  ClearRenderTargetView,
  ClearDepthStencilView,
  Map,
  Unmap,
  UpdateSubresource,
  CopyResource,
  CopySubresourceRegion,
  Draw,
  DrawIndexed,
  DrawIndexedInstanced,
  DrawInstanced,
  VSSetShader,
  PSSetShader,
  GSSetShader,
  VSSetConstantBuffers,
  PSSetConstantBuffers,
  GSSetConstantBuffers,
  VSSetShaderResources,
  PSSetShaderResources,
  GSSetShaderResources,
  VSSetSamplers,
  PSSetSamplers,
  GSSetSamplers,
  IASetIndexBuffer,
  IASetInputLayout,
  IASetPrimitiveTopology,
  IASetVertexBuffers,
  OMSetBlendState,
  OMSetDepthStencilState,
  OMSetRenderTargets,
  RSSetScissorRects,
  RSSetState,
  RSSetViewports,
  Present,
};

// The pipeline when a draw ran, and the data it drew from. Object fields are identities to compare with objects a
// test holds (the COM pointers inside the Graphics wrappers); they hold no reference.
struct DrawRecord {
  bool drawn = false;  // false when the layer refused the draw (a missing shader, buffer or target, out of range)
  const void* vertexShader = nullptr;
  std::string vertexShaderName;  // from the shader's header line
  const void* pixelShader = nullptr;
  std::string pixelShaderName;
  const void* geometryShader = nullptr;
  const void* inputLayout = nullptr;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  const void* blendState = nullptr;
  std::array<float, 4> blendFactor{};
  UINT sampleMask = 0;
  const void* depthStencilState = nullptr;
  UINT stencilRef = 0;
  const void* rasterizerState = nullptr;
  std::vector<D3D11_VIEWPORT> viewports;
  std::vector<D3D11_RECT> scissorRects;
  const void* renderTarget = nullptr;
  // Slots 0 to 3 of the bindings of each kind.
  std::array<const void*, 4> vsConstantBuffers{};
  std::array<const void*, 4> psConstantBuffers{};
  std::array<const void*, 4> psResources{};
  std::array<const void*, 4> psSamplers{};
  // Contents of constant buffer 0 of the vertex and pixel shaders (empty when none is bound).
  std::vector<std::uint8_t> vsConstants0;
  std::vector<std::uint8_t> psConstants0;
  // Contents of vertex buffer 0 from its bound offset, its stride, and the vertices drawn (index values plus base
  // vertex, or the vertex numbers of a non-indexed draw) in drawing order, for the first instance.
  std::vector<std::uint8_t> vertexBuffer0;
  UINT vertexStride0 = 0;
  std::vector<std::uint32_t> vertices;
};

struct RecordedCall {
  explicit RecordedCall(Call call_, UINT slot_ = 0) : call(call_), slot(slot_) {}
  Call call;
  UINT slot = 0;  // start slot, or subresource of a resource call
  // Bound objects in slot order (null for an unbound slot), or the resource(s) of a resource call.
  std::vector<const void*> objects;
  std::vector<D3D11_RECT> rects;
  std::vector<D3D11_VIEWPORT> viewports;
  std::array<float, 4> values{};  // clear colour, blend factor
  // Other arguments in the method's order: Draw* counts and starts (base vertex as its two's complement),
  // IASetIndexBuffer format and offset, IASetPrimitiveTopology, OMSetDepthStencilState stencil reference,
  // OMSetBlendState sample mask, Map type and flags, Present sync interval and flags.
  std::vector<UINT> arguments;
  std::shared_ptr<const DrawRecord> draw;  // for the Draw calls
};

#ifdef VORNAK_TEST_SEAMS
// The calls recorded on the immediate context of a device of the recording back end since the last take.
std::vector<RecordedCall> TakeRecordedCalls(ID3D11DeviceContext* context);

// The contents of a buffer, or of a texture's subresource with its row pitch (rows of pixels, or of blocks).
// A texture that only the drawing back end holds is read back from its GPU copy first.
bool ReadSubresource(ID3D11Resource* resource, UINT subresource, std::vector<std::uint8_t>& bytes, UINT& rowPitch);
// Whether the resource's contents are in processor memory (false for a texture that only the drawing back end holds).
bool HoldsContents(ID3D11Resource* resource);

// Compiles and links the two shaders with OpenGL on the calling thread (which becomes the drawing thread). False
// with the compiler's messages in log, or for the recording back end.
bool CompileProgram(ID3D11DeviceContext* context, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                    std::string& log);

// Waits until the device's renderer has prepared the shaders made so far (the context must not be held meanwhile),
// then whether it linked the two into a program ahead of any draw. False for the recording back end.
bool PreparedProgram(ID3D11DeviceContext* context, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader);
// Devices created from now on decode BC1-BC3 textures on the processor as if OpenGL lacked S3TC.
void ForceProcessorBlockDecoding(bool force);
#endif

}  // namespace platform::d3d11
