/*
 * Implements the immediate context: each setter changes state_ under mutex_, drops frozen_ and,
 * when the device is recording, appends a RecordedCall for the test seam. Draws go through DoDraw.
 * CheckDraw validates the bindings and the bytes the draw will read. Then a recording device keeps
 * a DrawRecord snapshot, while an OpenGL device queues a FrameCommand in frame_ that points at a
 * shared, frozen copy of the pipeline state. PresentFrame and FlushFrame hand frame_ to the
 * GlRenderer through Rasterise, and rasterised_ tracks how far that has got. Resource calls
 * delegate to the resource helpers and report failures through Refuse, which takes recordMutex_
 * and is also called with mutex_ held.
 */
#include "platform/d3d11/context.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d11/gl_renderer.h"
#include "platform/d3d11/resources.h"

namespace platform::d3d11 {
namespace {

// Cap on the commands queued in frame_; DoDraw rasterises and empties frame_ when it reaches 65536
// so memory stays bounded without a Present.
constexpr std::size_t kMaxRecordedCommands = 1 << 16;

// The object's address, which is all a DrawRecord keeps to tell bound objects apart.
template <class T>
const void* Identity(const Ref<T>& ref) {
  return static_cast<const void*>(ref.Get());
}

// Copies the resource's current bytes from byte `from` to the end. For example, 16 bytes with from
// 4 gives 12 bytes, and from 16 or more gives an empty vector.
std::vector<std::uint8_t> ContentsFrom(const ResourceCore& core, std::size_t from = 0) {
  // The local shared_ptr keeps the snapshot's bytes alive for the whole copy.
  const std::shared_ptr<const Bytes> bytes = core.Snapshot().bytes;
  if (from >= bytes->size()) return {};
  return std::vector<std::uint8_t>(bytes->begin() + static_cast<std::ptrdiff_t>(from), bytes->end());
}

}  // namespace

ImmediateContext::ImmediateContext(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}

// Deduplicates on the text "what: why", so "draw: no viewport" is logged the first time and
// ignored afterwards.
void ImmediateContext::Refuse(const std::string& what, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // A false second member means this exact reason was logged before.
    if (!reported_.insert(what + ": " + why).second) return;
  }
  // Logged after recordMutex_ is released, so that lock stays a leaf even though callers may hold
  // mutex_.
  LayerLog(what + " refused: " + why);
}

// Calls are dropped unless the device records, and this is checked before taking the lock.
void ImmediateContext::Record(RecordedCall call) {
  if (!core_->recording()) return;
  std::lock_guard<std::mutex> lock(recordMutex_);
  recorded_.push_back(std::move(call));
}

#ifdef VORNAK_TEST_SEAMS
// The swap hands back every call in order and leaves recorded_ empty for the next batch.
std::vector<RecordedCall> ImmediateContext::TakeRecorded() {
  std::lock_guard<std::mutex> lock(recordMutex_);
  std::vector<RecordedCall> taken;
  taken.swap(recorded_);
  return taken;
}
#endif

void ImmediateContext::RecordPresent(UINT syncInterval, UINT flags) {
  RecordedCall call{Call::Present};
  call.arguments = {syncInterval, flags};
  Record(std::move(call));
}

// ---- Resources ----------------------------------------------------------------------------------------------------

void ImmediateContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  // A null view or colour does nothing and is not recorded.
  if (!view || !color) return;
  auto* target = static_cast<RenderTargetView*>(view);
  // A recording device only records the clear; nothing reaches frame_ or the renderer.
  if (core_->recording()) {
    RecordedCall call{Call::ClearRenderTargetView};
    call.objects = {view};
    std::copy(color, color + 4, call.values.begin());
    Record(std::move(call));
    return;
  }
  // Otherwise the clear is queued in draw order and performed when the frame is flushed or
  // presented.
  FrameCommand command;
  command.kind = FrameCommand::Kind::Clear;
  command.target = target;
  std::copy(color, color + 4, command.color.begin());
  std::lock_guard<std::mutex> lock(mutex_);
  frame_.push_back(std::move(command));
}

