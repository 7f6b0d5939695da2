// DDS: the format table, surface sizes, the subresource layout and the refusals, on headers built here; texture
// creation and the mip fallback against a scripted device.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/image/dds.h"
#include "platform/kernel.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using image_fixture::DdsBuilder;

// Parses and then plans, returning the first failure. The tests can then check parse errors and
// layout errors through one HRESULT.
HRESULT Plan(const std::vector<std::uint8_t>& bytes, DdsLayout_t& layout) {
  DdsFile_t file;
  HRESULT result = ParseDds(bytes.data(), bytes.size(), file);
  if (FAILED(result)) return result;
  return PlanDdsTexture(file, layout);
}

// ---- Format table, bits and surface sizes ----

TEST(DdsFormat, PixelFormatTable) {
  struct Case {
    std::uint32_t flags, bits, r, g, b, a;
    std::uint32_t fourCC;
    DXGI_FORMAT expected;
  };
  // Short names for the four kinds of pixel-format flag used by the rows below.
  const std::uint32_t rgb = DdsRgbFlag, lum = DdsLuminanceFlag, alpha = DdsAlphaFlag, code = DdsFourCcFlag;
  // Each row is a legacy pixel format with the DXGI format it must map to. The first two rows
  // differ only in channel order. The third row differs from the second only by a zero alpha mask,
  // which selects the X variant.
  const Case cases[] = {
      {rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, DXGI_FORMAT_R8G8B8A8_UNORM},
      {rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, DXGI_FORMAT_B8G8R8A8_UNORM},
      {rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, DXGI_FORMAT_B8G8R8X8_UNORM},
      {rgb, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, DXGI_FORMAT_R10G10B10A2_UNORM},
      {rgb, 32, 0xFFFF, 0xFFFF0000, 0, 0, 0, DXGI_FORMAT_R16G16_UNORM},
      {rgb, 32, 0xFFFFFFFF, 0, 0, 0, 0, DXGI_FORMAT_R32_FLOAT},
      {rgb, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, DXGI_FORMAT_B5G5R5A1_UNORM},
      {rgb, 16, 0xF800, 0x7E0, 0x1F, 0, 0, DXGI_FORMAT_B5G6R5_UNORM},
      {rgb, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, DXGI_FORMAT_B4G4R4A4_UNORM},
      {lum, 8, 0xFF, 0, 0, 0, 0, DXGI_FORMAT_R8_UNORM},
      {lum, 16, 0xFFFF, 0, 0, 0, 0, DXGI_FORMAT_R16_UNORM},
      {lum, 16, 0xFF, 0, 0, 0xFF00, 0, DXGI_FORMAT_R8G8_UNORM},
      {alpha, 8, 0, 0, 0, 0xFF, 0, DXGI_FORMAT_A8_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('D', 'X', 'T', '1'), DXGI_FORMAT_BC1_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('D', 'X', 'T', '2'), DXGI_FORMAT_BC2_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('D', 'X', 'T', '3'), DXGI_FORMAT_BC2_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('D', 'X', 'T', '4'), DXGI_FORMAT_BC3_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('D', 'X', 'T', '5'), DXGI_FORMAT_BC3_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('A', 'T', 'I', '1'), DXGI_FORMAT_BC4_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('B', 'C', '4', 'U'), DXGI_FORMAT_BC4_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('B', 'C', '4', 'S'), DXGI_FORMAT_BC4_SNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('A', 'T', 'I', '2'), DXGI_FORMAT_BC5_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('B', 'C', '5', 'U'), DXGI_FORMAT_BC5_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('B', 'C', '5', 'S'), DXGI_FORMAT_BC5_SNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('R', 'G', 'B', 'G'), DXGI_FORMAT_R8G8_B8G8_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('G', 'R', 'G', 'B'), DXGI_FORMAT_G8R8_G8B8_UNORM},
      {code, 0, 0, 0, 0, 0, DdsFourCc('Y', 'U', 'Y', '2'), DXGI_FORMAT_YUY2},
      {code, 0, 0, 0, 0, 0, 36, DXGI_FORMAT_R16G16B16A16_UNORM},
      {code, 0, 0, 0, 0, 0, 110, DXGI_FORMAT_R16G16B16A16_SNORM},
      {code, 0, 0, 0, 0, 0, 111, DXGI_FORMAT_R16_FLOAT},
      {code, 0, 0, 0, 0, 0, 112, DXGI_FORMAT_R16G16_FLOAT},
      {code, 0, 0, 0, 0, 0, 113, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {code, 0, 0, 0, 0, 0, 114, DXGI_FORMAT_R32_FLOAT},
      {code, 0, 0, 0, 0, 0, 115, DXGI_FORMAT_R32G32_FLOAT},
      {code, 0, 0, 0, 0, 0, 116, DXGI_FORMAT_R32G32B32A32_FLOAT},
      // Not in the table.
      {rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, DXGI_FORMAT_UNKNOWN},
      {rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, DXGI_FORMAT_UNKNOWN},
      {lum, 8, 0xFF, 0, 0, 0xF0, 0, DXGI_FORMAT_UNKNOWN},
      {alpha, 16, 0, 0, 0, 0xFFFF, 0, DXGI_FORMAT_UNKNOWN},
      {code, 0, 0, 0, 0, 0, DdsFourCc('A', 'B', 'C', 'D'), DXGI_FORMAT_UNKNOWN},
      {code, 0, 0, 0, 0, 0, 117, DXGI_FORMAT_UNKNOWN},
      {0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, DXGI_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.bits) + "/" + std::to_string(c.fourCC));
    // The leading 32 is the pixel-format struct size; withHeaderSize further down shows that a
    // file with 24 there is refused.
    DdsPixelFormat_t pf{32, c.flags, c.fourCC, c.bits, c.r, c.g, c.b, c.a};
    EXPECT_EQ(DdsPixelFormatToDxgi(pf), c.expected);
    // The same through a whole file: the format reaches the layout, or the file is refused.
    DdsBuilder builder(4, 4);
    builder.header.pixelFormat = pf;
    DdsLayout_t layout;
    HRESULT result = Plan(builder.Data(1024).Bytes(), layout);
    if (c.expected == DXGI_FORMAT_UNKNOWN) {
      // An unmapped format must come back from planning as DdsNotSupported.
      EXPECT_EQ(result, DdsNotSupported);
    } else {
      ASSERT_EQ(result, S_OK);
      EXPECT_EQ(layout.format, c.expected);
    }
  }
}

