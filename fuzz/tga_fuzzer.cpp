// TGA: the tga library's header and image decoder and the reader's alpha rule.
#include <cstddef>
#include <cstdint>

#include "graphics/image/image_readers.h"
#include "platform/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tga::MemoryFileInterface source(data, size);
  DecodedImage_t image;
  if (DecodeTga(source, image) && image.pixels.size() != std::size_t{image.width} * image.height * 4)
    __builtin_trap();
  return 0;
}
