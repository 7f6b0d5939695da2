// A small decoder for baseline JPEG (sequential DCT, Huffman coding, 8-bit samples, one interleaved scan of one
// or three components). Anything outside that subset is refused with a result code, never decoded approximately.
#pragma once

#include <cstddef>
#include <cstdint>

enum JpegResult : std::int32_t {
  JpegOk = 0,
  JpegNotAJpeg = 1,
  JpegUnsupported = 2,
  JpegOutOfMemory = 3,
  JpegInternalError = 4,  // defined, never produced
  JpegSyntaxError = 5,
  JpegFinished = 6,  // ends the marker loop after the scan; never returned
};

// Largest width or height decoded; larger frames are refused as unsupported.
inline constexpr std::int32_t JpegMaxDimension = 16384;

struct JpegComponent_t {
  std::int32_t id;
  std::int32_t ssx, ssy;  // sampling factors
  std::int32_t width, height;  // plane size in samples
  std::int32_t stride;
  std::int32_t qtSelect;
  std::int32_t acTable;
  std::int32_t dcTable;
  std::int32_t dcPrediction;
  std::uint8_t* pixels;
};

struct JpegHuffmanCode_t {
  std::uint8_t bits;  // code length; 0 marks a bit pattern that starts no code
  std::uint8_t code;  // the symbol
};

// One context per decode, zero-filled before use (NewJpegDecoder does it).
struct JpegDecoder_t {
  std::int32_t error;
  const std::uint8_t* pos;
  std::int32_t size;    // bytes left in the input
  std::int32_t length;  // bytes left in the current marker segment
  std::int32_t width, height;
  std::int32_t mbWidth, mbHeight;
  std::int32_t mbSizeX, mbSizeY;
  std::int32_t componentCount;
  JpegComponent_t components[3];
  std::int32_t qtUsed, qtAvailable;
  std::uint8_t qTables[4][64];
  JpegHuffmanCode_t huffmanTables[4][65536];  // 0, 1: DC tables; 2, 3: AC tables
  std::uint32_t bitBuffer;  // unsigned: bytes are shifted through it without end
  std::int32_t bitCount;
  std::int32_t block[64];
  std::int32_t restartInterval;
  std::uint8_t* rgb;
  std::uint8_t zigzag[64];
  void* (*allocate)(std::size_t);
  void (*free)(void*);
};

// Decodes a whole file held in memory. On JpegOk the caller reads width, height, componentCount and either the
// grey plane components[0].pixels (rows width bytes apart) or rgb (width x height x 3). On failure the planes
// allocated so far stay in the context, which the caller releases.
JpegResult DecodeJpeg(JpegDecoder_t* decoder, const std::uint8_t* data, std::uint32_t length);

// A zero-filled context with the standard zigzag order and malloc/free; null when memory is short.
JpegDecoder_t* NewJpegDecoder();

// Frees the planes and the RGB buffer with the context's free function, then the context. Null is ignored.
void ReleaseJpegDecoder(JpegDecoder_t* decoder);