TEST(DdsFormat, BitsPerPixel) {
  struct Case {
    DXGI_FORMAT format;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {DXGI_FORMAT_UNKNOWN, 0},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, 128},
      {DXGI_FORMAT_R32G32B32_FLOAT, 96},
      {DXGI_FORMAT_R16G16B16A16_UNORM, 64},
      {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 64},
      {DXGI_FORMAT_R10G10B10A2_UNORM, 32},
      {DXGI_FORMAT_X24_TYPELESS_G8_UINT, 32},
      {DXGI_FORMAT_R8G8_UNORM, 16},
      {DXGI_FORMAT_D16_UNORM, 16},
      {DXGI_FORMAT_R8_UNORM, 8},
      {DXGI_FORMAT_A8_UNORM, 8},
      {DXGI_FORMAT_R1_UNORM, 1},
      {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 32},
      {DXGI_FORMAT_G8R8_G8B8_UNORM, 32},
      {DXGI_FORMAT_BC1_UNORM_SRGB, 4},
      {DXGI_FORMAT_BC4_SNORM, 4},
      {DXGI_FORMAT_BC2_TYPELESS, 8},
      {DXGI_FORMAT_BC3_UNORM, 8},
      {DXGI_FORMAT_BC5_UNORM, 8},
      {DXGI_FORMAT_BC6H_SF16, 8},
      {DXGI_FORMAT_BC7_UNORM, 8},
      {DXGI_FORMAT_B5G6R5_UNORM, 16},
      {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, 32},
      {DXGI_FORMAT_AYUV, 32},
      {DXGI_FORMAT_Y416, 64},
      {DXGI_FORMAT_NV12, 12},
      {DXGI_FORMAT_P010, 24},
      {DXGI_FORMAT_YUY2, 32},
      {DXGI_FORMAT_NV11, 12},
      {DXGI_FORMAT_P8, 8},
      {DXGI_FORMAT_A8P8, 16},
      {DXGI_FORMAT_B4G4R4A4_UNORM, 16},
      {static_cast<DXGI_FORMAT>(116), 0},
  };
  // Any value that matches no case yields 0, as DXGI_FORMAT_UNKNOWN does.
  for (const Case& c : cases) EXPECT_EQ(DxgiFormatBitsPerPixel(c.format), c.bits) << "format " << c.format;
}

