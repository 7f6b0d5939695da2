/*
 * Builds, once at static initialisation, two lookup tables indexed directly by DXGI_FORMAT value:
 * one telling how a texture of each format is stored and uploaded in OpenGL, the other how a
 * vertex attribute of that format is read. Plain, Block and Vertex each fill one entry. Any entry
 * they do not fill keeps its defaults, so its supported flag stays false. TextureFormatOf and
 * VertexFormatOf index the tables and fall back to an all-default entry for values past their end.
 * SurfaceSizeOf turns a texture entry and a surface size into the row pitch and row count that
 * copies and uploads walk.
 */
#include "platform/d3d11/formats.h"

#include <GL/glcorearb.h>

#include <array>

namespace platform::d3d11 {
namespace {

#ifndef GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
// Defined here only when the GL header lacks the sRGB S3TC tokens, so that the sRGB BC1 to BC3
// entries below still compile.
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT 0x8C4D
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT 0x8C4E
#define GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT 0x8C4F
#endif

// An uncompressed format, uploaded with the given client format and type. It has no extension
// requirement and no processor decode.
TextureFormat Plain(std::uint8_t bytes, GLenum internal, GLenum format, GLenum type, Swizzle swizzle = Swizzle::None) {
  TextureFormat f;
  f.supported = true;
  f.bytes = bytes;
  f.glInternal = internal;
  f.glFormat = format;
  f.glType = type;
  f.swizzle = swizzle;
  return f;
}

// A block-compressed format. glFormat and glType stay 0 because compressed uploads take only the
// internal format. decode and decodedInternal give a fallback for when the needed extension is
// absent; the default None leaves no fallback.
TextureFormat Block(std::uint8_t bytes, GLenum internal, NeededExtension extension,
                    BlockDecode decode = BlockDecode::None, GLenum decodedInternal = 0) {
  TextureFormat f;
  f.supported = true;
  f.compressed = true;
  f.bytes = bytes;
  f.glInternal = internal;
  f.extension = extension;
  f.cpuDecode = decode;
  f.glDecodedInternal = decodedInternal;
  return f;
}

// The size must exceed every DXGI_FORMAT value assigned below, since each assignment indexes the
// array directly.
std::array<TextureFormat, 116> MakeTextureFormats() {
  std::array<TextureFormat, 116> t{};
  t[DXGI_FORMAT_R32G32B32A32_FLOAT] = Plain(16, GL_RGBA32F, GL_RGBA, GL_FLOAT);
  t[DXGI_FORMAT_R32G32B32_FLOAT] = Plain(12, GL_RGB32F, GL_RGB, GL_FLOAT);
  t[DXGI_FORMAT_R16G16B16A16_FLOAT] = Plain(8, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
  t[DXGI_FORMAT_R16G16B16A16_UNORM] = Plain(8, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT);
  t[DXGI_FORMAT_R16G16B16A16_SNORM] = Plain(8, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT);
  t[DXGI_FORMAT_R32G32_FLOAT] = Plain(8, GL_RG32F, GL_RG, GL_FLOAT);
  t[DXGI_FORMAT_R10G10B10A2_UNORM] = Plain(4, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
  t[DXGI_FORMAT_R11G11B10_FLOAT] = Plain(4, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
  t[DXGI_FORMAT_R8G8B8A8_UNORM] = Plain(4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
  t[DXGI_FORMAT_R8G8B8A8_UNORM_SRGB] = Plain(4, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE);
  t[DXGI_FORMAT_R8G8B8A8_SNORM] = Plain(4, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE);
  t[DXGI_FORMAT_R16G16_FLOAT] = Plain(4, GL_RG16F, GL_RG, GL_HALF_FLOAT);
  t[DXGI_FORMAT_R16G16_UNORM] = Plain(4, GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
  t[DXGI_FORMAT_R16G16_SNORM] = Plain(4, GL_RG16_SNORM, GL_RG, GL_SHORT);
  t[DXGI_FORMAT_R32_FLOAT] = Plain(4, GL_R32F, GL_RED, GL_FLOAT);
  t[DXGI_FORMAT_R8G8_UNORM] = Plain(2, GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
  t[DXGI_FORMAT_R8G8_SNORM] = Plain(2, GL_RG8_SNORM, GL_RG, GL_BYTE);
  t[DXGI_FORMAT_R16_FLOAT] = Plain(2, GL_R16F, GL_RED, GL_HALF_FLOAT);
  t[DXGI_FORMAT_R16_UNORM] = Plain(2, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
  t[DXGI_FORMAT_R16_SNORM] = Plain(2, GL_R16_SNORM, GL_RED, GL_SHORT);
  t[DXGI_FORMAT_R8_UNORM] = Plain(1, GL_R8, GL_RED, GL_UNSIGNED_BYTE);
  t[DXGI_FORMAT_R8_SNORM] = Plain(1, GL_R8_SNORM, GL_RED, GL_BYTE);
  // The core profile has no alpha-only internal format, so the byte is stored in red and the
  // swizzle moves it to where it is sampled.
  t[DXGI_FORMAT_A8_UNORM] = Plain(1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, Swizzle::AlphaFromRed);
  t[DXGI_FORMAT_R9G9B9E5_SHAREDEXP] = Plain(4, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
  t[DXGI_FORMAT_B5G6R5_UNORM] = Plain(2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
  t[DXGI_FORMAT_B5G5R5A1_UNORM] = Plain(2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
  t[DXGI_FORMAT_B4G4R4A4_UNORM] = Plain(2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV);
  // The BGRA client format lets the bytes be uploaded unchanged while storage stays RGBA8, the
  // same storage as R8G8B8A8.
  t[DXGI_FORMAT_B8G8R8A8_UNORM] = Plain(4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE);
  t[DXGI_FORMAT_B8G8R8A8_UNORM_SRGB] = Plain(4, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE);
  // The X variants share the BGRA upload. The unused fourth byte is still uploaded, and the
  // swizzle is what hides it.
  t[DXGI_FORMAT_B8G8R8X8_UNORM] = Plain(4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, Swizzle::OpaqueAlpha);
  t[DXGI_FORMAT_B8G8R8X8_UNORM_SRGB] = Plain(4, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, Swizzle::OpaqueAlpha);

  // The S3TC formats are the only ones with a processor decode: without the extension, blocks are
  // expanded to RGBA8, or to sRGB RGBA8 for the _SRGB variants.
  t[DXGI_FORMAT_BC1_UNORM] =
      Block(8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, NeededExtension::S3tc, BlockDecode::BC1, GL_RGBA8);
  t[DXGI_FORMAT_BC1_UNORM_SRGB] =
      Block(8, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, NeededExtension::S3tc, BlockDecode::BC1, GL_SRGB8_ALPHA8);
  t[DXGI_FORMAT_BC2_UNORM] =
      Block(16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, NeededExtension::S3tc, BlockDecode::BC2, GL_RGBA8);
  t[DXGI_FORMAT_BC2_UNORM_SRGB] =
      Block(16, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, NeededExtension::S3tc, BlockDecode::BC2, GL_SRGB8_ALPHA8);
  t[DXGI_FORMAT_BC3_UNORM] =
      Block(16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, NeededExtension::S3tc, BlockDecode::BC3, GL_RGBA8);
  t[DXGI_FORMAT_BC3_UNORM_SRGB] =
      Block(16, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, NeededExtension::S3tc, BlockDecode::BC3, GL_SRGB8_ALPHA8);
  // RGTC is part of core OpenGL 3.0, so BC4 and BC5 need no extension and carry no decode.
  t[DXGI_FORMAT_BC4_UNORM] = Block(8, GL_COMPRESSED_RED_RGTC1, NeededExtension::None);
  t[DXGI_FORMAT_BC4_SNORM] = Block(8, GL_COMPRESSED_SIGNED_RED_RGTC1, NeededExtension::None);
  t[DXGI_FORMAT_BC5_UNORM] = Block(16, GL_COMPRESSED_RG_RGTC2, NeededExtension::None);
  t[DXGI_FORMAT_BC5_SNORM] = Block(16, GL_COMPRESSED_SIGNED_RG_RGTC2, NeededExtension::None);
  // BC6H and BC7 need the BPTC extension and have no processor decode to fall back on.
  t[DXGI_FORMAT_BC6H_UF16] = Block(16, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, NeededExtension::Bptc);
  t[DXGI_FORMAT_BC6H_SF16] = Block(16, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, NeededExtension::Bptc);
  t[DXGI_FORMAT_BC7_UNORM] = Block(16, GL_COMPRESSED_RGBA_BPTC_UNORM, NeededExtension::Bptc);
  t[DXGI_FORMAT_BC7_UNORM_SRGB] = Block(16, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, NeededExtension::Bptc);
  return t;
}

// components is the count passed to GL as the attribute size. normalized decides whether integer
// data reaches a float attribute scaled to 0..1 or -1..1. read is the type the shader declares.
VertexFormat Vertex(std::uint8_t bytes, std::int32_t components, GLenum type, bool normalized, AttributeType read) {
  VertexFormat f;
  f.supported = true;
  f.bytes = bytes;
  f.components = components;
  f.glType = type;
  f.normalized = normalized;
  f.type = read;
  return f;
}

std::array<VertexFormat, 116> MakeVertexFormats() {
  std::array<VertexFormat, 116> v{};
  v[DXGI_FORMAT_R32_FLOAT] = Vertex(4, 1, GL_FLOAT, false, AttributeType::Float);
  v[DXGI_FORMAT_R32G32_FLOAT] = Vertex(8, 2, GL_FLOAT, false, AttributeType::Float);
  v[DXGI_FORMAT_R32G32B32_FLOAT] = Vertex(12, 3, GL_FLOAT, false, AttributeType::Float);
  v[DXGI_FORMAT_R32G32B32A32_FLOAT] = Vertex(16, 4, GL_FLOAT, false, AttributeType::Float);
  v[DXGI_FORMAT_R16G16_FLOAT] = Vertex(4, 2, GL_HALF_FLOAT, false, AttributeType::Float);
  v[DXGI_FORMAT_R16G16B16A16_FLOAT] = Vertex(8, 4, GL_HALF_FLOAT, false, AttributeType::Float);
  // Normalised bytes are read as floats; for example, 255 arrives as 1.0.
  v[DXGI_FORMAT_R8G8B8A8_UNORM] = Vertex(4, 4, GL_UNSIGNED_BYTE, true, AttributeType::Float);
  v[DXGI_FORMAT_B8G8R8A8_UNORM] = Vertex(4, GL_BGRA, GL_UNSIGNED_BYTE, true, AttributeType::Float);
  v[DXGI_FORMAT_R16G16_SNORM] = Vertex(4, 2, GL_SHORT, true, AttributeType::Float);
  v[DXGI_FORMAT_R16G16B16A16_SNORM] = Vertex(8, 4, GL_SHORT, true, AttributeType::Float);
  // UINT and SINT formats stay unnormalised and are read as integers, per the AttributeType.
  v[DXGI_FORMAT_R8G8B8A8_UINT] = Vertex(4, 4, GL_UNSIGNED_BYTE, false, AttributeType::Uint);
  v[DXGI_FORMAT_R32_UINT] = Vertex(4, 1, GL_UNSIGNED_INT, false, AttributeType::Uint);
  v[DXGI_FORMAT_R32G32_UINT] = Vertex(8, 2, GL_UNSIGNED_INT, false, AttributeType::Uint);
  v[DXGI_FORMAT_R32G32B32_UINT] = Vertex(12, 3, GL_UNSIGNED_INT, false, AttributeType::Uint);
  v[DXGI_FORMAT_R32G32B32A32_UINT] = Vertex(16, 4, GL_UNSIGNED_INT, false, AttributeType::Uint);
  v[DXGI_FORMAT_R32_SINT] = Vertex(4, 1, GL_INT, false, AttributeType::Int);
  v[DXGI_FORMAT_R32G32_SINT] = Vertex(8, 2, GL_INT, false, AttributeType::Int);
  v[DXGI_FORMAT_R32G32B32_SINT] = Vertex(12, 3, GL_INT, false, AttributeType::Int);
  v[DXGI_FORMAT_R32G32B32A32_SINT] = Vertex(16, 4, GL_INT, false, AttributeType::Int);
  return v;
}

const std::array<TextureFormat, 116> kTextureFormats = MakeTextureFormats();
const std::array<VertexFormat, 116> kVertexFormats = MakeVertexFormats();
// Returned by reference for out-of-range formats, so callers always get a valid object whose
// supported flag is false.
const TextureFormat kUnsupportedTexture{};
const VertexFormat kUnsupportedVertex{};

}  // namespace

const TextureFormat& TextureFormatOf(DXGI_FORMAT format) {
  // Index 0 and every value never assigned also yield a default, unsupported entry, because the
  // table was value-initialised.
  return format < kTextureFormats.size() ? kTextureFormats[format] : kUnsupportedTexture;
}

const VertexFormat& VertexFormatOf(DXGI_FORMAT format) {
  return format < kVertexFormats.size() ? kVertexFormats[format] : kUnsupportedVertex;
}

// For compressed formats, bytes counts per 4x4 block. For example, BC1 (8 bytes) at 10 x 6 pixels
// gives (10+3)/4 = 3 blocks, 24 row bytes, and (6+3)/4 = 2 rows; R8G8B8A8 at 10 x 6 gives 40 row
// bytes and 6 rows.
SurfaceSize SurfaceSizeOf(const TextureFormat& format, std::uint32_t width, std::uint32_t height) {
  SurfaceSize size;
  if (format.compressed) {
    // The addition is done in 64 bits so that a width near the 32-bit limit does not wrap before
    // the division.
    const std::uint64_t blocksWide = (static_cast<std::uint64_t>(width) + 3) / 4;
    // A zero width still yields one block. For example, BC3 at width 0 gives 16 row bytes.
    size.rowBytes = (blocksWide == 0 ? 1 : blocksWide) * format.bytes;
    const std::uint32_t blocksHigh = (height + 3) / 4;
    size.rows = blocksHigh == 0 ? 1 : blocksHigh;
  } else {
    // Uncompressed sizes are not clamped: a zero width gives 0 row bytes, and a zero height gives
    // 0 rows.
    size.rowBytes = static_cast<std::uint64_t>(width) * format.bytes;
    size.rows = height;
  }
  return size;
}

}  // namespace platform::d3d11
