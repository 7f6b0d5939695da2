/*
 * Turns DDS file bytes into Direct3D 11 textures in stages: ParseDds or ReadDdsFile checks the
 * headers and records where the pixel data starts. PlanDdsTexture derives dimension, format, sizes
 * and array count, and builds a table that points each subresource at its bytes.
 * CreateDdsResources then creates the texture and a shader resource view from that table.
 * GetDdsSurfaceSize supplies the byte size of every mip, so the table's offsets are only right if
 * it matches the file's packing. The table's pointers refer into the parsed bytes, which must
 * outlive the layout until the texture exists, and CreateTextureFromDds retries once with mips
 * above the feature level's size limit left out.
 */
#include "graphics/image/dds.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/kernel.h"

namespace {

constexpr std::size_t kHeaderEnd = 4 + sizeof(DdsHeader_t);           // 128
constexpr std::size_t kDx10HeaderEnd = kHeaderEnd + sizeof(DdsHeaderDx10_t);  // 148

// Relies on the DXGI enumeration placing BC1 to BC5 and BC6H to BC7 in two consecutive runs;
// formats lying between the runs are not counted as block-compressed.
bool IsBlockCompressed(DXGI_FORMAT f) {
  return (f >= DXGI_FORMAT_BC1_TYPELESS && f <= DXGI_FORMAT_BC5_SNORM) ||
         (f >= DXGI_FORMAT_BC6H_TYPELESS && f <= DXGI_FORMAT_BC7_UNORM_SRGB);
}

// Returns the sRGB twin of the few UNORM formats listed; any other format, including one that is
// already sRGB, comes back unchanged, so asking for sRGB never fails.
DXGI_FORMAT MakeSrgb(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    case DXGI_FORMAT_BC1_UNORM:
      return DXGI_FORMAT_BC1_UNORM_SRGB;
    case DXGI_FORMAT_BC2_UNORM:
      return DXGI_FORMAT_BC2_UNORM_SRGB;
    case DXGI_FORMAT_BC3_UNORM:
      return DXGI_FORMAT_BC3_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      return DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
    case DXGI_FORMAT_BC7_UNORM:
      return DXGI_FORMAT_BC7_UNORM_SRGB;
    default:
      return f;
  }
}

// Fills the subresource table of a planned layout (its sizes and mip count are the file's) from the file's data,
// leaving out mips larger than maxSize when maxSize is not 0.
HRESULT BuildTable(const DdsFile_t& file, std::uint32_t maxSize, DdsLayout_t& layout) {
  // Built aside and moved into the layout only on success, so a failure leaves the layout's table
  // and sizes as they were.
  std::vector<D3D11_SUBRESOURCE_DATA> table;
  try {
    // At most one entry per mip of every array item; the product is formed in size_t so it cannot
    // wrap in 32 bits.
    table.reserve(static_cast<std::size_t>(layout.arraySize) * layout.mipCount);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // skipped counts only the first array item: every item has the same mip chain, so the same mips
  // are left out of each and this is the per-item count subtracted at the end.
  std::uint32_t firstWidth = 0, firstHeight = 0, firstDepth = 0, skipped = 0;
  std::size_t offset = 0;
  for (std::uint32_t item = 0; item < layout.arraySize; ++item) {
    std::uint64_t w = layout.width, h = layout.height, d = layout.depth;
    for (std::uint32_t mip = 0; mip < layout.mipCount; ++mip) {
      const DdsSurfaceSize_t surface = GetDdsSurfaceSize(w, h, layout.format);
      const std::uint64_t bytes = surface.surfaceBytes * d;
      // Compares against the bytes left instead of adding to offset, so a huge surface cannot wrap
      // the sum; offset never passes file.size because each step is checked before it is added.
      // Example: 100 bytes left and a 128-byte surface give DdsEndOfFile.
      if (bytes > file.size - offset) return DdsEndOfFile;
      // A single-mip layout is always kept whole, as is any layout when maxSize is 0; otherwise a
      // mip stays only when every side fits. Example: maxSize 4096 with an 8192 by 8192 first mip
      // drops that mip and keeps 4096 and below.
      if (layout.mipCount <= 1 || maxSize == 0 || (w <= maxSize && h <= maxSize && d <= maxSize)) {
        // Sides are at least 1, so 0 here means no mip has been kept yet; the first kept mip of
        // the first item sets the layout's size.
        if (!firstWidth) {
          firstWidth = static_cast<std::uint32_t>(w);
          firstHeight = static_cast<std::uint32_t>(h);
          firstDepth = static_cast<std::uint32_t>(d);
        }
        // Both fit in 32 bits: a surface lies inside the data, which is smaller than 4 GiB.
        table.push_back({file.data + offset, static_cast<UINT>(surface.rowBytes),
                         static_cast<UINT>(surface.surfaceBytes)});
      } else if (item == 0) {
        ++skipped;
      }
      // Skipped mips still advance the offset, because their bytes sit in the file before the
      // smaller mips.
      offset += static_cast<std::size_t>(bytes);
      // Each side halves, rounding down, but stops at 1: 5 gives 2, then 1, then 1.
      w = std::max<std::uint64_t>(w / 2, 1);
      h = std::max<std::uint64_t>(h / 2, 1);
      d = std::max<std::uint64_t>(d / 2, 1);
    }
  }
  if (table.empty()) return E_FAIL;
  layout.subresources = std::move(table);
  layout.width = firstWidth;
  layout.height = firstHeight;
  layout.depth = firstDepth;
  // Example: 14 mips with one skipped leaves 13 per item, which matches the table length of
  // arraySize times mipCount.
  layout.mipCount -= skipped;
  return S_OK;
}

}  // namespace