TEST(DdsFormat, SurfaceSizes) {
  struct Case {
    DXGI_FORMAT format;
    std::uint64_t width, height;
    std::uint64_t rowBytes, surfaceBytes;
  };
  // Each row checks both results for one size. Block formats round up to 4 by 4 blocks, so BC7 at
  // 4 by 9 is 1 by 3 blocks of 16 bytes: a 16-byte row and 48 bytes in all. Packed pairs round the
  // width up to even, so YUY2 at 7 by 2 is 4 pairs of 4 bytes, giving a 16-byte row and 32 bytes.
  // P010 at 4 by 3 has 3 luma rows plus 2 chroma rows of 8 bytes, giving 40. R1 at 9 by 2 needs 2
  // bytes per row.
  const Case cases[] = {
      {DXGI_FORMAT_BC1_UNORM, 5, 5, 16, 32},  // 2 x 2 blocks of 8 bytes
      {DXGI_FORMAT_BC1_UNORM, 1, 1, 8, 8},    // at least one block each way
      {DXGI_FORMAT_BC3_UNORM, 5, 5, 32, 64},
      {DXGI_FORMAT_BC4_UNORM, 8, 4, 16, 16},
      {DXGI_FORMAT_BC7_UNORM, 4, 9, 16, 48},
      {DXGI_FORMAT_R8G8_B8G8_UNORM, 5, 3, 12, 36},  // odd width: (5 + 1) / 2 pairs of 4 bytes
      {DXGI_FORMAT_G8R8_G8B8_UNORM, 1, 1, 4, 4},
      {DXGI_FORMAT_YUY2, 7, 2, 16, 32},
      {DXGI_FORMAT_Y210, 3, 1, 16, 16},
      {DXGI_FORMAT_NV12, 5, 4, 6, 36},  // rows: 4 of luma and 2 of chroma
      {DXGI_FORMAT_P010, 4, 3, 8, 40},
      {DXGI_FORMAT_NV11, 5, 2, 8, 32},
      {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 12, 24},
      {DXGI_FORMAT_R32G32B32_FLOAT, 3, 1, 36, 36},
      {DXGI_FORMAT_R1_UNORM, 9, 2, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // Sizes are 64-bit, so large dimensions do not wrap while they are multiplied.
    DdsSurfaceSize_t s = GetDdsSurfaceSize(c.width, c.height, c.format);
    EXPECT_EQ(s.rowBytes, c.rowBytes);
    EXPECT_EQ(s.surfaceBytes, c.surfaceBytes);
  }
}

// ---- Layout ----

TEST(DdsLayout, MipsArraysCubesAndVolumes) {
  {
    SCOPED_TRACE("RGBA 8 x 8 with 4 mips");
    DdsLayout_t layout;
    // Mips of 8, 4, 2 and 1 texels square at 4 bytes each give 256, 64, 16 and 4 bytes.
    const std::vector<std::uint8_t> bytes = DdsBuilder(8, 8, 4).Rgba().Data(256 + 64 + 16 + 4).Bytes();
    ASSERT_EQ(Plan(bytes, layout), S_OK);
    EXPECT_EQ(layout.dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    ASSERT_EQ(layout.subresources.size(), 4u);
    const std::size_t pitches[] = {32, 16, 8, 4};
    // Offsets are the running sums of those mip sizes; the 128 added below is the magic plus the
    // header before the data.
    const std::size_t offsets[] = {0, 256, 320, 336};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(layout.subresources[i].SysMemPitch, pitches[i]);
      EXPECT_EQ(static_cast<const std::uint8_t*>(layout.subresources[i].pSysMem), bytes.data() + 128 + offsets[i]);
    }
  }
  {
    SCOPED_TRACE("BC1 5 x 5 with 3 mips");
    DdsLayout_t layout;
    // BC1 mips at 5, 2 and 1 texels square use 2 by 2 blocks (32 bytes), then one block (8), then
    // one block (8).
    ASSERT_EQ(Plan(DdsBuilder(5, 5, 3).FourCc(DdsFourCc('D', 'X', 'T', '1')).Data(32 + 8 + 8).Bytes(), layout), S_OK);
    ASSERT_EQ(layout.subresources.size(), 3u);
    EXPECT_EQ(layout.subresources[0].SysMemPitch, 16u);
    EXPECT_EQ(layout.subresources[0].SysMemSlicePitch, 32u);
    EXPECT_EQ(layout.subresources[2].SysMemSlicePitch, 8u);
  }
  {
    SCOPED_TRACE("cube map with every face, 2 mips");
    DdsBuilder builder(4, 4, 2);
    // Six faces, each with a 64-byte and a 16-byte mip, stored face after face.
    builder.Rgba().Data(6 * (64 + 16));
    builder.header.caps2 = DdsCubeMap | DdsCubeMapAllFaces;
    DdsLayout_t layout;
    ASSERT_EQ(Plan(builder.Bytes(), layout), S_OK);
    EXPECT_TRUE(layout.isCube);
    EXPECT_EQ(layout.arraySize, 6u);
    // 12 subresources: 6 faces times 2 mips.
    EXPECT_EQ(layout.subresources.size(), 12u);
  }
  {
    SCOPED_TRACE("extended header: cube array of 2 cubes");
    DdsLayout_t layout;
    // The second argument is the resource dimension (3 is 2D), the third the array size, the
    // fourth the misc flag. Two cubes give 12 faces of 2 by 2 single-byte texels, which is 4 bytes
    // each.
    ASSERT_EQ(Plan(DdsBuilder(2, 2).Dx10(DXGI_FORMAT_R8_UNORM, 3, 2, DdsMiscTextureCube).Data(12 * 4).Bytes(),
                   layout),
              S_OK);
    EXPECT_TRUE(layout.isCube);
    EXPECT_EQ(layout.arraySize, 12u);
  }
  {
    SCOPED_TRACE("extended header: 1D array");
    DdsBuilder builder(16, 1, 1);
    // The height flag is cleared and the height is 0; the plan still reports a height of 1.
    builder.header.flags &= ~DdsHeightFlag;
    builder.header.height = 0;
    DdsLayout_t layout;
    // Dimension 2 is 1D. Three array elements of 16 R16 texels take 32 bytes each.
    ASSERT_EQ(Plan(builder.Dx10(DXGI_FORMAT_R16_UNORM, 2, 3).Data(3 * 32).Bytes(), layout), S_OK);
    EXPECT_EQ(layout.dimension, D3D11_RESOURCE_DIMENSION_TEXTURE1D);
    EXPECT_EQ(layout.height, 1u);
    EXPECT_EQ(layout.subresources.size(), 3u);
  }
  {
    SCOPED_TRACE("volume 4 x 4 x 4, 3 mips: each slice set halves in depth");
    DdsBuilder builder(4, 4, 3);
    // Eight-bit luminance: the 4 by 4 by 4 top level takes 64 bytes, the next 2 by 2 by 2 takes 8,
    // and the last takes 1.
    builder.Masks(DdsLuminanceFlag, 8, 0xFF, 0, 0, 0).Data(64 + 8 + 1);
    builder.header.flags |= DdsVolumeFlag;
    builder.header.depth = 4;
    DdsLayout_t layout;
    const std::vector<std::uint8_t> bytes = builder.Bytes();
    ASSERT_EQ(Plan(bytes, layout), S_OK);
    EXPECT_EQ(layout.dimension, D3D11_RESOURCE_DIMENSION_TEXTURE3D);
    ASSERT_EQ(layout.subresources.size(), 3u);
    // Each volume mip holds all its depth slices together, so the second and third mips start at
    // 64 and 64 + 8 = 72.
    EXPECT_EQ(static_cast<const std::uint8_t*>(layout.subresources[1].pSysMem), bytes.data() + 128 + 64);
    EXPECT_EQ(static_cast<const std::uint8_t*>(layout.subresources[2].pSysMem), bytes.data() + 128 + 72);
  }
}

TEST(DdsLayout, Refusals) {
  auto partialCube = [] {
    DdsBuilder b(4, 4);
    b.Rgba().Data(6 * 64);
    // The cube flag plus two single face bits in place of DdsCubeMapAllFaces, which the case below
    // calls a partial cube map.
    b.header.caps2 = DdsCubeMap | 0x0400 | 0x0800;
    return b.Bytes();
  };
  // Dimension 4 (3D) in the extended header while the legacy header lacks the volume flag.
  auto volumeWithoutFlag = [] { return DdsBuilder(4, 4).Dx10(DXGI_FORMAT_R8_UNORM, 4).Data(64).Bytes(); };
  auto volumeArray = [] {
    DdsBuilder b(4, 4);
    b.header.flags |= DdsVolumeFlag;
    b.header.depth = 1;
    // A 3D dimension with an array size of 2.
    return b.Dx10(DXGI_FORMAT_R8_UNORM, 4, 2).Data(128).Bytes();
  };
  auto deepVolume = [] {
    DdsBuilder b(1, 1);
    // One byte per slice for 2049 slices, so the data covers the depth and only the depth limit
    // can refuse it.
    b.Masks(DdsLuminanceFlag, 8, 0xFF, 0, 0, 0).Data(2049);
    b.header.flags |= DdsVolumeFlag;
    b.header.depth = 2049;
    return b.Bytes();
  };
  auto tallLine = [] {
    DdsBuilder b(16, 2);
    // A 1D dimension whose header still says two rows.
    return b.Dx10(DXGI_FORMAT_R8_UNORM, 2).Data(32).Bytes();
  };
  auto withMagic = [](std::uint32_t magic) {
    DdsBuilder b(4, 4);
    b.magic = magic;
    return b.Rgba().Data(64).Bytes();
  };
  auto withHeaderSize = [](std::uint32_t size, std::uint32_t pixelFormatSize) {
    DdsBuilder b(4, 4);
    b.Rgba().Data(64);
    b.header.size = size;
    b.header.pixelFormat.size = pixelFormatSize;
    return b.Bytes();
  };
  std::vector<std::uint8_t> shortHeader = DdsBuilder(4, 4).Rgba().Bytes();
  // One byte short of the 128 bytes taken by the magic and the header.
  shortHeader.resize(127);
  std::vector<std::uint8_t> shortDx10 = DdsBuilder(4, 4).Dx10(DXGI_FORMAT_R8_UNORM, 3).Bytes();
  // Ends partway into the extended header that follows the first 128 bytes.
  shortDx10.resize(140);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    HRESULT expected;
  };
  const Case cases[] = {
      {"partial cube map", partialCube(), DdsNotSupported},
      {"16 mip levels", DdsBuilder(16, 16, 16).Rgba().Data(2048).Bytes(), DdsNotSupported},
      {"data shorter than its mips", DdsBuilder(8, 8, 4).Rgba().Data(256 + 64 + 16 + 3).Bytes(), DdsEndOfFile},
      {"no data", DdsBuilder(4, 4).FourCc(DdsFourCc('D', 'X', 'T', '5')).Bytes(), DdsEndOfFile},
      {"bad magic", withMagic(0x20534443), E_FAIL},
      {"header size 123", withHeaderSize(123, 32), E_FAIL},
      {"pixel format size 24", withHeaderSize(124, 24), E_FAIL},
      {"shorter than a header", shortHeader, E_FAIL},
      {"extended header cut short", shortDx10, E_FAIL},
      {"unknown format", DdsBuilder(4, 4).FourCc(DdsFourCc('A', 'B', 'C', 'D')).Data(64).Bytes(), DdsNotSupported},
      {"array size 0", DdsBuilder(4, 4).Dx10(DXGI_FORMAT_R8_UNORM, 3, 0).Data(16).Bytes(), DdsInvalidData},
      {"palette format", DdsBuilder(4, 4).Dx10(DXGI_FORMAT_P8, 3).Data(16).Bytes(), DdsNotSupported},
      {"format beyond the table", DdsBuilder(4, 4).Dx10(static_cast<DXGI_FORMAT>(130), 3).Data(16).Bytes(),
       DdsNotSupported},
      {"1D texture two rows high", tallLine(), DdsInvalidData},
      {"3D texture without the volume flag", volumeWithoutFlag(), DdsInvalidData},
      {"3D texture array", volumeArray(), DdsNotSupported},
      {"resource dimension 1 (buffer)", DdsBuilder(4, 4).Dx10(DXGI_FORMAT_R8_UNORM, 1).Data(16).Bytes(),
       DdsNotSupported},
      {"width above 16384", DdsBuilder(16385, 1).Rgba().Data(16385 * 4).Bytes(), DdsNotSupported},
      {"array size 2049", DdsBuilder(1, 1).Dx10(DXGI_FORMAT_R8_UNORM, 3, 2049).Data(2049).Bytes(), DdsNotSupported},
      // 715827883 x 6 wraps to 2 in 32 bits.
      {"cube array whose face count overflows 32 bits",
       DdsBuilder(1, 1).Dx10(DXGI_FORMAT_R8_UNORM, 3, 715827883u, DdsMiscTextureCube).Data(2).Bytes(),
       DdsNotSupported},
      {"volume deeper than 2048", deepVolume(), DdsNotSupported},
      {"width 0", DdsBuilder(0, 4).Rgba().Data(64).Bytes(), DdsInvalidData},
  };
  // Each refusal is checked twice: for its code, and for leaving no subresources behind in the
  // layout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdsLayout_t layout;
    EXPECT_EQ(Plan(c.bytes, layout), c.expected);
    // No partial layout survives a refusal.
    EXPECT_TRUE(layout.subresources.empty());
  }
}