// The flags, depth and stencil values are ignored; only the view is recorded.
void ImmediateContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT, FLOAT, UINT8) {
  // No depth-stencil views are made, so there is nothing to clear.
  RecordedCall call{Call::ClearDepthStencilView};
  call.objects = {view};
  Record(std::move(call));
}

// MapResource does the work and fills `why`. A failure is logged once, yet the call is still
// recorded and its HRESULT returned unchanged.
HRESULT ImmediateContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                              D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!resource) return E_INVALIDARG;
  std::string why;
  const HRESULT result = MapResource(*CoreOf(resource), subresource, mapType, mapFlags, mapped, why);
  if (FAILED(result)) Refuse("Map", why);
  RecordedCall call{Call::Map, subresource};
  call.objects = {resource};
  call.arguments = {static_cast<UINT>(mapType), mapFlags};
  Record(std::move(call));
  return result;
}

// Same pattern as Map: a null resource returns silently, and a failure is refused but still
// recorded.
void ImmediateContext::Unmap(ID3D11Resource* resource, UINT subresource) {
  if (!resource) return;
  std::string why;
  if (!UnmapResource(*CoreOf(resource), subresource, why)) Refuse("Unmap", why);
  RecordedCall call{Call::Unmap, subresource};
  call.objects = {resource};
  Record(std::move(call));
}

// Whole-resource copy through CopyWholeResource; a failure is logged and the call is recorded
// either way.
void ImmediateContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  if (!destination || !source) return;
  std::string why;
  if (!CopyWholeResource(*CoreOf(destination), *CoreOf(source), why)) Refuse("CopyResource", why);
  RecordedCall call{Call::CopyResource};
  call.objects = {destination, source};
  Record(std::move(call));
}

// Region copy through CopyResourceRegion; the recorded arguments omit the box.
void ImmediateContext::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                                             UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                             const D3D11_BOX* sourceBox) {
  if (!destination || !source) return;
  std::string why;
  if (!CopyResourceRegion(*CoreOf(destination), destinationSubresource, x, y, z, *CoreOf(source), sourceSubresource,
                          sourceBox, why)) {
    Refuse("CopySubresourceRegion", why);
  }
  RecordedCall call{Call::CopySubresourceRegion, destinationSubresource};
  call.objects = {destination, source};
  call.arguments = {x, y, z, sourceSubresource};
  Record(std::move(call));
}

// The data and box pass to UpdateResource; only the pitches are recorded.
void ImmediateContext::UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                         const void* data, UINT rowPitch, UINT depthPitch) {
  if (!resource) return;
  std::string why;
  if (!UpdateResource(*CoreOf(resource), subresource, box, data, rowPitch, depthPitch, why)) {
    Refuse("UpdateSubresource", why);
  }
  RecordedCall call{Call::UpdateSubresource, subresource};
  call.objects = {resource};
  call.arguments = {rowPitch, depthPitch};
  Record(std::move(call));
}

// ---- Frames -------------------------------------------------------------------------------------------------------

void ImmediateContext::Rasterise() {
  // Starts at rasterised_, so commands already drawn by FlushFrame are not drawn twice at Present.
  // Callers hold mutex_. A failing command is refused and the loop goes on with the next one.
  GlRenderer* renderer = core_->renderer();
  for (; rasterised_ < frame_.size(); ++rasterised_) {
    const FrameCommand& command = frame_[rasterised_];
    std::string why;
    if (command.kind == FrameCommand::Kind::Clear) {
      if (!renderer->Clear(*command.target->core, command.color.data(), why)) Refuse("ClearRenderTargetView", why);
    } else if (!renderer->Draw(command, why)) {
      Refuse("draw", why);
    }
  }
}

