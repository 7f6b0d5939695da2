// The tga library of the platform layer: a reader of Truevision TGA images over a small file interface.
//
// The decoder reads the 18-byte header (skipping the image ID and any colour map after it) and decodes true-colour
// images, uncompressed (type 2) or run-length encoded (type 10), at 15, 16, 24 or 32 bits per pixel into 8-bit
// RGBA rows laid out top to bottom and left to right, whatever the origin bits of the file say. Colour-mapped and
// grey images are recognised by the header but not decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tga {

enum ImageType : std::uint8_t {
  NoImage = 0,
  UncompressedColormapped = 1,
  UncompressedRgb = 2,
  UncompressedGray = 3,
  RleColormapped = 9,
  RleRgb = 10,
  RleGray = 11,
};

// Byte source of the decoder. read() returns the count of bytes read; a short read makes ok() false for good.
class FileInterface {
 public:
  virtual ~FileInterface() = default;
  virtual bool ok() const = 0;
  virtual std::size_t read(void* buffer, std::size_t size) = 0;
  // Moves forward by count bytes; false (and ok() false) when the source ends first.
  virtual bool skip(std::size_t count) = 0;
  // Bytes left from the current position; SIZE_MAX when the source cannot tell.
  virtual std::size_t remaining() = 0;
};

// Over an open stdio file; the file stays the caller's to close.
class StdioFileInterface final : public FileInterface {
 public:
  explicit StdioFileInterface(std::FILE* file) : file(file) {}
  bool ok() const override { return good; }
  std::size_t read(void* buffer, std::size_t size) override;
  bool skip(std::size_t count) override;
  std::size_t remaining() override;

 private:
  std::FILE* file;
  bool good = true;
};

// Over bytes in memory that outlive the interface.
class MemoryFileInterface final : public FileInterface {
 public:
  MemoryFileInterface(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool ok() const override { return good; }
  std::size_t read(void* buffer, std::size_t count) override;
  bool skip(std::size_t count) override;
  std::size_t remaining() override { return size - position; }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
  bool good = true;
};

struct Header {
  std::uint8_t idLength = 0;
  std::uint8_t colormapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t colormapOrigin = 0;
  std::uint16_t colormapLength = 0;
  std::uint8_t colormapDepth = 0;
  std::uint16_t xOrigin = 0;
  std::uint16_t yOrigin = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bitsPerPixel = 0;
  std::uint8_t imageDescriptor = 0;

  bool isRgb() const { return imageType == UncompressedRgb || imageType == RleRgb; }
  bool isRle() const { return imageType >= RleColormapped; }
  // Origin bits of the descriptor: rows stored from the top (0x20), pixels stored from the right (0x10).
  bool topToBottom() const { return (imageDescriptor & 0x20) != 0; }
  bool rightToLeft() const { return (imageDescriptor & 0x10) != 0; }
  // Attribute (alpha) bits per pixel that the descriptor announces.
  int attributeBits() const { return imageDescriptor & 0x0F; }
};

// Destination of the decoder: width x height pixels of bytesPerPixel bytes (4: R, G, B, A), rows rowstride bytes
// apart. The caller owns the pixels.
struct Image {
  std::uint8_t* pixels = nullptr;
  std::uint32_t bytesPerPixel = 0;
  std::size_t rowstride = 0;
};

class Decoder {
 public:
  explicit Decoder(FileInterface* file) : file(file) {}

  // Reads and checks the header and moves past the image ID and the colour map. False when the file is too short
  // or the header is not one of a TGA image (unknown type, zero size, impossible pixel depth).
  bool readHeader(Header& header);

  // Decodes the image of a true-colour header into 4-byte RGBA pixels. False for other image types, for another
  // pixel size, and when the data ends before the last pixel; rows decoded until then are left in the buffer.
  bool readImage(const Header& header, Image& image);

  // Whether the source still holds the least data the image can take (every pixel stored, or every pixel in runs
  // of 128), so that a caller need not set aside room for an image whose data is missing.
  bool canHoldImage(const Header& header);

  // Whether the image carries an alpha channel: 32-bit pixels, or 16-bit pixels whose descriptor announces an
  // attribute bit. Images without one are decoded with alpha 255.
  static bool hasAlpha(const Header& header);

 private:
  FileInterface* file;
};

}  // namespace tga
