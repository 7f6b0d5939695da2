// The immediate context: the pipeline state, the checks every draw passes before it reaches a back end, and the
// record of the recording back end.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d11/frame.h"
#include "platform/d3d11/objects.h"
#include "platform/d3d11_testing.h"

namespace platform::d3d11 {

class ImmediateContext final : public Object<ID3D11DeviceContext> {
 public:
  explicit ImmediateContext(std::shared_ptr<DeviceCore> core);

  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT clearFlags, FLOAT depth, UINT8 stencil) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override;
  void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                             ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* sourceBox) override;
  void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                         UINT rowPitch, UINT depthPitch) override;

  void Draw(UINT vertexCount, UINT startVertex) override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                            UINT startInstance) override;
  void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance) override;

  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT count) override;
  void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
  void VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) override;
  void VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
  void GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;

  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override;

  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          ID3D11DepthStencilView* depthStencil) override;

  void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;

  const std::shared_ptr<DeviceCore>& core() const { return core_; }
  void RecordPresent(UINT syncInterval, UINT flags);
  // OpenGL back ends: shows the frame recorded since the last Present, rasterising it unless it is the frame on
  // screen. False with the reason when it cannot be shown.
  bool PresentFrame(const ResourceCore& buffer, UINT syncInterval, std::string& why);
  // OpenGL back ends: rasterises what was recorded and not drawn yet, so that the buffer holds it (read-back).
  void FlushFrame();
#ifdef VORNAK_TEST_SEAMS
  std::vector<RecordedCall> TakeRecorded();
#endif
  // A refusal is written once per distinct reason, so that a frame refused every time does not flood the log.
  void Refuse(const std::string& what, const std::string& why);

 private:
  void Record(RecordedCall call);
  void DoDraw(Call kind, const DrawCall& draw, std::vector<UINT> arguments);
  bool CheckDraw(const DrawCall& draw, DrawRecord* record, std::string& refusal);
  void FillRecord(DrawRecord& record);
  template <class Impl, class Interface, std::size_t N>
  void SetSlots(Call call, std::array<Ref<Impl>, N>& slots, UINT startSlot, UINT count, Interface* const* objects);

  // Rasterises the recorded commands from rasterised_ on (mutex_ held).
  void Rasterise();

  std::shared_ptr<DeviceCore> core_;
  std::mutex mutex_;  // the pipeline state, the draws that read it and the recorded frames
  PipelineState state_;
  // state_ as the last recorded draw saw it, shared by the draws that follow until a binding changes.
  std::shared_ptr<const PipelineState> frozen_;
  std::vector<FrameCommand> frame_;  // since the last Present
  std::size_t rasterised_ = 0;       // commands of frame_ drawn already (by a read-back)
  std::vector<FrameCommand> shown_;  // the frame on screen, its textures' contents dropped
  std::mutex recordMutex_;  // a leaf lock: nothing else is taken while it is held
  std::vector<RecordedCall> recorded_;
  std::set<std::string> reported_;
};

}  // namespace platform::d3d11
