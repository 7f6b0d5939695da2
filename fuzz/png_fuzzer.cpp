// PNG: libpng's read path as the reader drives it, with its limits.
#include <cstddef>
#include <cstdint>

#include "graphics/image/image_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodedImage_t image;
  std::uint8_t bitDepth = 0;
  if (DecodePng(data, size, image, bitDepth) && image.pixels.size() != std::size_t{image.width} * image.height * 4)
    __builtin_trap();
  return 0;
}