HRESULT ParseDds(const std::uint8_t* bytes, std::size_t size, DdsFile_t& file) {
  // Reset first so every failure leaves an empty file with no data pointer.
  file = DdsFile_t();
  // Below 128 bytes there is no full header; the 32-bit upper limit keeps row and surface sizes
  // within the UINT fields of the table.
  if (size < kHeaderEnd || size > 0xFFFFFFFFu) return E_FAIL;
  std::uint32_t magic;
  // memcpy rather than a cast, because the bytes need not be aligned for uint32 or for the header
  // struct.
  std::memcpy(&magic, bytes, 4);
  DdsHeader_t header;
  std::memcpy(&header, bytes + 4, sizeof(header));
  // Both size fields must equal the struct sizes; anything else is treated as not a DDS file.
  if (magic != DdsMagic || header.size != sizeof(DdsHeader_t) || header.pixelFormat.size != sizeof(DdsPixelFormat_t))
    return E_FAIL;
  file.header = header;
  // Only the DX10 FourCC means a second header follows, and the pixel data then starts at 148
  // instead of 128. Example: a 200-byte DX10 file gives data at offset 148 and a size of 52.
  if ((header.pixelFormat.flags & DdsFourCcFlag) && header.pixelFormat.fourCC == DdsFourCc('D', 'X', '1', '0')) {
    if (size < kDx10HeaderEnd) return E_FAIL;
    file.hasDx10 = true;
    std::memcpy(&file.dx10, bytes + kHeaderEnd, sizeof(file.dx10));
    // data points into the caller's bytes, which must stay alive and unchanged as long as file or
    // any layout built from it is in use.
    file.data = bytes + kDx10HeaderEnd;
    file.size = size - kDx10HeaderEnd;
  } else {
    file.data = bytes + kHeaderEnd;
    file.size = size - kHeaderEnd;
  }
  return S_OK;
}

HRESULT ReadDdsFile(const WCHAR* path, std::vector<std::uint8_t>& buffer, DdsFile_t& file) {
  file = DdsFile_t();
  if (!path) return E_POINTER;
  HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  // The Win32 error is returned as an HRESULT; file stays empty.
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());

  HRESULT result = S_OK;
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof(info))) {
    result = HRESULT_FROM_WIN32(GetLastError());
  } else if (info.EndOfFile.QuadPart > 0xFFFFFFFFll || info.EndOfFile.QuadPart < static_cast<LONGLONG>(kHeaderEnd)) {
    result = E_FAIL;
  } else {
    const DWORD size = static_cast<DWORD>(info.EndOfFile.QuadPart);
    try {
      // assign can throw bad_alloc, which becomes E_OUTOFMEMORY. The buffer owns the bytes that
      // file will point into, so it must outlive file and must not be resized.
      buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    }
    DWORD done = 0;
    // A single ReadFile call for the whole size; fewer bytes than asked is reported as E_FAIL.
    if (SUCCEEDED(result) && !ReadFile(handle, buffer.data(), size, &done, nullptr))
      result = HRESULT_FROM_WIN32(GetLastError());
    else if (SUCCEEDED(result) && done < size)
      result = E_FAIL;
  }
  // Closed on every path after a successful open, and before parsing.
  CloseHandle(handle);
  if (FAILED(result)) return result;
  return ParseDds(buffer.data(), buffer.size(), file);
}

