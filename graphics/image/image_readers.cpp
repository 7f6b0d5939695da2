#include "graphics/image/image_readers.h"

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/file.h"
#include "platform/kernel.h"
#include "platform/tga.h"

// ---- PNG ----

namespace {

constexpr std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Input of one PNG read: an open file (after its signature) or bytes in memory (position past the signature).
struct PngSource {
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
};

struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colorType = 0;
  std::size_t rowBytes = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->position) png_error(png, "truncated");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

// Errors end the read through the jump buffer; neither errors nor warnings are printed.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// The two libpng phases jump back here on error. They hold no object with a destructor, so the jump skips none.
bool ReadPngHeader(png_structp png, png_infop info, PngSource* source, PngInfo* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Limits first, so that the header of a huge image is refused before anything is allocated for it.
  png_set_user_limits(png, MaxImageDimension, MaxImageDimension);
  png_set_chunk_malloc_max(png, 8u << 20);
  if (source->file) {
    png_init_io(png, source->file);
  } else {
    png_set_read_fn(png, source, ReadPngBytes);
  }
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bitDepth = png_get_bit_depth(png, info);
  out->colorType = png_get_color_type(png, info);
  out->rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool ReadPngRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

bool DecodePngSource(PngSource& source, DecodedImage_t& image, std::uint8_t& bitDepth) {
  image = DecodedImage_t();
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }

  bool ok = false;
  PngInfo header;
  if (ReadPngHeader(png, info, &source, &header)) {
    bitDepth = static_cast<std::uint8_t>(header.bitDepth);
    const int channels = header.colorType == PNG_COLOR_TYPE_RGB ? 3 : header.colorType == PNG_COLOR_TYPE_RGBA ? 4 : 0;
    const std::size_t stride = static_cast<std::size_t>(header.width) * 4;
    // Only 8-bit RGB and RGBA; refused before the pixels are read, as nothing else could become the texture.
    if (header.bitDepth == 8 && channels != 0 && header.width > 0 && header.height > 0 &&
        header.width <= MaxImageDimension && header.height <= MaxImageDimension &&
        header.rowBytes == static_cast<std::size_t>(header.width) * channels) {
      try {
        image.pixels.resize(stride * header.height);
        std::vector<png_bytep> rows(header.height);
        for (std::uint32_t y = 0; y < header.height; ++y) rows[y] = image.pixels.data() + y * stride;
        ok = ReadPngRows(png, rows.data());
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      if (ok && channels == 3) {
        // Widen each row in place from its end: RGB -> RGBA with alpha 255.
        for (std::uint32_t y = 0; y < header.height; ++y) {
          std::uint8_t* row = image.pixels.data() + y * stride;
          for (std::size_t x = header.width; x-- > 0;) {
            row[x * 4 + 3] = 0xFF;
            row[x * 4 + 2] = row[x * 3 + 2];
            row[x * 4 + 1] = row[x * 3 + 1];
            row[x * 4 + 0] = row[x * 3 + 0];
          }
        }
      }
    }
    if (ok) {
      image.width = header.width;
      image.height = header.height;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) image = DecodedImage_t();
  return ok;
}

}  // namespace

bool ReadPng(const std::string& path, DecodedImage_t& image, std::uint8_t& bitDepth) {
  image = DecodedImage_t();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::uint8_t signature[8];
  bool ok = std::fread(signature, 1, sizeof(signature), file) == sizeof(signature) &&
            std::memcmp(signature, kPngSignature, sizeof(signature)) == 0;
  if (ok) {
    PngSource source;
    source.file = file;
    ok = DecodePngSource(source, image, bitDepth);
  }
  std::fclose(file);
  return ok;
}

bool DecodePng(const std::uint8_t* data, std::size_t size, DecodedImage_t& image, std::uint8_t& bitDepth) {
  image = DecodedImage_t();
  if (size < sizeof(kPngSignature) || std::memcmp(data, kPngSignature, sizeof(kPngSignature)) != 0) return false;
  PngSource source;
  source.data = data;
  source.size = size;
  source.position = sizeof(kPngSignature);
  return DecodePngSource(source, image, bitDepth);
}

// ---- TGA ----

bool DecodeTga(tga::FileInterface& file, DecodedImage_t& image) {
  image = DecodedImage_t();
  tga::Decoder decoder(&file);
  tga::Header header;
  if (!decoder.readHeader(header)) return false;
  // Colour-mapped and grey images would need another pixel layout than the RGBA texture: refused.
  if (!header.isRgb()) return false;
  if (header.width > MaxImageDimension || header.height > MaxImageDimension) return false;
  // A short file is refused before room for its pixels is set aside.
  if (!decoder.canHoldImage(header)) return false;

  const std::size_t stride = static_cast<std::size_t>(header.width) * 4;
  try {
    image.pixels.assign(stride * header.height, 0);
  } catch (const std::bad_alloc&) {
    image = DecodedImage_t();
    return false;
  }
  tga::Image target;
  target.pixels = image.pixels.data();
  target.bytesPerPixel = 4;
  target.rowstride = stride;
  if (!decoder.readImage(header, target)) {
    image = DecodedImage_t();
    return false;
  }

  // Many writers store 32-bit images with an alpha channel of zeros: such an image is meant to be opaque, unless it
  // is wholly black (then it is taken as a transparent one).
  if (tga::Decoder::hasAlpha(header)) {
    bool anyAlpha = false, anyColour = false;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      anyColour |= (image.pixels[i] | image.pixels[i + 1] | image.pixels[i + 2]) != 0;
      anyAlpha |= image.pixels[i + 3] != 0;
    }
    if (!anyAlpha && anyColour)
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
  }
  image.width = header.width;
  image.height = header.height;
  return true;
}

