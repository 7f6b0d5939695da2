// PNG: libpng's read path as the reader drives it, with its limits. The chunk CRCs are put right first, so that
// mutated files get past libpng's checksums into the image data.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/image/image_readers.h"

namespace {

std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void FixChunkCrcs(std::vector<std::uint8_t>& file) {
  std::size_t pos = 8;
  while (pos + 12 <= file.size()) {
    const std::uint32_t length = Big32(&file[pos]);
    if (length > file.size() - pos - 12) break;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &file[pos + 4], length + 4));
    std::uint8_t* out = &file[pos + 8 + length];
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    pos += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  FixChunkCrcs(file);
  DecodedImage_t image;
  std::uint8_t bitDepth = 0;
  if (DecodePng(file.data(), file.size(), image, bitDepth) &&
      image.pixels.size() != std::size_t{image.width} * image.height * 4)
    __builtin_trap();
  return 0;
}