// Tries flag kinds in a fixed order, RGB, then luminance, then alpha, then FourCC; the first flag
// present decides. An unmatched mask set or code gives DXGI_FORMAT_UNKNOWN, which PlanDdsTexture
// refuses.
DXGI_FORMAT DdsPixelFormatToDxgi(const DdsPixelFormat_t& pf) {
  // True only when all four masks match exactly, so a mask set with an alpha channel never matches
  // an entry without one.
  auto masks = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return pf.rBitMask == r && pf.gBitMask == g && pf.bBitMask == b && pf.aBitMask == a;
  };
  if (pf.flags & DdsRgbFlag) {
    if (pf.rgbBitCount == 32) {
      if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return DXGI_FORMAT_R8G8B8A8_UNORM;
      if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return DXGI_FORMAT_B8G8R8A8_UNORM;
      if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return DXGI_FORMAT_B8G8R8X8_UNORM;
      if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return DXGI_FORMAT_R10G10B10A2_UNORM;
      if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return DXGI_FORMAT_R16G16_UNORM;
      if (masks(0xFFFFFFFF, 0, 0, 0)) return DXGI_FORMAT_R32_FLOAT;
    } else if (pf.rgbBitCount == 16) {
      if (masks(0x7C00, 0x3E0, 0x1F, 0x8000)) return DXGI_FORMAT_B5G5R5A1_UNORM;
      if (masks(0xF800, 0x7E0, 0x1F, 0)) return DXGI_FORMAT_B5G6R5_UNORM;
      if (masks(0xF00, 0xF0, 0xF, 0xF000)) return DXGI_FORMAT_B4G4R4A4_UNORM;
    }
    return DXGI_FORMAT_UNKNOWN;
  }
  if (pf.flags & DdsLuminanceFlag) {
    if (pf.rgbBitCount == 8 && masks(0xFF, 0, 0, 0)) return DXGI_FORMAT_R8_UNORM;
    if (pf.rgbBitCount == 16 && masks(0xFFFF, 0, 0, 0)) return DXGI_FORMAT_R16_UNORM;
    if (pf.rgbBitCount == 16 && masks(0xFF, 0, 0, 0xFF00)) return DXGI_FORMAT_R8G8_UNORM;
    return DXGI_FORMAT_UNKNOWN;
  }
  if (pf.flags & DdsAlphaFlag) return pf.rgbBitCount == 8 ? DXGI_FORMAT_A8_UNORM : DXGI_FORMAT_UNKNOWN;
  if (pf.flags & DdsFourCcFlag) {
    switch (pf.fourCC) {
      case DdsFourCc('D', 'X', 'T', '1'):
        return DXGI_FORMAT_BC1_UNORM;
      // Pairs of codes map to one format: DXT2 and DXT3 both become BC2, and DXT4 and DXT5 both
      // become BC3.
      case DdsFourCc('D', 'X', 'T', '2'):
      case DdsFourCc('D', 'X', 'T', '3'):
        return DXGI_FORMAT_BC2_UNORM;
      case DdsFourCc('D', 'X', 'T', '4'):
      case DdsFourCc('D', 'X', 'T', '5'):
        return DXGI_FORMAT_BC3_UNORM;
      case DdsFourCc('A', 'T', 'I', '1'):
      case DdsFourCc('B', 'C', '4', 'U'):
        return DXGI_FORMAT_BC4_UNORM;
      case DdsFourCc('B', 'C', '4', 'S'):
        return DXGI_FORMAT_BC4_SNORM;
      case DdsFourCc('A', 'T', 'I', '2'):
      case DdsFourCc('B', 'C', '5', 'U'):
        return DXGI_FORMAT_BC5_UNORM;
      case DdsFourCc('B', 'C', '5', 'S'):
        return DXGI_FORMAT_BC5_SNORM;
      case DdsFourCc('R', 'G', 'B', 'G'):
        return DXGI_FORMAT_R8G8_B8G8_UNORM;
      case DdsFourCc('G', 'R', 'G', 'B'):
        return DXGI_FORMAT_G8R8_G8B8_UNORM;
      case DdsFourCc('Y', 'U', 'Y', '2'):
        return DXGI_FORMAT_YUY2;
      // Plain numbers stored as the FourCC select these wide and float formats directly.
      case 36:
        return DXGI_FORMAT_R16G16B16A16_UNORM;
      case 110:
        return DXGI_FORMAT_R16G16B16A16_SNORM;
      case 111:
        return DXGI_FORMAT_R16_FLOAT;
      case 112:
        return DXGI_FORMAT_R16G16_FLOAT;
      case 113:
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
      case 114:
        return DXGI_FORMAT_R32_FLOAT;
      case 115:
        return DXGI_FORMAT_R32G32_FLOAT;
      case 116:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
      default:
        return DXGI_FORMAT_UNKNOWN;
    }
  }
  return DXGI_FORMAT_UNKNOWN;
}