bool ReadTga(const std::string& path, DecodedImage_t& image) {
  image = DecodedImage_t();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  tga::StdioFileInterface source(file);
  bool ok = DecodeTga(source, image);
  std::fclose(file);
  return ok;
}

// ---- JPEG ----

JpegResult DecodeJpegImage(const std::uint8_t* data, std::size_t size, DecodedImage_t& image) {
  image = DecodedImage_t();
  // The decoder counts its input in 31 bits; a larger input is no image we would show.
  if (size > 0x7FFFFFFFu) return JpegUnsupported;
  JpegDecoder_t* decoder = NewJpegDecoder();
  if (!decoder) return JpegOutOfMemory;
  JpegResult result = DecodeJpeg(decoder, data, static_cast<std::uint32_t>(size));
  if (result == JpegOk) {
    try {
      const std::size_t count = static_cast<std::size_t>(decoder->width) * decoder->height;
      image.pixels.resize(count * 4);
      std::uint8_t* out = image.pixels.data();
      if (decoder->componentCount == 1) {
        const std::uint8_t* grey = decoder->components[0].pixels;
        for (std::size_t i = 0; i < count; ++i, out += 4) {
          out[0] = out[1] = out[2] = grey[i];
          out[3] = 0xFF;
        }
      } else {
        const std::uint8_t* rgb = decoder->rgb;
        for (std::size_t i = 0; i < count; ++i, out += 4, rgb += 3) {
          out[0] = rgb[0];
          out[1] = rgb[1];
          out[2] = rgb[2];
          out[3] = 0xFF;
        }
      }
      image.width = static_cast<std::uint32_t>(decoder->width);
      image.height = static_cast<std::uint32_t>(decoder->height);
    } catch (const std::bad_alloc&) {
      image = DecodedImage_t();
      result = JpegOutOfMemory;
    }
  }
  ReleaseJpegDecoder(decoder);
  return result;
}

bool ReadJpeg(const std::string& path, DecodedImage_t& image) {
  image = DecodedImage_t();
  File_t file;
  if (file.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL) != 0) return false;
  const std::uint64_t size = file.GetSize();
  if (size > 0x7FFFFFFFu) return false;

  // Read in blocks; a block that fails to read stays zero and the decoder judges the result.
  MemoryFile_t memory;
  constexpr std::uint32_t kBlock = 0x4000;
  try {
    memory.data.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::uint64_t offset = 0; offset < size; offset += kBlock) {
    std::uint32_t length = static_cast<std::uint32_t>(size - offset < kBlock ? size - offset : kBlock);
    if (file.Seek(static_cast<std::int64_t>(offset), SeekFromStart) != 0) continue;
    file.Read(memory.data.data() + offset, length, nullptr);
  }
  file.Close();
  return DecodeJpegImage(memory.data.data(), memory.data.size(), image) == JpegOk;
}