// A recording device never queues into frame_, so there is nothing to rasterise.
void ImmediateContext::FlushFrame() {
  if (core_->recording()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Rasterise();
}

// The frame counts as unchanged only when no read-back drew part of it and SameFrame finds it
// equal to shown_. An idle interface that repeats the same draws is then presented without
// rasterising, with false passed for the changed flag.
bool ImmediateContext::PresentFrame(const ResourceCore& buffer, UINT syncInterval, std::string& why) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool unchanged = rasterised_ == 0 && SameFrame(frame_, shown_);
  if (!unchanged) Rasterise();
  const bool shown = core_->renderer()->Present(buffer, syncInterval, !unchanged, why);
  // A failed Present leaves the buffer unknown, so clearing shown_ stops the next frame from
  // matching it.
  if (!shown) {
    shown_.clear();  // what the buffer holds is unknown
  } else if (!unchanged) {
    // The new frame becomes shown_ with its textures' contents dropped; after the swap, frame_
    // holds the old shown frame and is emptied just below.
    DropTextureContents(frame_);
    shown_.swap(frame_);
  }
  // Each Present starts an empty frame whether or not it succeeded.
  frame_.clear();
  rasterised_ = 0;
  return shown;
}

// ---- Draws --------------------------------------------------------------------------------------------------------

bool ImmediateContext::CheckDraw(const DrawCall& draw, DrawRecord* record, std::string& refusal) {
  // The checks run in this order and the first failure sets refusal; `return refusal = ..., false`
  // assigns the text and returns false.
  const PipelineState& s = state_;
  if (!s.vertexShader || !s.pixelShader) return refusal = "no vertex or pixel shader", false;
  if (!s.renderTarget) return refusal = "no render target", false;
  if (s.viewports.empty()) return refusal = "no viewport", false;
  // Only the range from POINTLIST to TRIANGLESTRIP is accepted, so UNDEFINED, adjacency and
  // patch-list topologies are refused.
  if (s.topology < D3D11_PRIMITIVE_TOPOLOGY_POINTLIST || s.topology > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP) {
    return refusal = "no primitive topology", false;
  }
  const bool indexed = draw.kind == DrawKind::DrawIndexed || draw.kind == DrawKind::DrawIndexedInstanced;

  // The vertices the draw reaches, from the index buffer when there is one.
  std::int64_t firstVertex = draw.start, lastVertex = static_cast<std::int64_t>(draw.start) + draw.count - 1;
  // Filled only when a record is wanted; it lists the vertex each index reaches.
  std::vector<std::uint32_t> vertices;
  if (indexed) {
    if (!s.indexBuffer) return refusal = "no index buffer", false;
    if (s.indexFormat != DXGI_FORMAT_R16_UINT && s.indexFormat != DXGI_FORMAT_R32_UINT) {
      return refusal = "the index format is neither R16_UINT nor R32_UINT", false;
    }
    // Index width in bytes: 2 for R16_UINT, 4 for R32_UINT.
    const std::uint64_t size = s.indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
    const ResourceCore& ib = s.indexBuffer->core;
    // Byte range of the indices. With R16, offset 8, start 3 and count 6, begin is 14 and end is
    // 26, so the buffer needs a width of at least 26.
    const std::uint64_t begin = s.indexOffset + size * draw.start, end = begin + size * draw.count;
    // An offset that is not a multiple of the index size is refused along with an overrun.
    if (end > ib.width || (s.indexOffset % size)) return refusal = "indices beyond the index buffer", false;
    const std::shared_ptr<const Bytes> indices = ib.Snapshot().bytes;
    // Start from the extremes so min and max settle on the indices actually read.
    firstVertex = INT64_MAX;
    lastVertex = INT64_MIN;
    for (std::uint64_t at = begin; at < end; at += size) {
      std::uint32_t index = 0;
      if (size == 2) {
        std::uint16_t small = 0;
        // memcpy reads indices at any byte position in native byte order.
        std::memcpy(&small, &(*indices)[at], 2);
        index = small;
      } else {
        std::memcpy(&index, &(*indices)[at], 4);
      }
      // Added in 64 bits so a negative base vertex cannot wrap. Index 2 with base -5 gives -3,
      // which is refused below.
      const std::int64_t vertex = static_cast<std::int64_t>(index) + draw.baseVertex;
      firstVertex = std::min(firstVertex, vertex);
      lastVertex = std::max(lastVertex, vertex);
      if (record) vertices.push_back(static_cast<std::uint32_t>(vertex));
    }
    if (firstVertex < 0) return refusal = "base vertex and index below vertex 0", false;
  } else if (record) {
    // A non-indexed draw reaches vertices start through start + count - 1.
    for (UINT i = 0; i < draw.count; ++i) vertices.push_back(draw.start + i);
  }
  if (record) record->vertices = std::move(vertices);

  // With no input layout bound, any shader input makes the draw fail.
  const InputLayout* layout = s.inputLayout.Get();
  // Every vertex shader input needs a layout element with the same semantic, index and type, bound
  // to a vertex buffer large enough.
  for (const ShaderInput& input : s.vertexShader->source.inputs) {
    const LayoutElement* element = layout ? layout->Find(input.semantic, input.index) : nullptr;
    if (!element) return refusal = "the input layout lacks " + input.semantic + std::to_string(input.index), false;
    if (element->vertexFormat->type != input.type) {
      return refusal = "the input layout feeds " + input.glslName + " with another type", false;
    }
    const VertexBufferBinding& binding = s.vertexBuffers[element->slot];
    if (!binding.buffer) return refusal = "no vertex buffer in slot " + std::to_string(element->slot), false;
    // The last element read: the last vertex, or the last instance for per-instance data.
    std::int64_t last = lastVertex;
    // Per-instance data advances once every stepRate instances, and a step rate of 0 reads element
    // 0 only. With startInstance 2, count 5 and step rate 2, the last instance is 6 and the last
    // element 3.
    if (element->perInstance) {
      const std::int64_t lastInstance = static_cast<std::int64_t>(draw.startInstance) + draw.instanceCount - 1;
      last = element->stepRate ? lastInstance / element->stepRate : 0;
    }
    // One past the last byte read. With a binding offset of 0, an element offset of 12, last 9,
    // stride 32 and an 8-byte format, it is 12 + 288 + 8 = 308, which must not exceed the width.
    const std::uint64_t end = static_cast<std::uint64_t>(binding.offset) + element->offset +
                              static_cast<std::uint64_t>(last) * binding.stride + element->vertexFormat->bytes;
    if (end > binding.buffer->core.width) {
      return refusal = "vertex data beyond the vertex buffer in slot " + std::to_string(element->slot), false;
    }
  }
  return true;
}