// Ranges of the enumeration's numeric values that share one size are tested first, and the switch
// covers formats outside those ranges. Block-compressed formats report their average per pixel, 4
// or 8 bits. An unknown format gives 0, which PlanDdsTexture refuses for DX10 files.
std::uint32_t DxgiFormatBitsPerPixel(DXGI_FORMAT f) {
  const std::uint32_t n = f;
  if (n >= 1 && n <= 4) return 128;
  if (n >= 5 && n <= 8) return 96;
  if (n >= 9 && n <= 22) return 64;
  if (n >= 23 && n <= 47) return 32;
  if (n >= 48 && n <= 59) return 16;
  if (n >= 60 && n <= 65) return 8;
  switch (f) {
    case DXGI_FORMAT_R1_UNORM:
      return 1;
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
    case DXGI_FORMAT_R8G8_B8G8_UNORM:
    case DXGI_FORMAT_G8R8_G8B8_UNORM:
      return 32;
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC1_UNORM_SRGB:
    case DXGI_FORMAT_BC4_TYPELESS:
    case DXGI_FORMAT_BC4_UNORM:
    case DXGI_FORMAT_BC4_SNORM:
      return 4;
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC2_UNORM_SRGB:
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC3_UNORM_SRGB:
    case DXGI_FORMAT_BC5_TYPELESS:
    case DXGI_FORMAT_BC5_UNORM:
    case DXGI_FORMAT_BC5_SNORM:
    case DXGI_FORMAT_BC6H_TYPELESS:
    case DXGI_FORMAT_BC6H_UF16:
    case DXGI_FORMAT_BC6H_SF16:
    case DXGI_FORMAT_BC7_TYPELESS:
    case DXGI_FORMAT_BC7_UNORM:
    case DXGI_FORMAT_BC7_UNORM_SRGB:
      return 8;
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_A8P8:
    case DXGI_FORMAT_B4G4R4A4_UNORM:
      return 16;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    case DXGI_FORMAT_AYUV:
    case DXGI_FORMAT_Y410:
    case DXGI_FORMAT_YUY2:
      return 32;
    case DXGI_FORMAT_Y416:
    case DXGI_FORMAT_Y210:
    case DXGI_FORMAT_Y216:
      return 64;
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_420_OPAQUE:
    case DXGI_FORMAT_NV11:
      return 12;
    case DXGI_FORMAT_P010:
    case DXGI_FORMAT_P016:
      return 24;
    case DXGI_FORMAT_AI44:
    case DXGI_FORMAT_IA44:
    case DXGI_FORMAT_P8:
      return 8;
    default:
      return 0;
  }
}

