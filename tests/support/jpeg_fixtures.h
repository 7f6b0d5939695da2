// JPEG fixtures for the tests and the benchmark: libjpeg encodes and decodes (as the reference), and a writer of
// hand-made baseline streams for cases no encoder produces.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jpeg_fixture {

struct Settings {
  int width = 0;
  int height = 0;
  int components = 3;  // 1 grey, 3 YCbCr (from RGB), 4 CMYK
  int lumaH = 1;       // sampling factors of the first component; the others are 1 x 1
  int lumaV = 1;
  int quality = 90;
  int restartInterval = 0;  // in MCUs
  bool progressive = false;
  bool optimiseTables = false;  // Huffman tables fitted to the picture instead of the standard ones
};

// Interleaved samples of a smooth test picture with some detail: components bytes per pixel.
std::vector<std::uint8_t> TestPicture(int width, int height, int components);

// Encodes samples with libjpeg (integer DCT, optimised tables off); empty on failure.
std::vector<std::uint8_t> Encode(const Settings& settings, const std::vector<std::uint8_t>& samples);

// Decodes with libjpeg's default (accurate integer) settings to RGB, or grey for grey files; false on failure.
bool ReferenceDecode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& samples, int& width,
                     int& height, int& components);

// The quantised coefficients as libjpeg's entropy decoder reads them, multiplied by their quantisation values:
// per component its sampling factors and blocksWide x blocksHigh blocks of 64 coefficients in natural order,
// covering every whole MCU.
struct Coefficients {
  struct Plane {
    int ssx = 0, ssy = 0;
    int blocksWide = 0, blocksHigh = 0;
    std::vector<std::int32_t> values;
  };
  int width = 0;
  int height = 0;
  std::vector<Plane> planes;
};
bool ReadCoefficients(const std::vector<std::uint8_t>& file, Coefficients& coefficients);

// Offset of the first marker FF xx at or after from, or -1.
long FindMarker(const std::vector<std::uint8_t>& file, std::uint8_t marker, std::size_t from = 0);

// A minimal baseline grey stream: quantisation table of ones (or the given value), one DC and one AC table each
// with the given code lengths per symbol, and the entropy-coded bits as a string of '0' and '1' (byte stuffing and
// the 1-bit padding are added here).
struct HandMade {
  int width = 8;
  int height = 8;
  std::uint8_t quant = 1;
  std::vector<std::pair<std::uint8_t, int>> dcCodes;  // {symbol, length}, in canonical order
  std::vector<std::pair<std::uint8_t, int>> acCodes;
  std::string bits;
};
std::vector<std::uint8_t> Build(const HandMade& settings);

}  // namespace jpeg_fixture
