// Image files for the tests, written here: DDS headers with data, PNG through libpng's write path, and TGA headers.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/image/dds.h"

namespace image_fixture {

// A DDS file: the header fields a test sets, an optional extended header, and dataBytes of pattern bytes.
struct DdsBuilder {
  std::uint32_t magic = DdsMagic;
  DdsHeader_t header{};
  bool dx10 = false;
  DdsHeaderDx10_t extension{};
  std::size_t dataBytes = 0;
  std::vector<std::uint8_t> payload;  // the data when set, else dataBytes of pattern bytes

  DdsBuilder(std::uint32_t width, std::uint32_t height, std::uint32_t mips = 1) {
    header.size = sizeof(DdsHeader_t);
    header.flags = 0x1 | DdsHeightFlag | 0x4 | 0x1000;
    header.width = width;
    header.height = height;
    header.mipMapCount = mips;
    header.pixelFormat.size = sizeof(DdsPixelFormat_t);
  }
  DdsBuilder& FourCc(std::uint32_t code) {
    header.pixelFormat.flags = DdsFourCcFlag;
    header.pixelFormat.fourCC = code;
    return *this;
  }
  DdsBuilder& Masks(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                    std::uint32_t a) {
    header.pixelFormat.flags = flags;
    header.pixelFormat.rgbBitCount = bits;
    header.pixelFormat.rBitMask = r;
    header.pixelFormat.gBitMask = g;
    header.pixelFormat.bBitMask = b;
    header.pixelFormat.aBitMask = a;
    return *this;
  }
  DdsBuilder& Rgba() { return Masks(DdsRgbFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); }
  DdsBuilder& Dx10(DXGI_FORMAT format, std::uint32_t dimension, std::uint32_t arraySize = 1,
                   std::uint32_t misc = 0) {
    FourCc(DdsFourCc('D', 'X', '1', '0'));
    dx10 = true;
    extension = {static_cast<std::uint32_t>(format), dimension, misc, arraySize, 0};
    return *this;
  }
  DdsBuilder& Data(std::size_t bytes) {
    dataBytes = bytes;
    return *this;
  }
  DdsBuilder& Data(std::vector<std::uint8_t> bytes) {
    dataBytes = bytes.size();
    payload = std::move(bytes);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out(4 + sizeof(header) + (dx10 ? sizeof(extension) : 0) + dataBytes);
    std::memcpy(out.data(), &magic, 4);
    std::memcpy(out.data() + 4, &header, sizeof(header));
    if (dx10) std::memcpy(out.data() + 128, &extension, sizeof(extension));
    for (std::size_t i = 0; i < dataBytes; ++i)
      out[out.size() - dataBytes + i] = payload.empty() ? static_cast<std::uint8_t>(i * 7) : payload[i];
    return out;
  }
};

struct PngSettings {
  std::uint32_t width;
  std::uint32_t height;
  int colorType;  // PNG_COLOR_TYPE_*
  int bitDepth;
  bool interlaced = false;
};

// Samples as rows of raw bytes for the colour type and depth (a palette has two entries, red and blue); empty when
// libpng refuses them.
std::vector<std::uint8_t> MakePng(const PngSettings& settings, const std::vector<std::uint8_t>& samples);

// The 18-byte TGA header.
std::vector<std::uint8_t> TgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bpp,
                                    std::uint8_t descriptor, std::uint8_t idLength = 0,
                                    std::uint8_t colormapType = 0, std::uint16_t colormapLength = 0,
                                    std::uint8_t colormapDepth = 0);

}  // namespace image_fixture
