// Readers of PNG, TGA and JPEG images into 8-bit RGBA pixels, each from a file path and from bytes or a byte
// source (the latter for tests and fuzzing). DDS files keep their own format and have their own reader (dds.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "graphics/image/jpeg_decoder.h"

namespace tga {
class FileInterface;
}

// Largest width or height of an image that becomes a texture.
inline constexpr std::uint32_t MaxImageDimension = 16384;

// Bytes R, G, B, A; rows top to bottom, width x 4 bytes apart.
struct DecodedImage_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// PNG through libpng: 8-bit RGB (alpha 255 added) or RGBA only; palette, grey and 16-bit images, images above
// MaxImageDimension, a wrong signature and any libpng error give false. bitDepth receives the file's bit depth
// once its header has been read. On false the image is empty.
bool ReadPng(const std::string& path, DecodedImage_t& image, std::uint8_t& bitDepth);
bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedImage_t& image, std::uint8_t& bitDepth);

// TGA through the tga library: true-colour images (types 2 and 10) only. A 32-bit or alpha-carrying 16-bit image
// whose alpha bytes are all 0 while some pixel has colour is made opaque. On false the image is empty.
bool ReadTga(const std::string& path, DecodedImage_t& image);
bool DecodeTga(tga::FileInterface& file, DecodedImage_t& image);

// JPEG through DecodeJpeg; grey images become R = G = B, alpha is 255. DecodeJpegImage returns the decoder's
// result; on anything but JpegOk (or false) the image is empty.
bool ReadJpeg(const std::string& path, DecodedImage_t& image);
JpegResult DecodeJpegImage(const std::uint8_t* data, std::size_t size, DecodedImage_t& image);