TEST(DdsFile, ReadsFromPath) {
  const std::vector<std::uint8_t> bytes = DdsBuilder(4, 4).FourCc(DdsFourCc('D', 'X', 'T', '1')).Data(8).Bytes();
  // Copies each char into a char16_t to give the UTF-16 path that ReadDdsFile takes.
  auto wide = [](const std::string& path) { return std::u16string(path.begin(), path.end()); };
  // Starts with other contents to show the call replaces the whole buffer with the file.
  std::vector<std::uint8_t> buffer = {1, 2, 3};
  DdsFile_t file;
  EXPECT_EQ(ReadDdsFile(wide(image_test::WriteScratchFile("texture.dds", bytes)).c_str(), buffer, file), S_OK);
  EXPECT_EQ(buffer, bytes);
  EXPECT_EQ(file.header.width, 4u);
  // size counts only the 8 data bytes after the header, and data points into buffer just past
  // those 128 bytes.
  EXPECT_EQ(file.size, 8u);
  EXPECT_EQ(file.data, buffer.data() + 128);

  EXPECT_EQ(ReadDdsFile(wide(image_test::MissingScratchFile("missing.dds")).c_str(), buffer, file),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  const std::vector<std::uint8_t> small(100, 0);
  // 100 bytes is shorter than a header.
  EXPECT_EQ(ReadDdsFile(wide(image_test::WriteScratchFile("small.dds", small)).c_str(), buffer, file), E_FAIL);
  EXPECT_EQ(ReadDdsFile(nullptr, buffer, file), E_POINTER);
}

// ---- Texture creation against a scripted device ----

template <typename Interface>
struct Counted : Interface {
  // Starts at 1, since a created COM object is handed out already holding one reference.
  std::atomic<ULONG> references{1};
  // One live count per interface type. The tests check that it returns to 0, which shows every
  // fake made was released.
  static inline std::atomic<int> alive{0};
  Counted() { ++alive; }
  ~Counted() override { --alive; }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    ULONG left = --references;
    // The object deletes itself when the last reference goes.
    if (left == 0) delete this;
    return left;
  }
};