// Gives the bytes of one row, the number of rows and their product for one 2D slice of a mip;
// BuildTable multiplies by depth for volumes.
DdsSurfaceSize_t GetDdsSurfaceSize(std::uint64_t width, std::uint64_t height, DXGI_FORMAT format) {
  DdsSurfaceSize_t s;
  if (IsBlockCompressed(format)) {
    // BC1 and BC4 use 8-byte 4x4 blocks; the other BC formats use 16-byte blocks.
    const bool eightByteBlocks = (format >= DXGI_FORMAT_BC1_TYPELESS && format <= DXGI_FORMAT_BC1_UNORM_SRGB) ||
                                 (format >= DXGI_FORMAT_BC4_TYPELESS && format <= DXGI_FORMAT_BC4_SNORM);
    // Sides round up to whole 4x4 blocks. Example: BC1 at 5 by 3 gives 2 by 1 blocks, rowBytes 16
    // and surfaceBytes 16; a side of 0 gives 0.
    const std::uint64_t blocksWide = width > 0 ? std::max<std::uint64_t>(1, (width + 3) / 4) : 0;
    const std::uint64_t blocksHigh = height > 0 ? std::max<std::uint64_t>(1, (height + 3) / 4) : 0;
    s.rowBytes = blocksWide * (eightByteBlocks ? 8 : 16);
    s.rowCount = blocksHigh;
    s.surfaceBytes = s.rowBytes * blocksHigh;
    return s;
  }
  switch (format) {
    case DXGI_FORMAT_R8G8_B8G8_UNORM:
    case DXGI_FORMAT_G8R8_G8B8_UNORM:
    case DXGI_FORMAT_YUY2:
      // Two pixels share one 4-byte element, so odd widths round up: width 3 gives 8 bytes per
      // row.
      s.rowBytes = ((width + 1) / 2) * 4;
      s.rowCount = height;
      break;
    case DXGI_FORMAT_Y210:
    case DXGI_FORMAT_Y216:
      s.rowBytes = ((width + 1) / 2) * 8;
      s.rowCount = height;
      break;
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_420_OPAQUE:
    case DXGI_FORMAT_P010:
    case DXGI_FORMAT_P016: {
      const std::uint64_t bytesPerElement =
          (format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_420_OPAQUE) ? 2 : 4;
      s.rowBytes = ((width + 1) / 2) * bytesPerElement;
      // Example: height 5 gives 5 + 3 = 8 rows.
      s.rowCount = height + (height + 1) / 2;  // the luma plane, then the half-height chroma plane
      break;
    }
    case DXGI_FORMAT_NV11:
      // Four pixels share one 4-byte element, and the row count is doubled; width 5 gives 8 bytes
      // per row.
      s.rowBytes = ((width + 3) / 4) * 4;
      s.rowCount = height * 2;
      break;
    default:
      // Bits are rounded up to whole bytes: 32 bits per pixel at width 3 gives 12 bytes, and 1 bit
      // at width 10 gives 2.
      s.rowBytes = (width * DxgiFormatBitsPerPixel(format) + 7) / 8;
      s.rowCount = height;
      break;
  }
  s.surfaceBytes = s.rowBytes * s.rowCount;
  return s;
}

