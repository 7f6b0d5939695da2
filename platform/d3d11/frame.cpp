/*
 * Compares recorded frames and their parts so that Present can tell whether a new frame would
 * redraw the picture already shown. ReadsOf snapshots what a pipeline binds into each draw.
 * SameFrame walks two command lists in step through SameCommand, which checks draw parameters,
 * SamePipeline and SameRead for every snapshot. A frame counts as reusable only if SelfContained
 * finds it opening with a clear and drawing to nothing but that target. DropTextureContents is
 * meant for frames already rasterised: after it, texture reads compare by version alone.
 */
#include "platform/d3d11/frame.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d11 {
namespace {

// Compares by object identity, not by object contents; the element count is taken from a.
template <class T>
bool SameRefs(const T& a, const T& b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) { return x.Get() == y.Get(); });
}

bool SameViewport(const D3D11_VIEWPORT& a, const D3D11_VIEWPORT& b) {
  return a.TopLeftX == b.TopLeftX && a.TopLeftY == b.TopLeftY && a.Width == b.Width && a.Height == b.Height &&
         a.MinDepth == b.MinDepth && a.MaxDepth == b.MaxDepth;
}

bool SameRect(const D3D11_RECT& a, const D3D11_RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameCall(const DrawCall& a, const DrawCall& b) {
  return a.kind == b.kind && a.count == b.count && a.instanceCount == b.instanceCount && a.start == b.start &&
         a.baseVertex == b.baseVertex && a.startInstance == b.startInstance;
}

// Reads must name the same resource. Equal versions settle it at once. For example, a buffer
// rewritten from version 3 to 4 with identical bytes still counts as the same. A texture whose
// version moved on never does.
bool SameRead(const ResourceRead& a, const ResourceRead& b) {
  if (a.resource != b.resource) return false;
  if (a.contents.version == b.contents.version) return true;
  // Texture bytes may have been dropped by DropTextureContents, and missing bytes cannot prove
  // equality.
  if (a.resource->dimension != D3D11_RESOURCE_DIMENSION_BUFFER || !a.contents.bytes || !b.contents.bytes) {
    return false;
  }
  // When both snapshots share one byte store, the pointer test skips the byte-by-byte comparison.
  return a.contents.bytes == b.contents.bytes || *a.contents.bytes == *b.contents.bytes;
}

// The four-iterator std::equal also requires the same number of reads, so a draw that binds one
// more resource differs.
bool SameCommand(const FrameCommand& a, const FrameCommand& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == FrameCommand::Kind::Clear) return a.target.Get() == b.target.Get() && a.color == b.color;
  return SameCall(a.call, b.call) && SamePipeline(*a.state, *b.state) &&
         std::equal(a.reads.begin(), a.reads.end(), b.reads.begin(), b.reads.end(), SameRead);
}

// A frame whose picture depends on its own commands only: it clears its one target first.
bool SelfContained(const std::vector<FrameCommand>& frame) {
  // The match is by resource core, not by view object, so two different views of one texture both
  // count as the target.
  if (frame.empty() || frame.front().kind != FrameCommand::Kind::Clear || !frame.front().target) return false;
  const ResourceCore* target = frame.front().target->core;
  return std::all_of(frame.begin(), frame.end(), [&](const FrameCommand& command) {
    if (command.kind == FrameCommand::Kind::Clear) return command.target && command.target->core == target;
    // A draw with no render target fails the test, because it could depend on nothing this frame
    // drew.
    return command.state->renderTarget && command.state->renderTarget->core == target;
  });
}

// The snapshot is taken at record time, so a later write to the resource does not change what this
// draw read.
void AddRead(std::vector<ResourceRead>& reads, const ResourceCore* resource) {
  reads.push_back({resource, resource->Snapshot()});
}

}  // namespace

// Draws that share one recorded state object compare equal without walking its fields.
bool SamePipeline(const PipelineState& a, const PipelineState& b) {
  if (&a == &b) return true;
  if (a.vertexShader.Get() != b.vertexShader.Get() || a.pixelShader.Get() != b.pixelShader.Get() ||
      a.geometryShader.Get() != b.geometryShader.Get() || a.inputLayout.Get() != b.inputLayout.Get() ||
      a.topology != b.topology || a.indexBuffer.Get() != b.indexBuffer.Get() || a.indexFormat != b.indexFormat ||
      a.indexOffset != b.indexOffset || a.blendState.Get() != b.blendState.Get() || a.blendFactor != b.blendFactor ||
      a.sampleMask != b.sampleMask || a.depthStencilState.Get() != b.depthStencilState.Get() ||
      a.stencilRef != b.stencilRef || a.rasterizerState.Get() != b.rasterizerState.Get() ||
      a.renderTarget.Get() != b.renderTarget.Get()) {
    return false;
  }
  for (std::size_t i = 0; i < a.vertexBuffers.size(); ++i) {
    const VertexBufferBinding &x = a.vertexBuffers[i], &y = b.vertexBuffers[i];
    if (x.buffer.Get() != y.buffer.Get() || x.stride != y.stride || x.offset != y.offset) return false;
  }
  for (int stage = 0; stage < kStages; ++stage) {
    if (!SameRefs(a.constantBuffers[stage], b.constantBuffers[stage]) ||
        !SameRefs(a.resources[stage], b.resources[stage]) || !SameRefs(a.samplers[stage], b.samplers[stage])) {
      return false;
    }
  }
  // Counts are compared too, so binding an extra viewport or scissor rectangle makes the states
  // differ.
  return std::equal(a.viewports.begin(), a.viewports.end(), b.viewports.begin(), b.viewports.end(), SameViewport) &&
         std::equal(a.scissorRects.begin(), a.scissorRects.end(), b.scissorRects.begin(), b.scissorRects.end(),
                    SameRect);
}

// A linear search that returns the first read of that resource.
const Contents* FrameCommand::ContentsOf(const ResourceCore& resource) const {
  for (const ResourceRead& read : reads) {
    if (read.resource == &resource) return &read.contents;
  }
  return nullptr;
}

// The order is fixed: vertex buffers, then the index buffer, then, per stage, constant buffers
// before shader resource views. SameCommand compares reads pairwise, so it relies on this order.
// Empty slots add nothing.
std::vector<ResourceRead> ReadsOf(const PipelineState& state) {
  std::vector<ResourceRead> reads;
  for (const VertexBufferBinding& binding : state.vertexBuffers) {
    if (binding.buffer) AddRead(reads, &binding.buffer->core);
  }
  if (state.indexBuffer) AddRead(reads, &state.indexBuffer->core);
  for (int stage = 0; stage < kStages; ++stage) {
    for (const Ref<Buffer>& buffer : state.constantBuffers[stage]) {
      if (buffer) AddRead(reads, &buffer->core);
    }
    for (const Ref<ShaderResourceView>& view : state.resources[stage]) {
      if (view) AddRead(reads, view->core);
    }
  }
  return reads;
}

// Only a needs the self-contained check: b must equal a command for command, so b opens with the
// same clear.
bool SameFrame(const std::vector<FrameCommand>& a, const std::vector<FrameCommand>& b) {
  return SelfContained(a) && std::equal(a.begin(), a.end(), b.begin(), b.end(), SameCommand);
}

// Buffer bytes and all versions stay, so later comparisons still work through SameRead.
void DropTextureContents(std::vector<FrameCommand>& frame) {
  for (FrameCommand& command : frame) {
    for (ResourceRead& read : command.reads) {
      if (read.resource->dimension != D3D11_RESOURCE_DIMENSION_BUFFER) read.contents.bytes.reset();
    }
  }
}

}  // namespace platform::d3d11