struct FakeTexture2D : Counted<ID3D11Texture2D> {
  D3D11_TEXTURE2D_DESC desc{};
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }
};
struct FakeView : Counted<ID3D11ShaderResourceView> {
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  void GetResource(ID3D11Resource** resource) override { *resource = nullptr; }
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* out) override { *out = desc; }
};

// Makes 2D textures up to maxSide wide and high; views unless told to fail.
struct FakeDevice : ID3D11Device {
  // Any side larger than this makes CreateTexture2D fail with E_INVALIDARG.
  std::uint32_t maxSide = 16384;
  bool failViews = false;
  // Every CreateTexture2D description is recorded, refused ones included, so the fallback test can
  // count and inspect the attempts.
  std::vector<D3D11_TEXTURE2D_DESC> attempts;
  std::vector<std::vector<D3D11_SUBRESOURCE_DATA>> initialData;

  // The device lives on the stack, so its reference counting does nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture1D**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override {
    attempts.push_back(*desc);
    // Copies MipLevels times ArraySize initial-data entries before the size check, so the pointers
    // of refused attempts are kept as well.
    initialData.emplace_back(data, data + desc->MipLevels * desc->ArraySize);
    if (desc->Width > maxSide || desc->Height > maxSide) return E_INVALIDARG;
    auto* created = new FakeTexture2D;
    created->desc = *desc;
    *texture = created;
    return S_OK;
  }
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override {
    if (failViews) return E_INVALIDARG;
    auto* created = new FakeView;
    created->desc = *desc;
    *view = created;
    return S_OK;
  }
  HRESULT CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                 ID3D11RenderTargetView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                 ID3D11DepthStencilView**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                            ID3D11InputLayout**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11VertexShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) override { return E_NOTIMPL; }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) override {
    return E_NOTIMPL;
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) override { return E_NOTIMPL; }
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**) override { return E_NOTIMPL; }
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  void GetImmediateContext(ID3D11DeviceContext** context) override { *context = nullptr; }
};