HRESULT PlanDdsTexture(const DdsFile_t& file, DdsLayout_t& layout) {
  // Reset first so a refusal leaves an empty layout.
  layout = DdsLayout_t();
  const DdsHeader_t& header = file.header;
  std::uint64_t width = header.width, height = header.height, depth = header.depth;
  // A mip count of 0 in the header means a single level.
  const std::uint32_t mipCount = header.mipMapCount ? header.mipMapCount : 1;
  // 64 bits: a cube array's count is multiplied by 6 before the limit is checked.
  std::uint64_t arraySize = 1;
  DXGI_FORMAT format;
  D3D11_RESOURCE_DIMENSION dimension;
  bool isCube = false;

  if (file.hasDx10) {
    arraySize = file.dx10.arraySize;
    // An array size of 0 is treated as invalid data rather than an empty texture.
    if (arraySize == 0) return DdsInvalidData;
    format = static_cast<DXGI_FORMAT>(file.dx10.dxgiFormat);
    // Refused: formats in the AI44 to A8P8 range and any format with no known bit size, since
    // every surface size rests on DxgiFormatBitsPerPixel.
    if ((format >= DXGI_FORMAT_AI44 && format <= DXGI_FORMAT_A8P8) || DxgiFormatBitsPerPixel(format) == 0)
      return DdsNotSupported;
    switch (file.dx10.resourceDimension) {
      case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        // A 1D texture may leave the height flag out, but when the flag is set the height must be
        // 1; height and depth are then forced to 1.
        if ((header.flags & DdsHeightFlag) && height != 1) return DdsInvalidData;
        height = depth = 1;
        dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
        break;
      case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        if (file.dx10.miscFlag & DdsMiscTextureCube) {
          // Six faces per cube, so an array of 2 cubes becomes 12 items; this happens before the
          // array limit is checked below.
          arraySize *= 6;
          isCube = true;
        }
        depth = 1;
        dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
        break;
      case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        // A 3D texture needs the volume flag in the main header and cannot be an array.
        if (!(header.flags & DdsVolumeFlag)) return DdsInvalidData;
        if (arraySize > 1) return DdsNotSupported;
        dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
        break;
      default:
        return DdsNotSupported;
    }
  } else {
    format = DdsPixelFormatToDxgi(header.pixelFormat);
    if (format == DXGI_FORMAT_UNKNOWN) return DdsNotSupported;
    if (header.flags & DdsVolumeFlag) {
      dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    } else {
      if (header.caps2 & DdsCubeMap) {
        // A legacy cube map must hold all six faces; a partial cube is refused.
        if ((header.caps2 & DdsCubeMapAllFaces) != DdsCubeMapAllFaces) return DdsNotSupported;
        arraySize = 6;
        isCube = true;
      }
      depth = 1;
      dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    }
  }

  // A side of 0 makes no texture.
  if (width == 0 || height == 0 || depth == 0) return DdsInvalidData;
  // Checked on the header's count, before any mip can be dropped.
  if (mipCount > D3D11_REQ_MIP_LEVELS) return DdsNotSupported;
  switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      if (arraySize > D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION || width > D3D11_REQ_TEXTURE1D_U_DIMENSION)
        return DdsNotSupported;
      break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
      if (arraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION || width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
          height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION)
        return DdsNotSupported;
      break;
    default:
      if (width > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION || height > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION ||
          depth > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION)
        return DdsNotSupported;
      break;
  }

  layout.dimension = dimension;
  layout.format = format;
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(height);
  layout.depth = static_cast<std::uint32_t>(depth);
  layout.mipCount = mipCount;
  layout.arraySize = static_cast<std::uint32_t>(arraySize);
  layout.isCube = isCube;
  // maxSize 0 keeps every mip, so this checks that the file holds every subresource and fills the
  // table, leaving the header's sizes.
  HRESULT result = BuildTable(file, 0, layout);
  // Cleared so that running out of data leaves the same empty layout as every other refusal.
  if (FAILED(result)) layout = DdsLayout_t();
  return result;
}

HRESULT DropLargeDdsMips(const DdsFile_t& file, std::uint32_t maxSize, DdsLayout_t& layout) {
  DdsLayout_t full;
  // Plans afresh from the file, so the full mip chain and the header's sizes are the starting
  // point even when layout already had mips dropped.
  HRESULT result = PlanDdsTexture(file, full);
  if (FAILED(result)) return result;
  // Second pass over the full plan with the limit; layout is replaced only when this succeeds and
  // is left untouched otherwise.
  result = BuildTable(file, maxSize, full);
  if (SUCCEEDED(result)) layout = std::move(full);
  return result;
}

std::uint32_t DdsMaxSizeForFeatureLevel(D3D_FEATURE_LEVEL level, D3D11_RESOURCE_DIMENSION dimension, bool isCube) {
  const bool volume = dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  // isCube only matters at levels 9_1 and 9_2; every level not listed uses the last pair of
  // limits.
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
      return isCube ? 512 : volume ? 256 : 2048;
    case D3D_FEATURE_LEVEL_9_3:
      return volume ? 256 : 4096;
    default:
      return volume ? 2048 : 8192;
  }
}

