/*
 * Decodes block-compressed texture data into tightly packed 8-bit RGBA pixels, four bytes per
 * pixel in row order. DecodeBlocks walks the 4x4 blocks row by row; each block is 8 bytes for BC1
 * and 16 for the other kinds. DecodeColours turns an 8-byte colour half into 16 texels from a
 * four-entry palette. For kinds other than BC1, the first 8 bytes carry alpha: BC2 uses
 * DecodeExplicitAlpha and every other kind uses DecodeInterpolatedAlpha, and that alpha replaces
 * the colour half's alpha. Texels that fall past the image's right or bottom edge are dropped.
 */
#include "platform/d3d11/block_decode.h"

#include <array>

namespace platform::d3d11 {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Both readers are little-endian: the lowest byte comes first.
std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Copies the high bits into the low bits, so a full 5- or 6-bit value maps to 255. For r=31: 248|7
// = 255.
Rgba Expand565(std::uint16_t c) {
  const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return {static_cast<std::uint8_t>((r << 3) | (r >> 2)), static_cast<std::uint8_t>((g << 2) | (g >> 4)),
          static_cast<std::uint8_t>((b << 3) | (b >> 2)), 255};
}

// Weighted average, rounded to nearest. Mix(0,255,2,1) = (0+255+1)/3 = 85.
std::uint8_t Mix(unsigned a, unsigned b, unsigned wa, unsigned wb) {
  return static_cast<std::uint8_t>((a * wa + b * wb + (wa + wb) / 2) / (wa + wb));
}

// The colour half of a block: 16 colours in row order. BC2 and BC3 always use four colours.
std::array<Rgba, 16> DecodeColours(const std::uint8_t* block, bool alwaysFourColours) {
  const std::uint16_t c0 = Read16(block), c1 = Read16(block + 2);
  std::array<Rgba, 4> palette{Expand565(c0), Expand565(c1), Rgba{}, Rgba{}};
  // The raw 16-bit endpoints are compared. When c0 <= c1 in BC1, the palette has three colours and
  // index 3 gives transparent black.
  if (c0 > c1 || alwaysFourColours) {
    for (int i = 0; i < 3; ++i) {
      palette[2][i] = Mix(palette[0][i], palette[1][i], 2, 1);
      palette[3][i] = Mix(palette[0][i], palette[1][i], 1, 2);
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) palette[2][i] = Mix(palette[0][i], palette[1][i], 1, 1);
    palette[2][3] = 255;
    palette[3] = {0, 0, 0, 0};
  }
  const std::uint32_t indices = Read32(block + 4);
  std::array<Rgba, 16> out{};
  // Two index bits per texel, with texel 0 in the lowest bits.
  for (int p = 0; p < 16; ++p) out[p] = palette[(indices >> (2 * p)) & 3];
  return out;
}

std::array<std::uint8_t, 16> DecodeExplicitAlpha(const std::uint8_t* block) {
  std::array<std::uint8_t, 16> out{};
  for (int p = 0; p < 16; ++p) {
    // Two texels per byte, the even texel in the low nibble. Multiplying by 17 maps 15 to 255.
    const unsigned nibble = (block[p / 2] >> (4 * (p % 2))) & 15;
    out[p] = static_cast<std::uint8_t>(nibble * 17);
  }
  return out;
}

std::array<std::uint8_t, 16> DecodeInterpolatedAlpha(const std::uint8_t* block) {
  const unsigned a0 = block[0], a1 = block[1];
  std::array<std::uint8_t, 8> palette{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
  // With a0 > a1 there are six interpolated steps; for example, a0=255 and a1=0 give palette[2] =
  // Mix(255,0,6,1) = 219. Otherwise there are four steps plus the fixed values 0 and 255.
  if (a0 > a1) {
    for (unsigned i = 1; i <= 6; ++i) palette[1 + i] = Mix(a0, a1, 7 - i, i);
  } else {
    for (unsigned i = 1; i <= 4; ++i) palette[1 + i] = Mix(a0, a1, 5 - i, i);
    palette[6] = 0;
    palette[7] = 255;
  }
  std::uint64_t bits = 0;
  // Gathers the 48 bits holding sixteen 3-bit indices, in little-endian order.
  for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
  std::array<std::uint8_t, 16> out{};
  for (int p = 0; p < 16; ++p) out[p] = palette[(bits >> (3 * p)) & 7];
  return out;
}

}  // namespace

std::vector<std::uint8_t> DecodeBlocks(BlockDecode kind, const std::uint8_t* blocks, std::uint32_t width,
                                       std::uint32_t height) {
  // The output starts zeroed. blocks must hold blocksWide*blocksHigh blocks of blockBytes each.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  // Rounds up to whole blocks: a width of 5 gives 2 block columns.
  const std::uint32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
  const std::size_t blockBytes = kind == BlockDecode::BC1 ? 8 : 16;
  for (std::uint32_t by = 0; by < blocksHigh; ++by) {
    for (std::uint32_t bx = 0; bx < blocksWide; ++bx) {
      const std::uint8_t* block = blocks + (static_cast<std::size_t>(by) * blocksWide + bx) * blockBytes;
      std::array<Rgba, 16> texels;
      if (kind == BlockDecode::BC1) {
        texels = DecodeColours(block, false);
      } else {
        // Here the colour half follows the alpha half and always uses the four-colour palette.
        texels = DecodeColours(block + 8, true);
        const std::array<std::uint8_t, 16> alpha =
            kind == BlockDecode::BC2 ? DecodeExplicitAlpha(block) : DecodeInterpolatedAlpha(block);
        for (int p = 0; p < 16; ++p) texels[p][3] = alpha[p];
      }
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
          const std::uint32_t px = bx * 4 + x, py = by * 4 + y;
          // Clips partial edge blocks. With width 5, the second block column writes only x=0.
          if (px >= width || py >= height) continue;
          std::uint8_t* out = &pixels[(static_cast<std::size_t>(py) * width + px) * 4];
          for (int c = 0; c < 4; ++c) out[c] = texels[y * 4 + x][c];
        }
      }
    }
  }
  return pixels;
}

}  // namespace platform::d3d11