// Parses, then creates with default usage and shader-resource binding, no CPU access and no misc
// flags, so the tests vary only the file, the sRGB request and the device.
HRESULT Create(FakeDevice& device, const std::vector<std::uint8_t>& bytes, bool sRGB, ID3D11Resource** texture,
               ID3D11ShaderResourceView** view) {
  DdsFile_t file;
  HRESULT result = ParseDds(bytes.data(), bytes.size(), file);
  if (FAILED(result)) return result;
  return CreateTextureFromDds(&device, file, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, sRGB, texture,
                              view);
}

TEST(DdsTexture, DescriptionViewAndSrgb) {
  FakeDevice device;
  ID3D11Resource* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  // BC1 at 8 by 4 with two mips: 2 by 1 blocks (16 bytes), then one block (8 bytes).
  ASSERT_EQ(Create(device, DdsBuilder(8, 4, 2).FourCc(DdsFourCc('D', 'X', 'T', '1')).Data(16 + 8).Bytes(), true,
                   &texture, &view),
            S_OK);
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<ID3D11Texture2D*>(texture)->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.MipLevels, 2u);
  EXPECT_EQ(desc.ArraySize, 1u);
  // The sRGB request turns the file's BC1_UNORM into BC1_UNORM_SRGB, both in the texture and in
  // its view.
  EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM_SRGB);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_SHADER_RESOURCE));
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  view->GetDesc(&viewDesc);
  EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
  EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_BC1_UNORM_SRGB);
  EXPECT_EQ(viewDesc.Texture2D.MipLevels, 2u);
  view->Release();
  texture->Release();

  DdsBuilder cube(4, 4);
  cube.Rgba().Data(6 * 64);
  cube.header.caps2 = DdsCubeMap | DdsCubeMapAllFaces;
  ASSERT_EQ(Create(device, cube.Bytes(), false, &texture, &view), S_OK);
  static_cast<ID3D11Texture2D*>(texture)->GetDesc(&desc);
  EXPECT_EQ(desc.ArraySize, 6u);
  // A cube file yields a six-element array marked TEXTURECUBE and a cube view.
  EXPECT_EQ(desc.MiscFlags, static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE));
  view->GetDesc(&viewDesc);
  EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  view->Release();
  texture->Release();
  // Both textures were released above, so no fake texture is left alive.
  EXPECT_EQ(Counted<ID3D11Texture2D>::alive, 0);
}

