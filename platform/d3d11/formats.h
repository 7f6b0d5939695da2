// What the layer knows of each DXGI format: its memory layout, and how OpenGL stores and samples it.
#pragma once

#include <cstdint>

#include "platform/d3d11.h"

namespace platform::d3d11 {

enum class Swizzle : std::uint8_t {
  None,
  AlphaFromRed,  // A8: the byte is alpha, colour 0
  OpaqueAlpha,   // B8G8R8X8: the fourth byte is ignored, alpha 1
};

enum class BlockDecode : std::uint8_t { None, BC1, BC2, BC3 };

enum class NeededExtension : std::uint8_t { None, S3tc, Bptc };

struct TextureFormat {
  bool supported = false;   // a format the layer can make textures of
  bool compressed = false;  // 4 x 4 blocks
  std::uint8_t bytes = 0;   // per pixel, or per block when compressed
  std::uint32_t glInternal = 0;
  std::uint32_t glFormat = 0;  // 0 for compressed formats
  std::uint32_t glType = 0;
  Swizzle swizzle = Swizzle::None;
  BlockDecode cpuDecode = BlockDecode::None;  // what to do when the extension is missing
  NeededExtension extension = NeededExtension::None;
  std::uint32_t glDecodedInternal = 0;  // internal format of the processor-decoded texture (RGBA8 or sRGB)
};

const TextureFormat& TextureFormatOf(DXGI_FORMAT format);

enum class AttributeType : std::uint8_t { Float, Int, Uint };

struct VertexFormat {
  bool supported = false;
  std::uint8_t bytes = 0;
  std::int32_t components = 0;  // GL size; GL_BGRA for B8G8R8A8_UNORM
  std::uint32_t glType = 0;
  bool normalized = false;
  AttributeType type = AttributeType::Float;  // what the shader reads
};

const VertexFormat& VertexFormatOf(DXGI_FORMAT format);

// Bytes of one row of blocks (compressed) or pixels, and the number of such rows, of a surface.
struct SurfaceSize {
  std::uint64_t rowBytes = 0;
  std::uint32_t rows = 0;
};
SurfaceSize SurfaceSizeOf(const TextureFormat& format, std::uint32_t width, std::uint32_t height);

}  // namespace platform::d3d11
