// A frame as the immediate context records it for the OpenGL back ends: its clears and draws, each with the
// pipeline it ran with and the contents of every buffer and texture it could read. Present rasterises a frame only
// when it differs from the one on screen; comparing two frames costs a walk over their commands, never pixels.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/d3d11/objects.h"

namespace platform::d3d11 {

struct ResourceRead {
  const ResourceCore* resource = nullptr;  // kept alive by the command's pipeline
  Contents contents;
};

struct FrameCommand {
  enum class Kind { Clear, Draw };
  Kind kind = Kind::Draw;
  // Clear
  Ref<RenderTargetView> target;
  std::array<float, 4> color{};
  // Draw
  std::shared_ptr<const PipelineState> state;
  DrawCall call;
  std::vector<ResourceRead> reads;  // in slot order, so that two draws of the same bindings list them alike

  // What the draw read of the resource; null when it is not bound.
  const Contents* ContentsOf(const ResourceCore& resource) const;
};

// Whether the two states bind the same objects with the same settings.
bool SamePipeline(const PipelineState& a, const PipelineState& b);

// Every buffer and texture the pipeline binds, with its contents now.
std::vector<ResourceRead> ReadsOf(const PipelineState& state);

// Whether the two frames give the same picture from any starting image: the same commands with the same
// parameters, objects and contents, beginning with a clear of the target. Buffers whose version moved on count as
// the same when their bytes are; textures compare by version.
bool SameFrame(const std::vector<FrameCommand>& a, const std::vector<FrameCommand>& b);

// Once a frame is rasterised its textures' contents are no longer needed (their versions are kept for comparing).
// Buffers keep theirs: they are small, and a buffer rewritten with the same bytes must compare equal.
void DropTextureContents(std::vector<FrameCommand>& frame);

}  // namespace platform::d3d11