// Snapshots the state into the record: object identities, shader names, and copies of constant
// buffer 0 for VS and PS and of vertex buffer 0 from its binding offset. Only slots 0 to 3 are
// captured.
void ImmediateContext::FillRecord(DrawRecord& r) {
  const PipelineState& s = state_;
  r.vertexShader = Identity(s.vertexShader);
  if (s.vertexShader) r.vertexShaderName = s.vertexShader->source.name;
  r.pixelShader = Identity(s.pixelShader);
  if (s.pixelShader) r.pixelShaderName = s.pixelShader->source.name;
  r.geometryShader = Identity(s.geometryShader);
  r.inputLayout = Identity(s.inputLayout);
  r.topology = s.topology;
  r.blendState = Identity(s.blendState);
  r.blendFactor = s.blendFactor;
  r.sampleMask = s.sampleMask;
  r.depthStencilState = Identity(s.depthStencilState);
  r.stencilRef = s.stencilRef;
  r.rasterizerState = Identity(s.rasterizerState);
  r.viewports = s.viewports;
  r.scissorRects = s.scissorRects;
  r.renderTarget = Identity(s.renderTarget);
  for (std::size_t i = 0; i < 4; ++i) {
    r.vsConstantBuffers[i] = Identity(s.constantBuffers[kVS][i]);
    r.psConstantBuffers[i] = Identity(s.constantBuffers[kPS][i]);
    r.psResources[i] = Identity(s.resources[kPS][i]);
    r.psSamplers[i] = Identity(s.samplers[kPS][i]);
  }
  if (s.constantBuffers[kVS][0]) r.vsConstants0 = ContentsFrom(s.constantBuffers[kVS][0]->core);
  if (s.constantBuffers[kPS][0]) r.psConstants0 = ContentsFrom(s.constantBuffers[kPS][0]->core);
  if (s.vertexBuffers[0].buffer) {
    r.vertexBuffer0 = ContentsFrom(s.vertexBuffers[0].buffer->core, s.vertexBuffers[0].offset);
    r.vertexStride0 = s.vertexBuffers[0].stride;
  }
}