HRESULT CreateDdsResources(ID3D11Device* device, const DdsLayout_t& layout, D3D11_USAGE usage, UINT bindFlags,
                           UINT cpuAccessFlags, UINT miscFlags, bool sRGB, ID3D11Resource** texture,
                           ID3D11ShaderResourceView** view) {
  // The outputs are written only on full success; on any failure they keep their previous values.
  if (!device || !texture || !view) return E_POINTER;
  // sRGB swaps in the twin format for both the texture and the view; a format without a twin is
  // kept.
  const DXGI_FORMAT format = sRGB ? MakeSrgb(layout.format) : layout.format;
  // The table must hold arraySize times mipCount entries in item-then-mip order, as BuildTable
  // lays them out.
  const D3D11_SUBRESOURCE_DATA* initial = layout.subresources.data();
  D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
  viewDesc.Format = format;
  ID3D11Resource* resource = nullptr;
  HRESULT result;

  switch (layout.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: {
      // The cube flag is cleared for 1D and 3D textures, whatever the caller passed in miscFlags.
      D3D11_TEXTURE1D_DESC desc{layout.width, layout.mipCount, layout.arraySize, format, usage, bindFlags,
                                cpuAccessFlags, miscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE)};
      ID3D11Texture1D* created = nullptr;
      result = device->CreateTexture1D(&desc, initial, &created);
      resource = created;
      if (layout.arraySize > 1) {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
        viewDesc.Texture1DArray = {0, layout.mipCount, 0, layout.arraySize};
      } else {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
        viewDesc.Texture1D = {0, layout.mipCount};
      }
      break;
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: {
      // For 2D the cube flag follows layout.isCube, added or cleared regardless of miscFlags.
      D3D11_TEXTURE2D_DESC desc{layout.width, layout.height, layout.mipCount, layout.arraySize, format, {1, 0},
                                usage, bindFlags, cpuAccessFlags,
                                layout.isCube ? miscFlags | D3D11_RESOURCE_MISC_TEXTURECUBE
                                              : miscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE)};
      ID3D11Texture2D* created = nullptr;
      result = device->CreateTexture2D(&desc, initial, &created);
      resource = created;
      // More than six items in a cube layout makes a cube array counted in whole cubes, so 12
      // items give 2; exactly six gives a single cube view.
      if (layout.isCube && layout.arraySize > 6) {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
        viewDesc.TextureCubeArray = {0, layout.mipCount, 0, layout.arraySize / 6};
      } else if (layout.isCube) {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        viewDesc.TextureCube = {0, layout.mipCount};
      } else if (layout.arraySize > 1) {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        viewDesc.Texture2DArray = {0, layout.mipCount, 0, layout.arraySize};
      } else {
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D = {0, layout.mipCount};
      }
      break;
    }
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
      D3D11_TEXTURE3D_DESC desc{layout.width, layout.height, layout.depth, layout.mipCount, format, usage,
                                bindFlags, cpuAccessFlags,
                                miscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE)};
      ID3D11Texture3D* created = nullptr;
      result = device->CreateTexture3D(&desc, initial, &created);
      resource = created;
      viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      viewDesc.Texture3D = {0, layout.mipCount};
      break;
    }
    default:
      return DdsNotSupported;
  }
  if (FAILED(result)) return result;
  // A reported success without a texture is still treated as a failure.
  if (!resource) return E_FAIL;

  ID3D11ShaderResourceView* createdView = nullptr;
  result = device->CreateShaderResourceView(resource, &viewDesc, &createdView);
  // The texture is released when no view was made, so the caller receives neither object.
  if (FAILED(result) || !createdView) {
    resource->Release();
    return FAILED(result) ? result : E_FAIL;
  }
  *texture = resource;
  *view = createdView;
  // On success the caller owns one reference to each of the texture and the view.
  return S_OK;
}

HRESULT CreateTextureFromDds(ID3D11Device* device, const DdsFile_t& file, D3D11_USAGE usage, UINT bindFlags,
                             UINT cpuAccessFlags, UINT miscFlags, bool sRGB, ID3D11Resource** texture,
                             ID3D11ShaderResourceView** view) {
  if (!device || !texture || !view) return E_POINTER;
  DdsLayout_t layout;
  HRESULT result = PlanDdsTexture(file, layout);
  if (FAILED(result)) return result;
  result = CreateDdsResources(device, layout, usage, bindFlags, cpuAccessFlags, miscFlags, sRGB, texture, view);
  // Retried only with more than one mip, since a single level has nothing to drop. Example: an
  // 8192-wide 2D texture with 14 mips on level 9_3 gets maxSize 4096, drops one mip and retries at
  // 4096 with 13 mips.
  if (FAILED(result) && layout.mipCount > 1) {
    const std::uint32_t maxSize = DdsMaxSizeForFeatureLevel(device->GetFeatureLevel(), layout.dimension, layout.isCube);
    // If dropping fails, its result is returned instead of the creation failure.
    result = DropLargeDdsMips(file, maxSize, layout);
    if (SUCCEEDED(result))
      result = CreateDdsResources(device, layout, usage, bindFlags, cpuAccessFlags, miscFlags, sRGB, texture, view);
  }
  return result;
}
