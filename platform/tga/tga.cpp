/*
 * Reads TGA images through a FileInterface whose ok flag any short read or skip clears for good.
 * Decoder::readHeader parses the little-endian header and skips the ID and colour map. readImage
 * then streams raw rows or run-length packets into PixelWriter, which converts each stored pixel
 * to RGBA and places it by the origin bits. canHoldImage and readImage read on from where
 * readHeader left the source, so it comes first.
 */
#include "platform/tga.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tga {

std::size_t StdioFileInterface::read(void* buffer, std::size_t size) {
  // Once good is false nothing more is read, so a failed source keeps returning 0 and the
  // decoder's loops stop.
  std::size_t done = good ? std::fread(buffer, 1, size, file) : 0;
  if (done != size) good = false;
  return done;
}

bool StdioFileInterface::skip(std::size_t count) {
  // Read rather than seek: a seek past the end succeeds and would hide a truncated file.
  std::uint8_t scratch[512];
  while (good && count > 0) {
    std::size_t step = count < sizeof(scratch) ? count : sizeof(scratch);
    // A short read clears good, which ends the loop even though count has not reached 0.
    count -= read(scratch, step);
  }
  return good;
}

std::size_t StdioFileInterface::remaining() {
  struct stat info;
  const long position = std::ftell(file);
  if (position < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return SIZE_MAX;
  // A pipe or terminal gives SIZE_MAX, so canHoldImage accepts it and truncation shows only as a
  // failed read.
  return info.st_size > position ? static_cast<std::size_t>(info.st_size - position) : 0;
}

std::size_t MemoryFileInterface::read(void* buffer, std::size_t count) {
  std::size_t left = size - position;
  std::size_t done = count <= left ? count : left;
  if (done > 0) std::memcpy(buffer, data + position, done);
  position += done;
  if (done != count) good = false;
  return done;
}

bool MemoryFileInterface::skip(std::size_t count) {
  // Compared against what is left rather than position + count, so a huge count cannot wrap
  // around.
  if (count > size - position) {
    position = size;
    good = false;
  } else {
    position += count;
  }
  return good;
}

namespace {

std::uint16_t Little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

bool ValidDepth(const Header& h) {
  switch (h.imageType) {
    case UncompressedRgb:
    case RleRgb:
      // 15-bit pixels take 2 bytes like 16-bit ones; PixelWriter tells them apart only through
      // hasAlpha.
      return h.bitsPerPixel == 15 || h.bitsPerPixel == 16 || h.bitsPerPixel == 24 || h.bitsPerPixel == 32;
    case UncompressedGray:
    case RleGray:
    case UncompressedColormapped:
    case RleColormapped:
      return h.bitsPerPixel == 8 || h.bitsPerPixel == 16;
    default:
      return false;
  }
}

// Scales a 5-bit channel to 8 bits by repeating its top bits: 31 gives 248|7 = 255, 16 gives 128|4
// = 132.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// Writes pixels in file order into their place in the image, following the origin bits.
class PixelWriter {
 public:
  PixelWriter(const Header& header, Image& image)
      : width(header.width),
        height(header.height),
        topDown(header.topToBottom()),
        mirrored(header.rightToLeft()),
        bytes((header.bitsPerPixel + 7) / 8),
        alpha(Decoder::hasAlpha(header)),
        image(image) {}

  std::size_t total() const { return static_cast<std::size_t>(width) * height; }
  unsigned sourceBytes() const { return bytes; }

  void put(std::size_t index, const std::uint8_t* source) {
    std::size_t row = index / width;
    std::size_t column = index % width;
    // Example: with width 4 and height 3, index 1 is row 0, column 1 in file order; a bottom-up
    // file puts it in row 2, and a mirrored one in column 2.
    if (!topDown) row = height - 1 - row;
    if (mirrored) column = width - 1 - column;
    std::uint8_t* out = image.pixels + row * image.rowstride + column * 4;
    switch (bytes) {
      case 2: {
        unsigned v = Little16(source);
        out[0] = Expand5((v >> 10) & 31);
        out[1] = Expand5((v >> 5) & 31);
        out[2] = Expand5(v & 31);
        // Alpha comes from the top bit only when hasAlpha holds (16-bit with attribute bits);
        // 15-bit and plain 16-bit pixels are opaque.
        out[3] = !alpha || (v & 0x8000) ? 0xFF : 0;
        break;
      }
      case 3:
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
        out[3] = 0xFF;
        break;
      default:
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
        out[3] = source[3];
        break;
    }
  }

 private:
  std::size_t width, height;
  bool topDown, mirrored;
  unsigned bytes;
  bool alpha;
  Image& image;
};

}  // namespace

bool Decoder::readHeader(Header& header) {
  std::uint8_t raw[18];
  if (file->read(raw, sizeof(raw)) != sizeof(raw)) return false;
  Header h;
  h.idLength = raw[0];
  h.colormapType = raw[1];
  h.imageType = raw[2];
  h.colormapOrigin = Little16(raw + 3);
  h.colormapLength = Little16(raw + 5);
  h.colormapDepth = raw[7];
  h.xOrigin = Little16(raw + 8);
  h.yOrigin = Little16(raw + 10);
  h.width = Little16(raw + 12);
  h.height = Little16(raw + 14);
  h.bitsPerPixel = raw[16];
  h.imageDescriptor = raw[17];
  // The caller's header is assigned only at the end, so it stays untouched when any check fails.
  if (h.colormapType > 1 || h.width == 0 || h.height == 0 || !ValidDepth(h)) return false;

  std::size_t skipBytes = h.idLength;
  // Example: 256 colour map entries of 24 bits add 256 * 3 = 768 bytes to the skip.
  if (h.colormapType == 1) skipBytes += static_cast<std::size_t>(h.colormapLength) * ((h.colormapDepth + 7u) / 8u);
  if (!file->skip(skipBytes)) return false;
  header = h;
  return true;
}

bool Decoder::canHoldImage(const Header& header) {
  const std::size_t pixels = static_cast<std::size_t>(header.width) * header.height;
  const std::size_t bytes = (header.bitsPerPixel + 7u) / 8u;
  // Example: a 100x100 24-bit image needs 30000 bytes raw, or (10000 + 127) / 128 = 79 repeat
  // packets of 4 bytes, 316 bytes, when run-length encoded.
  const std::size_t least = header.isRle() ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
  return file->remaining() >= least;
}

bool Decoder::hasAlpha(const Header& header) {
  return header.bitsPerPixel == 32 || (header.bitsPerPixel == 16 && header.attributeBits() > 0);
}

bool Decoder::readImage(const Header& header, Image& image) {
  // Checked again because the header may not come from readHeader.
  if (!header.isRgb() || !ValidDepth(header) || header.width == 0 || header.height == 0) return false;
  if (image.bytesPerPixel != 4 || !image.pixels || image.rowstride < static_cast<std::size_t>(header.width) * 4)
    return false;

  PixelWriter writer(header, image);
  const unsigned bytes = writer.sourceBytes();
  const std::size_t total = writer.total();

  if (header.imageType == UncompressedRgb) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(header.width) * bytes);
    for (std::size_t index = 0; index < total; index += header.width) {
      if (file->read(row.data(), row.size()) != row.size()) return false;
      for (std::size_t x = 0; x < header.width; ++x) writer.put(index + x, row.data() + x * bytes);
    }
    return true;
  }

  // Run-length packets: a count byte (top bit: repeat one pixel, else literal pixels) for 1 to 128 pixels. A
  // packet may run on into the next row; pixels beyond the last one are dropped.
  std::uint8_t packet[128 * 4];
  std::size_t index = 0;
  while (index < total) {
    std::uint8_t count;
    if (file->read(&count, 1) != 1) return false;
    // Count byte 0x85 repeats one pixel 6 times; 0x05 is followed by 6 literal pixels.
    std::size_t n = (count & 0x7F) + 1u;
    if (count & 0x80) {
      if (file->read(packet, bytes) != bytes) return false;
      for (std::size_t i = 0; i < n && index < total; ++i) writer.put(index++, packet);
    } else {
      // At most 128 pixels of 4 bytes, exactly the size of packet.
      if (file->read(packet, n * bytes) != n * bytes) return false;
      for (std::size_t i = 0; i < n && index < total; ++i) writer.put(index++, packet + i * bytes);
    }
  }
  return true;
}

}  // namespace tga