// Runs entirely under mutex_, so no setter can change state_ between the check and the queued
// command.
void ImmediateContext::DoDraw(Call kind, const DrawCall& draw, std::vector<UINT> arguments) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool recording = core_->recording();
  std::shared_ptr<DrawRecord> record = recording ? std::make_shared<DrawRecord>() : nullptr;
  std::string refusal;
  bool drawn = false;
  // An empty draw is neither refused nor drawn, but it is still recorded with drawn false.
  if (draw.count == 0 || draw.instanceCount == 0) {
    // Nothing to draw, as in Direct3D.
  } else if (!CheckDraw(draw, record.get(), refusal)) {
    Refuse("draw", refusal);
  } else if (recording) {
    drawn = true;
  } else {
    // frozen_ is shared by consecutive draws until a setter resets it, so repeated draws with one
    // state share one copy.
    if (!frozen_) {
      // An idle interface draws the same frame again and again: the shown frame's state at this place is reused
      // when equal, which spares a copy now and makes comparing the frames at Present a pointer test.
      const std::size_t at = frame_.size();
      // Compares with the draw at the same position in the shown frame; reusing its pointer lets
      // SameFrame match states by address.
      if (at < shown_.size() && shown_[at].kind == FrameCommand::Kind::Draw &&
          SamePipeline(*shown_[at].state, state_)) {
        frozen_ = shown_[at].state;
      } else {
        frozen_ = std::make_shared<const PipelineState>(state_);
      }
    }
    FrameCommand command;
    command.state = frozen_;
    command.call = draw;
    command.reads = ReadsOf(state_);
    frame_.push_back(std::move(command));
    // A program that never presents still draws, and its record stays bounded.
    if (frame_.size() >= kMaxRecordedCommands) {
      Rasterise();
      frame_.clear();
      rasterised_ = 0;
    }
  }
  // Refused draws are recorded too, with drawn false.
  if (record) {
    record->drawn = drawn;
    FillRecord(*record);
    RecordedCall call{kind};
    call.arguments = std::move(arguments);
    call.draw = std::move(record);
    Record(std::move(call));
  }
}

// Non-instanced draws use an instance count of 1, with base vertex and start instance 0.
void ImmediateContext::Draw(UINT vertexCount, UINT startVertex) {
  DoDraw(Call::Draw, {DrawKind::Draw, vertexCount, 1, startVertex, 0, 0}, {vertexCount, startVertex});
}

void ImmediateContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  // The base vertex is recorded as UINT, so -1 shows up as 4294967295.
  DoDraw(Call::DrawIndexed, {DrawKind::DrawIndexed, indexCount, 1, startIndex, baseVertex, 0},
         {indexCount, startIndex, static_cast<UINT>(baseVertex)});
}

void ImmediateContext::DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                            INT baseVertex, UINT startInstance) {
  DoDraw(Call::DrawIndexedInstanced,
         {DrawKind::DrawIndexedInstanced, indexCountPerInstance, instanceCount, startIndex, baseVertex, startInstance},
         {indexCountPerInstance, instanceCount, startIndex, static_cast<UINT>(baseVertex), startInstance});
}

