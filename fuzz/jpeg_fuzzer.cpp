// JPEG: the whole decoder and the RGBA conversion.
#include <cstddef>
#include <cstdint>

#include "graphics/image/image_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodedImage_t image;
  if (DecodeJpegImage(data, size, image) == JpegOk && image.pixels.size() != std::size_t{image.width} * image.height * 4)
    __builtin_trap();
  return 0;
}
