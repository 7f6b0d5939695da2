/*
 * Builds image files in memory for the tests. MakePng drives libpng's write path into a byte
 * vector through custom callbacks, and TgaHeader packs the 18 header bytes with little-endian
 * 16-bit fields. MakePng creates the libpng structures and points row pointers into a copy of the
 * samples. WritePngRows then writes under libpng's setjmp error handling, and MakePng destroys the
 * structures whatever the outcome.
 */
#include "tests/support/image_fixtures.h"

#include <png.h>

#include <csetjmp>

namespace image_fixture {

namespace {

// The write callback appends each chunk libpng produces to the vector registered as the io
// pointer.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Flushing has nothing to do, because the output is a vector in memory.
void NoFlush(png_structp) {}

// libpng reports errors by a jump back here; nothing here needs a destructor.
bool WritePngRows(png_structp png, png_infop info, const PngSettings& settings, png_bytepp rows,
                  std::vector<std::uint8_t>* out) {
  // setjmp returns nonzero when libpng jumps back after an error, and the function then reports
  // false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, settings.width, settings.height, settings.bitDepth, settings.colorType,
               settings.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette is written only for the palette colour type.
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  if (settings.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> MakePng(const PngSettings& settings, const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The row length comes from the total size: 16 sample bytes over a height of 4 give 4 bytes per
  // row.
  const std::size_t rowBytes = samples.size() / settings.height;
  std::vector<png_bytep> rows(settings.height);
  // png_write_image takes non-const row pointers, so the rows point into a copy instead of the
  // caller's samples.
  std::vector<std::uint8_t> copy = samples;
  for (std::uint32_t y = 0; y < settings.height; ++y) rows[y] = copy.data() + y * rowBytes;
  const bool ok = WritePngRows(png, info, settings, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
  // A failed write drops any partial output, so the caller gets an empty vector.
  if (!ok) out.clear();
  return out;
}

std::vector<std::uint8_t> TgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bpp,
                                    std::uint8_t descriptor, std::uint8_t idLength, std::uint8_t colormapType,
                                    std::uint16_t colormapLength, std::uint8_t colormapDepth) {
  // The field order is id length, colour map type, image type, a zero first map index, map length,
  // map depth, four zero bytes for the x and y origin, then width, height, bpp and descriptor. A
  // width of 300 is written as 0x2C then 0x01.
  return {idLength,
          colormapType,
          type,
          0,
          0,
          static_cast<std::uint8_t>(colormapLength),
          static_cast<std::uint8_t>(colormapLength >> 8),
          colormapDepth,
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(height >> 8),
          bpp,
          descriptor};
}

}  // namespace image_fixture