void ImmediateContext::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                     UINT startInstance) {
  DoDraw(Call::DrawInstanced,
         {DrawKind::DrawInstanced, vertexCountPerInstance, instanceCount, startVertex, 0, startInstance},
         {vertexCountPerInstance, instanceCount, startVertex, startInstance});
}

// ---- State --------------------------------------------------------------------------------------------------------

template <class Impl, class Interface, std::size_t N>
void ImmediateContext::SetSlots(Call call, std::array<Ref<Impl>, N>& slots, UINT startSlot, UINT count,
                                Interface* const* objects) {
  // A null objects array unbinds every slot in range. Slots at or beyond N are skipped and refused
  // only when a non-null object was offered, yet every object is recorded.
  RecordedCall recorded{call, startSlot};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    for (UINT i = 0; i < count; ++i) {
      Interface* object = objects ? objects[i] : nullptr;
      recorded.objects.push_back(object);
      const std::uint64_t slot = static_cast<std::uint64_t>(startSlot) + i;
      if (slot >= N) {
        if (object) Refuse("binding", "slot " + std::to_string(slot) + " is beyond the slots the layer offers");
        continue;
      }
      // The interface pointer is treated as this layer's own class.
      slots[slot] = static_cast<Impl*>(object);
    }
  }
  Record(std::move(recorded));
}

// Class instances and their count are ignored.
void ImmediateContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.vertexShader = static_cast<VertexShader*>(shader);
  }
  RecordedCall call{Call::VSSetShader};
  call.objects = {shader};
  Record(std::move(call));
}

void ImmediateContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.pixelShader = static_cast<PixelShader*>(shader);
  }
  RecordedCall call{Call::PSSetShader};
  call.objects = {shader};
  Record(std::move(call));
}

void ImmediateContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.geometryShader = static_cast<GeometryShader*>(shader);
  }
  RecordedCall call{Call::GSSetShader};
  call.objects = {shader};
  Record(std::move(call));
}

void ImmediateContext::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  SetSlots(Call::VSSetConstantBuffers, state_.constantBuffers[kVS], startSlot, count, buffers);
}
void ImmediateContext::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  SetSlots(Call::PSSetConstantBuffers, state_.constantBuffers[kPS], startSlot, count, buffers);
}
void ImmediateContext::GSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  SetSlots(Call::GSSetConstantBuffers, state_.constantBuffers[kGS], startSlot, count, buffers);
}
void ImmediateContext::VSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  SetSlots(Call::VSSetShaderResources, state_.resources[kVS], startSlot, count, views);
}
void ImmediateContext::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  SetSlots(Call::PSSetShaderResources, state_.resources[kPS], startSlot, count, views);
}
void ImmediateContext::GSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  SetSlots(Call::GSSetShaderResources, state_.resources[kGS], startSlot, count, views);
}
void ImmediateContext::VSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  SetSlots(Call::VSSetSamplers, state_.samplers[kVS], startSlot, count, samplers);
}
void ImmediateContext::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  SetSlots(Call::PSSetSamplers, state_.samplers[kPS], startSlot, count, samplers);
}
void ImmediateContext::GSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  SetSlots(Call::GSSetSamplers, state_.samplers[kGS], startSlot, count, samplers);
}

void ImmediateContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.indexBuffer = static_cast<Buffer*>(buffer);
    state_.indexFormat = format;
    state_.indexOffset = offset;
  }
  RecordedCall call{Call::IASetIndexBuffer};
  call.objects = {buffer};
  call.arguments = {static_cast<UINT>(format), offset};
  Record(std::move(call));
}

void ImmediateContext::IASetInputLayout(ID3D11InputLayout* layout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.inputLayout = static_cast<InputLayout*>(layout);
  }
  RecordedCall call{Call::IASetInputLayout};
  call.objects = {layout};
  Record(std::move(call));
}

void ImmediateContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.topology = topology;
  }
  RecordedCall call{Call::IASetPrimitiveTopology};
  call.arguments = {static_cast<UINT>(topology)};
  Record(std::move(call));
}

void ImmediateContext::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                          const UINT* strides, const UINT* offsets) {
  RecordedCall call{Call::IASetVertexBuffers, startSlot};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    for (UINT i = 0; i < count; ++i) {
      ID3D11Buffer* buffer = buffers ? buffers[i] : nullptr;
      // Null stride or offset arrays count as 0 for every slot.
      const UINT stride = strides ? strides[i] : 0, offset = offsets ? offsets[i] : 0;
      call.objects.push_back(buffer);
      call.arguments.push_back(stride);
      call.arguments.push_back(offset);
      const std::uint64_t slot = static_cast<std::uint64_t>(startSlot) + i;
      if (slot >= kVertexBufferSlots) {
        if (buffer) Refuse("binding", "vertex buffer slot " + std::to_string(slot) + " is beyond the slots offered");
        continue;
      }
      // The binding keeps the buffer, stride and offset that CheckDraw later reads.
      state_.vertexBuffers[slot] = {static_cast<Buffer*>(buffer), stride, offset};
    }
  }
  Record(std::move(call));
}

void ImmediateContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) {
  RecordedCall call{Call::OMSetBlendState};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.blendState = static_cast<BlendState*>(state);
    // A null blend factor means {1, 1, 1, 1}, as in Direct3D, and the stored factor is what gets
    // recorded.
    state_.blendFactor = {1.0f, 1.0f, 1.0f, 1.0f};
    if (blendFactor) std::copy(blendFactor, blendFactor + 4, state_.blendFactor.begin());
    state_.sampleMask = sampleMask;
    call.values = state_.blendFactor;
  }
  call.objects = {state};
  call.arguments = {sampleMask};
  Record(std::move(call));
}

void ImmediateContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.depthStencilState = static_cast<DepthStencilState*>(state);
    state_.stencilRef = stencilRef;
  }
  RecordedCall call{Call::OMSetDepthStencilState};
  call.objects = {state};
  call.arguments = {stencilRef};
  Record(std::move(call));
}

void ImmediateContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                          ID3D11DepthStencilView* depthStencil) {
  RecordedCall call{Call::OMSetRenderTargets};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    // Only views[0] becomes the render target; later non-null views are refused because the layer
    // draws into target 0 only.
    state_.renderTarget = count > 0 && views ? static_cast<RenderTargetView*>(views[0]) : nullptr;
    for (UINT i = 0; i < count && views; ++i) {
      call.objects.push_back(views[i]);
      if (i > 0 && views[i]) Refuse("OMSetRenderTargets", "the layer draws into render target 0 only");
    }
  }
  // The depth-stencil view is recorded but not kept in state_.
  call.objects.push_back(depthStencil);
  Record(std::move(call));
}

void ImmediateContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
  RecordedCall call{Call::RSSetScissorRects};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    // Null rects clear the list; otherwise the count is capped at the per-pipeline limit.
    count = rects ? std::min(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE) : 0;
    state_.scissorRects.assign(rects, rects + count);
    call.rects = state_.scissorRects;
  }
  Record(std::move(call));
}

void ImmediateContext::RSSetState(ID3D11RasterizerState* state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    state_.rasterizerState = static_cast<RasterizerState*>(state);
  }
  RecordedCall call{Call::RSSetState};
  call.objects = {state};
  Record(std::move(call));
}

void ImmediateContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  RecordedCall call{Call::RSSetViewports};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frozen_.reset();
    // Same rule as the scissor rectangles: null clears the list, and the count is capped at the
    // per-pipeline limit.
    count = viewports ? std::min(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE) : 0;
    state_.viewports.assign(viewports, viewports + count);
    call.viewports = state_.viewports;
  }
  Record(std::move(call));
}

}  // namespace platform::d3d11