TEST(DdsTexture, MipFallbackDropsMipsTheDeviceCannotTake) {
  // R8, 16384 x 1 with 15 mips; the device takes no side above 8192.
  std::size_t bytes = 0;
  // Mips of 16384, 8192 and so on down to 1 byte wide add up to 32767 bytes over 15 levels.
  for (std::uint32_t w = 16384; w >= 1; w /= 2) bytes += w;
  const std::vector<std::uint8_t> file =
      DdsBuilder(16384, 1, 15).Masks(DdsLuminanceFlag, 8, 0xFF, 0, 0, 0).Data(bytes).Bytes();
  FakeDevice device;
  device.maxSide = 8192;
  ID3D11Resource* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(Create(device, file, false, &texture, &view), S_OK);
  // The full-size attempt is refused, and the retry drops the top mip: 8192 wide with 14 levels,
  // which the device accepts.
  ASSERT_EQ(device.attempts.size(), 2u);
  EXPECT_EQ(device.attempts[0].Width, 16384u);
  EXPECT_EQ(device.attempts[1].Width, 8192u);
  EXPECT_EQ(device.attempts[1].MipLevels, 14u);
  // The kept mips start at the second one in the file.
  EXPECT_EQ(static_cast<const std::uint8_t*>(device.initialData[1][0].pSysMem), file.data() + 128 + 16384);
  view->Release();
  texture->Release();

  // A single mip is never dropped: the failure stands.
  FakeDevice small;
  small.maxSide = 8192;
  texture = nullptr;
  view = nullptr;
  EXPECT_EQ(Create(small, DdsBuilder(16384, 1).Masks(DdsLuminanceFlag, 8, 0xFF, 0, 0, 0).Data(16384).Bytes(), false,
                   &texture, &view),
            E_INVALIDARG);
  // Only one attempt was made, and the device's error is returned unchanged.
  EXPECT_EQ(small.attempts.size(), 1u);
  EXPECT_EQ(texture, nullptr);
}

TEST(DdsTexture, FailedViewReleasesTheTexture) {
  FakeDevice device;
  device.failViews = true;
  ID3D11Resource* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  // The texture is made but its view fails. The texture must then be released and both outputs
  // left null, which the live count confirms.
  EXPECT_EQ(Create(device, DdsBuilder(4, 4).Rgba().Data(64).Bytes(), false, &texture, &view), E_INVALIDARG);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(Counted<ID3D11Texture2D>::alive, 0);
}

}  // namespace
