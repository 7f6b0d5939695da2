// DDS files: the header, the layout of the pixel data in subresources, and the Direct3D texture made from them.
// The data keeps its own format (block-compressed, packed, float ...); nothing is converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d11.h"
#include "platform/types.h"

inline constexpr std::uint32_t DdsMagic = 0x20534444;  // "DDS "

// Pixel-format flags.
inline constexpr std::uint32_t DdsFourCcFlag = 0x4;
inline constexpr std::uint32_t DdsRgbFlag = 0x40;
inline constexpr std::uint32_t DdsLuminanceFlag = 0x20000;
inline constexpr std::uint32_t DdsAlphaFlag = 0x2;
// Header flags and caps.
inline constexpr std::uint32_t DdsHeightFlag = 0x2;
inline constexpr std::uint32_t DdsVolumeFlag = 0x800000;
inline constexpr std::uint32_t DdsCubeMap = 0x200;
inline constexpr std::uint32_t DdsCubeMapAllFaces = 0xFE00;
inline constexpr std::uint32_t DdsMiscTextureCube = 0x4;

// Results beside the common HRESULTs.
inline constexpr HRESULT DdsInvalidData = static_cast<HRESULT>(0x8007000D);  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA)
inline constexpr HRESULT DdsNotSupported = static_cast<HRESULT>(0x80070032);  // ... (ERROR_NOT_SUPPORTED)
inline constexpr HRESULT DdsEndOfFile = static_cast<HRESULT>(0x80070026);  // ... (ERROR_HANDLE_EOF)

constexpr std::uint32_t DdsFourCc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

struct DdsPixelFormat_t {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t fourCC;
  std::uint32_t rgbBitCount;
  std::uint32_t rBitMask, gBitMask, bBitMask, aBitMask;
};

// The 124 bytes after the magic.
struct DdsHeader_t {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t height;
  std::uint32_t width;
  std::uint32_t pitchOrLinearSize;
  std::uint32_t depth;
  std::uint32_t mipMapCount;
  std::uint32_t reserved1[11];
  DdsPixelFormat_t pixelFormat;
  std::uint32_t caps, caps2, caps3, caps4;
  std::uint32_t reserved2;
};
static_assert(sizeof(DdsHeader_t) == 124);

// The extended header after a "DX10" code.
struct DdsHeaderDx10_t {
  std::uint32_t dxgiFormat;
  std::uint32_t resourceDimension;  // 2 1D, 3 2D, 4 3D
  std::uint32_t miscFlag;
  std::uint32_t arraySize;
  std::uint32_t miscFlags2;
};
static_assert(sizeof(DdsHeaderDx10_t) == 20);

// A checked DDS file in memory: the headers (copied out) and the pixel data (pointing into the caller's bytes).
struct DdsFile_t {
  DdsHeader_t header{};
  bool hasDx10 = false;
  DdsHeaderDx10_t dx10{};
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Checks magic, sizes and the extended header of a whole file held in memory. E_FAIL when it is no DDS file.
HRESULT ParseDds(const std::uint8_t* bytes, std::size_t size, DdsFile_t& file);

// Reads a whole file into buffer (replacing its content) and parses it. E_POINTER for a null path; the Win32
// error as an HRESULT when the file cannot be opened or read; E_FAIL for a short read, a file below 128 bytes or
// above 0xFFFFFFFF bytes, and for what ParseDds refuses.
HRESULT ReadDdsFile(const WCHAR* path, std::vector<std::uint8_t>& buffer, DdsFile_t& file);

DXGI_FORMAT DdsPixelFormatToDxgi(const DdsPixelFormat_t& format);
std::uint32_t DxgiFormatBitsPerPixel(DXGI_FORMAT format);

struct DdsSurfaceSize_t {
  std::uint64_t rowBytes = 0;
  std::uint64_t rowCount = 0;
  std::uint64_t surfaceBytes = 0;
};
DdsSurfaceSize_t GetDdsSurfaceSize(std::uint64_t width, std::uint64_t height, DXGI_FORMAT format);

// The texture a DDS file describes, and where each subresource's data lies.
struct DdsLayout_t {
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  std::uint32_t width = 0, height = 0, depth = 0;  // of the first mip in the table
  std::uint32_t mipCount = 0;                      // mips per array item in the table
  std::uint32_t arraySize = 0;                     // array items, six per cube
  bool isCube = false;
  std::vector<D3D11_SUBRESOURCE_DATA> subresources;  // array item by array item, mip by mip
};

// Reads dimension, format, sizes and limits from the headers and builds the table of every mip
// (DdsInvalidData, DdsNotSupported, DdsEndOfFile on the refusals).
HRESULT PlanDdsTexture(const DdsFile_t& file, DdsLayout_t& layout);

// Builds the table again without the mips larger than maxSize in any direction (the count left out is that of
// the first array item); the layout's size becomes that of the first mip kept. E_FAIL when none is left.
HRESULT DropLargeDdsMips(const DdsFile_t& file, std::uint32_t maxSize, DdsLayout_t& layout);

// The largest texture side the feature level takes, for the dimension.
std::uint32_t DdsMaxSizeForFeatureLevel(D3D_FEATURE_LEVEL level, D3D11_RESOURCE_DIMENSION dimension, bool isCube);

// Creates the texture with all its subresources and a view over all its mips. The result is the 1D, 2D or 3D
// texture; a failed view releases it.
HRESULT CreateDdsResources(ID3D11Device* device, const DdsLayout_t& layout, D3D11_USAGE usage, UINT bindFlags,
                           UINT cpuAccessFlags, UINT miscFlags, bool sRGB, ID3D11Resource** texture,
                           ID3D11ShaderResourceView** view);

// PlanDdsTexture, then CreateDdsResources; when that fails and the file has several mips, once more without the
// mips beyond the device's feature level.
HRESULT CreateTextureFromDds(ID3D11Device* device, const DdsFile_t& file, D3D11_USAGE usage, UINT bindFlags,
                             UINT cpuAccessFlags, UINT miscFlags, bool sRGB, ID3D11Resource** texture,
                             ID3D11ShaderResourceView** view);
