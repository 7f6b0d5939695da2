// BC1, BC2 and BC3 (S3TC) blocks decoded on the processor, for OpenGL without S3TC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d11/formats.h"

namespace platform::d3d11 {

// width x height RGBA bytes from the surface's blocks (4 x 4 pixels each, rows of ceil(width / 4) blocks). The
// input holds exactly ceil(width / 4) * ceil(height / 4) blocks.
std::vector<std::uint8_t> DecodeBlocks(BlockDecode kind, const std::uint8_t* blocks, std::uint32_t width,
                                       std::uint32_t height);

}  // namespace platform::d3d11
