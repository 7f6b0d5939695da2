#include "graphics/image/jpeg_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// 2048 x sqrt(2) x cos(k pi / 16).
constexpr std::int32_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// The pixel loops are compiled twice, for AVX2 and for the baseline, and the loader picks the one the processor
// runs; both compute the same integers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORNAK_PIXEL_LOOP [[gnu::target_clones("avx2", "default")]]
#else
#define VORNAK_PIXEL_LOOP
#endif

// A DC prediction outside the range of 16-bit coefficients cannot come from 8-bit samples; refusing it keeps the
// products below from overflowing on hostile input.
constexpr std::int32_t kMaxDcPrediction = 32767;

std::int32_t Read16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// Advances through the input and the current segment. Running past the input is a syntax error and never moves
// the position beyond the end.
void Skip(JpegDecoder_t* d, std::int32_t count) {
  if (count > d->size) {
    d->pos += d->size;
    d->size = 0;
    d->length = 0;
    d->error = JpegSyntaxError;
    return;
  }
  d->pos += count;
  d->size -= count;
  d->length -= count;
  if (d->length < 0) d->error = JpegSyntaxError;
}

// Reads a segment's length field; afterwards length counts the segment's content bytes.
void ReadLength(JpegDecoder_t* d) {
  if (d->size < 2) {
    d->error = JpegSyntaxError;
    return;
  }
  d->length = Read16(d->pos);
  if (d->length > d->size || d->length < 2) {
    d->error = JpegSyntaxError;
    return;
  }
  Skip(d, 2);
}

void SkipSegment(JpegDecoder_t* d) {
  ReadLength(d);
  if (!d->error) Skip(d, d->length);
}

// ---- Entropy-coded data ----
// The scan reads through a 64-bit window held in locals. Bytes other than 0xFF enter it in bulk; a 0xFF and the
// byte after it are taken one at a time and only when their bits are needed, so the decoder meets a damaged marker
// exactly where a byte-at-a-time reader that looks 16 bits ahead would, and never one beyond the last code it needs.

struct BitReader {
  JpegDecoder_t* d;
  const std::uint8_t* pos;
  std::int32_t size;
  std::uint64_t window;  // the low `count` bits are unread
  std::int32_t count;

  // The next byte that is not 0xFF, or when that ends the input, 0xFF bits after the end.
  void TakeByte() {
    if (size <= 0) {
      window = (window << 8) | 0xFF;
      count += 8;
      return;
    }
    const std::uint8_t byte = *pos++;
    size--;
    window = (window << 8) | byte;
    count += 8;
    if (byte != 0xFF) return;
    if (!size) {
      d->error = JpegSyntaxError;
      return;
    }
    const std::uint8_t marker = *pos++;
    size--;
    if (marker == 0x00) {
      // A stuffed data byte 0xFF.
    } else if (marker == 0xD9) {
      size = 0;
    } else if ((marker & 0xF8) == 0xD0) {
      window = (window << 8) | marker;
      count += 8;
    } else {
      d->error = JpegSyntaxError;
    }
  }

  [[gnu::noinline]] void Refill(std::int32_t bits) {
    while (count <= 56 && size > 0 && *pos != 0xFF) {
      window = (window << 8) | *pos++;
      size--;
      count += 8;
    }
    while (count < bits) TakeByte();
  }

  // At least `bits` (at most 32) unread bits in the window. The refill works on a copy, so that the reader itself
  // can stay in registers.
  void Need(std::int32_t bits) {
    if (count < bits) [[unlikely]] {
      BitReader copy = *this;
      copy.Refill(bits);
      *this = copy;
    }
  }
  std::uint32_t Peek(std::int32_t bits) const {
    return static_cast<std::uint32_t>(window >> (count - bits)) & ((1u << bits) - 1);
  }
  std::int32_t Take(std::int32_t bits) {
    Need(bits);
    const std::uint32_t value = Peek(bits);
    count -= bits;
    return static_cast<std::int32_t>(value);
  }
};

// A code of at most kFastBits bits, decoded by one lookup of the next kFastBits bits, with its value when that
// fits in the same bits. Longer codes go through the decoder's 16-bit table.
constexpr std::int32_t kFastBits = 9;

struct FastCode_t {
  std::int16_t value;
  std::uint8_t symbol;
  std::uint8_t lengths;  // bits taken (low nibble), value bits still to read (high nibble); 0: a longer code
};

// n value bits as a signed value.
inline std::int32_t Extend(std::int32_t value, std::int32_t n) {
  return value < (1 << (n - 1)) ? value - (1 << n) + 1 : value;
}

void BuildFastTable(const JpegHuffmanCode_t* table, FastCode_t* fast) {
  for (std::uint32_t p = 0; p < (1u << kFastBits); ++p) {
    // A code of at most kFastBits bits fills all 2^(16 - kFastBits) entries that share its prefix.
    const JpegHuffmanCode_t entry = table[p << (16 - kFastBits)];
    const std::int32_t length = entry.bits;
    const std::int32_t n = entry.code & 15;
    if (!length || length > kFastBits) {
      fast[p] = FastCode_t{0, 0, 0};
    } else if (length + n > kFastBits) {
      fast[p] = FastCode_t{0, entry.code, static_cast<std::uint8_t>(length | n << 4)};
    } else {
      const std::int32_t bits = static_cast<std::int32_t>(p >> (kFastBits - length - n)) & ((1 << n) - 1);
      fast[p] = FastCode_t{static_cast<std::int16_t>(n ? Extend(bits, n) : 0), entry.code,
                           static_cast<std::uint8_t>(length + n)};
    }
  }
}

// A code longer than the fast table serves, through the 16-bit table: its value, and its symbol in `symbol`
// (0 on error).
[[gnu::noinline]] std::int32_t GetLongVlc(BitReader& r, const JpegHuffmanCode_t* table, std::int32_t& symbol) {
  const JpegHuffmanCode_t entry = table[r.Peek(16)];
  symbol = 0;
  if (!entry.bits) {
    r.d->error = JpegSyntaxError;
    return 0;
  }
  r.count -= entry.bits;
  symbol = entry.code;
  const std::int32_t n = entry.code & 15;
  if (!n) return 0;
  return Extend(r.Take(n), n);
}

// One Huffman-coded value and its code's symbol (0 on error). The reader looks 16 bits ahead for every code and
// then takes the value bits, as the 16-bit table requires.
inline std::int32_t GetVlc(BitReader& r, const JpegHuffmanCode_t* table, const FastCode_t* fast,
                           std::int32_t& symbol) {
  r.Need(16);
  const FastCode_t f = fast[r.Peek(kFastBits)];
  if (!f.lengths) [[unlikely]] {
    BitReader copy = r;
    const std::int32_t value = GetLongVlc(copy, table, symbol);
    r = copy;
    return value;
  }
  r.count -= f.lengths & 15;
  symbol = f.symbol;
  if (f.lengths < 16) return f.value;
  const std::int32_t n = f.lengths >> 4;
  return Extend(r.Take(n), n);
}

// ---- Inverse DCT ----

std::uint8_t Clip(std::int32_t x) { return x < 0 ? 0 : x > 0xFF ? 0xFF : static_cast<std::uint8_t>(x); }

// The row pass in 64-bit integers, exact for any coefficients.
template <typename Out>
void IdctRow(const std::int32_t* in, Out* out) {
  std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
  x1 = static_cast<std::int64_t>(in[4]) * 2048;
  x2 = in[6];
  x3 = in[2];
  x4 = in[1];
  x5 = in[7];
  x6 = in[5];
  x7 = in[3];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    const Out dc = static_cast<Out>(static_cast<std::int64_t>(in[0]) * 8);
    for (int i = 0; i < 8; ++i) out[i] = dc;
    return;
  }
  x0 = static_cast<std::int64_t>(in[0]) * 2048 + 128;
  x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;
  out[0] = static_cast<Out>((x7 + x1) >> 8);
  out[1] = static_cast<Out>((x3 + x2) >> 8);
  out[2] = static_cast<Out>((x0 + x4) >> 8);
  out[3] = static_cast<Out>((x8 + x6) >> 8);
  out[4] = static_cast<Out>((x8 - x6) >> 8);
  out[5] = static_cast<Out>((x0 - x4) >> 8);
  out[6] = static_cast<Out>((x3 - x2) >> 8);
  out[7] = static_cast<Out>((x7 - x1) >> 8);
}

// The column pass in 64-bit integers, for coefficients outside the range the 32-bit pass is proven for.
void IdctColumnWide(const std::int64_t* in, std::uint8_t* out, std::size_t stride) {
  std::int64_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
  x1 = in[8 * 4] * 256;
  x2 = in[8 * 6];
  x3 = in[8 * 2];
  x4 = in[8 * 1];
  x5 = in[8 * 7];
  x6 = in[8 * 5];
  x7 = in[8 * 3];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    const std::int64_t v = ((in[0] + 32) >> 6) + 128;
    const std::uint8_t sample = v < 0 ? 0 : v > 0xFF ? 0xFF : static_cast<std::uint8_t>(v);
    for (int i = 0; i < 8; ++i) out[i * stride] = sample;
    return;
  }
  x0 = in[0] * 256 + 8192;
  x8 = W7 * (x4 + x5) + 4;
  x4 = (x8 + (W1 - W7) * x4) >> 3;
  x5 = (x8 - (W1 + W7) * x5) >> 3;
  x8 = W3 * (x6 + x7) + 4;
  x6 = (x8 - (W3 - W5) * x6) >> 3;
  x7 = (x8 - (W3 + W5) * x7) >> 3;
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2) + 4;
  x2 = (x1 - (W2 + W6) * x2) >> 3;
  x3 = (x1 + (W2 - W6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;
  const std::int64_t v[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) {
    const std::int64_t s = (v[i] >> 14) + 128;
    out[i * stride] = s < 0 ? 0 : s > 0xFF ? 0xFF : static_cast<std::uint8_t>(s);
  }
}

// (181 x + 128) >> 8 without forming 181 x: exact for every 32-bit x.
inline std::int32_t Times181Rounded(std::int32_t x) { return 181 * (x >> 8) + ((181 * (x & 255) + 128) >> 8); }

// Coefficients below this magnitude keep every value of the 32-bit column pass below 2^31 (at most about 1.2e9,
// by bounding each intermediate over all sign patterns); real images stay near 1100.
constexpr std::int32_t kNarrowLimit = 4096;

// A sample from the column pass's output.
inline std::int32_t Sample(std::int32_t x) { return std::clamp((x >> 14) + 128, 0, 255); }

// The column pass on eight columns at once (one lane per column), in 32 bits.
VORNAK_PIXEL_LOOP void IdctColumns(const std::int32_t* rows, std::uint8_t* out, std::size_t stride) {
  std::int32_t result[8][8];
  for (int c = 0; c < 8; ++c) {
    std::int32_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    x1 = rows[8 * 4 + c] * 256;
    x2 = rows[8 * 6 + c];
    x3 = rows[8 * 2 + c];
    x4 = rows[8 * 1 + c];
    x5 = rows[8 * 7 + c];
    x6 = rows[8 * 5 + c];
    x7 = rows[8 * 3 + c];
    x0 = rows[c] * 256 + 8192;
    x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Times181Rounded(x4 + x5);
    x4 = Times181Rounded(x4 - x5);
    result[0][c] = Sample(x7 + x1);
    result[1][c] = Sample(x3 + x2);
    result[2][c] = Sample(x0 + x4);
    result[3][c] = Sample(x8 + x6);
    result[4][c] = Sample(x8 - x6);
    result[5][c] = Sample(x0 - x4);
    result[6][c] = Sample(x3 - x2);
    result[7][c] = Sample(x7 - x1);
  }
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) out[r * stride + c] = static_cast<std::uint8_t>(result[r][c]);
}

// The transform of one block. rowMask has bit r set when row r holds a non-zero coefficient; magnitude is the OR
// of the coefficients' absolute values.
void Idct(const std::int32_t* block, std::uint32_t rowMask, std::uint32_t magnitude, std::uint8_t* out,
          std::size_t stride) {
  if (magnitude >= static_cast<std::uint32_t>(kNarrowLimit)) {
    std::int64_t rows[64];
    for (int i = 0; i < 64; i += 8) IdctRow(block + i, rows + i);
    for (int i = 0; i < 8; ++i) IdctColumnWide(rows + i, out + i, stride);
    return;
  }
  alignas(32) std::int32_t rows[64];
  IdctRow(block, rows);
  if (rowMask <= 1) {
    // Rows 1 to 7 are zero: each column is one sample.
    std::uint8_t samples[8];
    for (int c = 0; c < 8; ++c) samples[c] = Clip(((rows[c] + 32) >> 6) + 128);
    for (int r = 0; r < 8; ++r) std::memcpy(out + r * stride, samples, 8);
    return;
  }
  for (int r = 1; r < 8; ++r) {
    if (rowMask & (1u << r)) {
      IdctRow(block + r * 8, rows + r * 8);
    } else {
      std::memset(rows + r * 8, 0, 8 * sizeof(std::int32_t));
    }
  }
  IdctColumns(rows, out, stride);
}

// Where each coded position's coefficient goes: its index in the block (bits 0 to 7), the bit of its row (bits 8 to
// 15) and its quantisation value (bits 16 to 23).
using Placement_t = std::uint32_t;

// Decodes one block into the plane. block is all zero on entry and again on return.
[[gnu::always_inline]] inline void DecodeBlock(JpegDecoder_t* d, BitReader& r, JpegComponent_t* c,
                                               const FastCode_t* fastDc, const FastCode_t* fastAc,
                                               const Placement_t* placement, std::int32_t* block, std::uint8_t* out) {
  std::int32_t symbol;
  c->dcPrediction += GetVlc(r, d->huffmanTables[c->dcTable], fastDc, symbol);
  if (d->error) return;
  if (c->dcPrediction > kMaxDcPrediction || c->dcPrediction < -kMaxDcPrediction - 1) {
    d->error = JpegSyntaxError;
    return;
  }
  block[0] = c->dcPrediction * static_cast<std::int32_t>(placement[0] >> 16);
  // The OR of c ^ (c >> 31), which is |c| for c >= 0 and |c| - 1 below: below 4096 it bounds every c to
  // [-4096, 4095]. Rows marked in rowPlacements (bits 8 to 15) hold every non-zero coefficient.
  std::uint32_t magnitude = static_cast<std::uint32_t>(block[0] ^ (block[0] >> 31));
  std::uint32_t rowPlacements = placement[0];

  // A failed read leaves the error set and symbols of 0, which end the block; the error is looked at once after it.
  const JpegHuffmanCode_t* acTable = d->huffmanTables[c->acTable];
  std::int32_t position = 0;
  do {
    const std::int32_t value = GetVlc(r, acTable, fastAc, symbol);
    if (!symbol) break;  // end of block
    if (!(symbol & 0x0F) && symbol != 0xF0) [[unlikely]] {
      d->error = JpegSyntaxError;
      return;
    }
    position += (symbol >> 4) + 1;
    if (position > 63) [[unlikely]] {
      d->error = JpegSyntaxError;
      return;
    }
    const Placement_t p = placement[position];
    const std::int32_t coefficient = value * static_cast<std::int32_t>(p >> 16);
    block[p & 0xFF] = coefficient;
    magnitude |= static_cast<std::uint32_t>(coefficient ^ (coefficient >> 31));
    rowPlacements |= p;
  } while (position < 63);
  if (d->error) return;

  const std::uint32_t rowMask = (rowPlacements >> 8) & 0xFF;
  Idct(block, rowMask, magnitude, out, static_cast<std::size_t>(c->stride));
  for (std::uint32_t rows = rowMask; rows; rows &= rows - 1)
    std::memset(block + 8 * __builtin_ctz(rows), 0, 8 * sizeof(std::int32_t));
}

// The MCUs of the scan, with their restart markers.
[[gnu::always_inline]] inline void DecodeMcus(JpegDecoder_t* d, BitReader& r, const FastCode_t (*fast)[1 << kFastBits],
                                              const Placement_t (*placements)[64], std::int32_t* block) {
  std::int32_t mbx = 0, mby = 0;
  std::int32_t restartCount = d->restartInterval, nextRestart = 0;
  for (;;) {
    for (std::int32_t i = 0; i < d->componentCount; ++i) {
      JpegComponent_t* c = &d->components[i];
      for (std::int32_t sby = 0; sby < c->ssy; ++sby) {
        for (std::int32_t sbx = 0; sbx < c->ssx; ++sbx) {
          std::size_t blockRow = static_cast<std::size_t>(mby) * c->ssy + sby;
          std::size_t blockColumn = static_cast<std::size_t>(mbx) * c->ssx + sbx;
          DecodeBlock(d, r, c, fast[c->dcTable], fast[c->acTable], placements[c->qtSelect], block,
                      c->pixels + (blockRow * c->stride + blockColumn) * 8);
          if (d->error) return;
        }
      }
    }
    if (++mbx >= d->mbWidth) {
      mbx = 0;
      if (++mby >= d->mbHeight) return;
    }
    if (d->restartInterval && !--restartCount) {
      r.count &= ~7;  // to the byte boundary
      std::int32_t marker = r.Take(16);
      if (d->error) return;
      if (marker != 0xFFD0 + nextRestart) {
        d->error = JpegSyntaxError;
        return;
      }
      nextRestart = (nextRestart + 1) & 7;
      restartCount = d->restartInterval;
      for (std::int32_t i = 0; i < 3; ++i) d->components[i].dcPrediction = 0;
    }
  }
}

void DecodeEntropyCodedData(JpegDecoder_t* d, BitReader& reader) {
  FastCode_t fast[4][1 << kFastBits];
  Placement_t placements[4][64];
  bool built[4] = {};
  for (std::int32_t i = 0; i < d->componentCount; ++i) {
    for (std::int32_t t : {d->components[i].dcTable, d->components[i].acTable}) {
      if (!built[t]) BuildFastTable(d->huffmanTables[t], fast[t]);
      built[t] = true;
    }
    Placement_t* placement = placements[d->components[i].qtSelect];
    const std::uint8_t* q = d->qTables[d->components[i].qtSelect];
    for (std::int32_t position = 0; position < 64; ++position) {
      const std::uint32_t index = d->zigzag[position] & 63;
      placement[position] = index | (1u << (8 + (index >> 3))) | static_cast<std::uint32_t>(q[position]) << 16;
    }
  }
  alignas(32) std::int32_t block[64] = {};
  BitReader r = reader;
  DecodeMcus(d, r, fast, placements, block);
  reader = r;
}

// ---- Marker segments ----

void DecodeFrame(JpegDecoder_t* d) {
  // A second frame header would replace the planes of the first.
  if (d->componentCount) {
    d->error = JpegSyntaxError;
    return;
  }
  ReadLength(d);
  if (d->error) return;
  if (d->length < 9) {
    d->error = JpegSyntaxError;
    return;
  }
  if (d->pos[0] != 8) {
    d->error = JpegUnsupported;
    return;
  }
  std::int32_t height = Read16(d->pos + 1);
  std::int32_t width = Read16(d->pos + 3);
  std::int32_t count = d->pos[5];
  Skip(d, 6);
  // A zero height (defined later by a DNL segment) is outside the subset, as are frames above the size limit.
  if (width == 0 || height == 0 || width > JpegMaxDimension || height > JpegMaxDimension) {
    d->error = JpegUnsupported;
    return;
  }
  if (count != 1 && count != 3) {
    d->error = JpegUnsupported;
    return;
  }
  if (d->length < count * 3) {
    d->error = JpegSyntaxError;
    return;
  }

  std::int32_t ssxMax = 0, ssyMax = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    JpegComponent_t* c = &d->components[i];
    c->id = d->pos[0];
    c->ssx = d->pos[1] >> 4;
    c->ssy = d->pos[1] & 15;
    if (!c->ssx || !c->ssy) {
      d->error = JpegSyntaxError;
      return;
    }
    if ((c->ssx & (c->ssx - 1)) || (c->ssy & (c->ssy - 1))) {
      d->error = JpegUnsupported;
      return;
    }
    c->qtSelect = d->pos[2];
    if (c->qtSelect & 0xFC) {
      d->error = JpegSyntaxError;
      return;
    }
    d->qtUsed |= 1 << c->qtSelect;
    if (c->ssx > ssxMax) ssxMax = c->ssx;
    if (c->ssy > ssyMax) ssyMax = c->ssy;
    Skip(d, 3);
  }
  d->width = width;
  d->height = height;
  d->componentCount = count;
  d->mbSizeX = ssxMax * 8;
  d->mbSizeY = ssyMax * 8;
  d->mbWidth = (width + d->mbSizeX - 1) / d->mbSizeX;
  d->mbHeight = (height + d->mbSizeY - 1) / d->mbSizeY;

  for (std::int32_t i = 0; i < count; ++i) {
    JpegComponent_t* c = &d->components[i];
    c->width = (width * c->ssx + ssxMax - 1) / ssxMax;
    c->height = (height * c->ssy + ssyMax - 1) / ssyMax;
    c->stride = c->ssx * d->mbSizeX * d->mbWidth / ssxMax;
    if ((c->width < 3 && c->ssx != ssxMax) || (c->height < 3 && c->ssy != ssyMax)) {
      d->error = JpegUnsupported;
      return;
    }
    std::size_t rows = static_cast<std::size_t>(d->mbHeight) * d->mbSizeY * c->ssy / ssyMax;
    c->pixels = static_cast<std::uint8_t*>(d->allocate(static_cast<std::size_t>(c->stride) * rows));
    if (!c->pixels) {
      d->error = JpegOutOfMemory;
      return;
    }
  }
  if (count == 3) {
    d->rgb = static_cast<std::uint8_t*>(d->allocate(static_cast<std::size_t>(width) * height * 3));
    if (!d->rgb) {
      d->error = JpegOutOfMemory;
      return;
    }
  }
  Skip(d, d->length);
}

void DecodeHuffmanTables(JpegDecoder_t* d) {
  ReadLength(d);
  if (d->error) return;
  while (d->length >= 17) {
    std::int32_t info = d->pos[0];
    if (info & 0xEC) {
      d->error = JpegSyntaxError;
      return;
    }
    if (info & 0x02) {
      d->error = JpegUnsupported;
      return;
    }
    std::int32_t index = ((info >> 4) << 1) | (info & 1);
    std::uint8_t counts[16];
    std::memcpy(counts, d->pos + 1, 16);
    Skip(d, 17);

    JpegHuffmanCode_t* table = d->huffmanTables[index];
    std::int32_t remain = 65536, spread = 65536, entry = 0;
    for (std::int32_t bits = 1; bits <= 16; ++bits) {
      spread >>= 1;
      std::int32_t n = counts[bits - 1];
      if (!n) continue;
      if (d->length < n) {
        d->error = JpegSyntaxError;
        return;
      }
      remain -= n * spread;
      if (remain < 0) {
        d->error = JpegSyntaxError;
        return;
      }
      for (std::int32_t i = 0; i < n; ++i) {
        std::fill_n(table + entry, spread, JpegHuffmanCode_t{static_cast<std::uint8_t>(bits), d->pos[i]});
        entry += spread;
      }
      Skip(d, n);
    }
    std::fill(table + entry, table + 65536, JpegHuffmanCode_t{0, 0});
  }
  if (d->length) d->error = JpegSyntaxError;
}

void DecodeQuantisationTables(JpegDecoder_t* d) {
  ReadLength(d);
  if (d->error) return;
  while (d->length >= 65) {
    std::int32_t id = d->pos[0];
    if (id & 0xFC) {
      d->error = JpegSyntaxError;
      return;
    }
    d->qtAvailable |= 1 << id;
    std::memcpy(d->qTables[id], d->pos + 1, 64);
    Skip(d, 65);
  }
  if (d->length) d->error = JpegSyntaxError;
}

void DecodeRestartInterval(JpegDecoder_t* d) {
  ReadLength(d);
  if (d->error) return;
  if (d->length < 2) {
    d->error = JpegSyntaxError;
    return;
  }
  d->restartInterval = Read16(d->pos);
  Skip(d, d->length);
}

void DecodeScan(JpegDecoder_t* d) {
  ReadLength(d);
  if (d->error) return;
  // Entropy-coded data before a frame header has no planes to go to.
  if (!d->componentCount) {
    d->error = JpegSyntaxError;
    return;
  }
  if (d->length < 2 * d->componentCount + 4) {
    d->error = JpegSyntaxError;
    return;
  }
  if (d->pos[0] != d->componentCount) {
    d->error = JpegUnsupported;
    return;
  }
  Skip(d, 1);
  for (std::int32_t i = 0; i < d->componentCount; ++i) {
    JpegComponent_t* c = &d->components[i];
    if (d->pos[0] != c->id || (d->pos[1] & 0xEE)) {
      d->error = JpegSyntaxError;
      return;
    }
    c->dcTable = d->pos[1] >> 4;
    c->acTable = (d->pos[1] & 1) | 2;
    Skip(d, 2);
  }
  if (d->pos[0] || d->pos[1] != 63 || d->pos[2]) {
    d->error = JpegUnsupported;
    return;
  }
  Skip(d, d->length);
  if (d->error) return;

  BitReader reader{d, d->pos, d->size, d->bitBuffer, d->bitCount};
  DecodeEntropyCodedData(d, reader);
  d->pos = reader.pos;
  d->size = reader.size;
  d->bitBuffer = static_cast<std::uint32_t>(reader.window);
  d->bitCount = reader.count;
  if (!d->error) d->error = JpegFinished;
}

// ---- Conversion ----
// The inner loops compute in 16-bit lanes so that the compiler vectorises them: each filter sum, moved up by an
// offset that is a multiple of 128, fits in 16 unsigned bits, and the offset comes off again after the shift.

// The upsampling filter's rounding and clip.
std::uint8_t CF(std::int32_t x) { return Clip((x + 64) >> 7); }

// CF of the 4-tap filter's sum with the weights wa to we, whose values lie in [-3060, 35700].
template <int wa, int wb, int wc, int we>
inline std::uint8_t CF4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t e) {
  constexpr std::int32_t kOffset = 32 * 128;
  const std::uint16_t shifted = static_cast<std::uint16_t>(wa * a + wb * b + wc * c + we * e + 64 + kOffset);
  const std::int16_t value = static_cast<std::int16_t>((shifted >> 7) - 32);
  return static_cast<std::uint8_t>(std::clamp<std::int16_t>(value, 0, 255));
}

// The filter's interior: outputs 3 to 2w - 4 of a row of w samples, written as pairs.
VORNAK_PIXEL_LOOP void UpsampleRowInterior(const std::uint8_t* __restrict p, std::uint8_t* __restrict o, std::size_t w) {
  for (std::size_t x = 0; x + 3 < w; ++x) {
    o[2 * x + 3] = CF4<-9, 111, 29, -3>(p[x], p[x + 1], p[x + 2], p[x + 3]);
    o[2 * x + 4] = CF4<-3, 29, 111, -9>(p[x], p[x + 1], p[x + 2], p[x + 3]);
  }
}

void UpsampleHorizontal(JpegDecoder_t* d, JpegComponent_t* c) {
  const std::size_t w = static_cast<std::size_t>(c->width);
  const std::size_t outWidth = w * 2;
  std::uint8_t* out = static_cast<std::uint8_t*>(d->allocate(outWidth * static_cast<std::size_t>(c->height)));
  if (!out) {
    d->error = JpegOutOfMemory;
    return;
  }
  for (std::int32_t y = 0; y < c->height; ++y) {
    const std::uint8_t* p = c->pixels + static_cast<std::size_t>(y) * c->stride;
    std::uint8_t* o = out + static_cast<std::size_t>(y) * outWidth;
    o[0] = CF(139 * p[0] - 11 * p[1]);
    o[1] = CF(104 * p[0] + 27 * p[1] - 3 * p[2]);
    o[2] = CF(28 * p[0] + 109 * p[1] - 9 * p[2]);
    UpsampleRowInterior(p, o, w);
    o[outWidth - 3] = CF(28 * p[w - 1] + 109 * p[w - 2] - 9 * p[w - 3]);
    o[outWidth - 2] = CF(104 * p[w - 1] + 27 * p[w - 2] - 3 * p[w - 3]);
    o[outWidth - 1] = CF(139 * p[w - 1] - 11 * p[w - 2]);
  }
  d->free(c->pixels);
  c->pixels = out;
  c->width = static_cast<std::int32_t>(outWidth);
  c->stride = c->width;
}

// Two output rows of the vertical filter's interior from four input rows.
VORNAK_PIXEL_LOOP void UpsampleColumnsInterior(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                             const std::uint8_t* __restrict c, const std::uint8_t* __restrict e,
                             std::uint8_t* __restrict o1, std::uint8_t* __restrict o2, std::size_t w) {
  for (std::size_t x = 0; x < w; ++x) {
    o1[x] = CF4<-9, 111, 29, -3>(a[x], b[x], c[x], e[x]);
    o2[x] = CF4<-3, 29, 111, -9>(a[x], b[x], c[x], e[x]);
  }
}

void UpsampleVertical(JpegDecoder_t* d, JpegComponent_t* c) {
  const std::size_t w = static_cast<std::size_t>(c->width);
  const std::size_t s = static_cast<std::size_t>(c->stride);
  const std::size_t h = static_cast<std::size_t>(c->height);
  std::uint8_t* out = static_cast<std::uint8_t*>(d->allocate(w * h * 2));
  if (!out) {
    d->error = JpegOutOfMemory;
    return;
  }
  // Row by row (each output row from up to four input rows), so that the planes are walked in memory order.
  auto row = [&](std::size_t y) { return c->pixels + y * s; };
  auto outRow = [&](std::size_t y) { return out + y * w; };
  for (std::size_t x = 0; x < w; ++x) {
    const std::int32_t p0 = row(0)[x], p1 = row(1)[x], p2 = row(2)[x];
    outRow(0)[x] = CF(139 * p0 - 11 * p1);
    outRow(1)[x] = CF(104 * p0 + 27 * p1 - 3 * p2);
    outRow(2)[x] = CF(28 * p0 + 109 * p1 - 9 * p2);
  }
  for (std::size_t y = 0; y + 3 < h; ++y)
    UpsampleColumnsInterior(row(y), row(y + 1), row(y + 2), row(y + 3), outRow(2 * y + 3), outRow(2 * y + 4), w);
  for (std::size_t x = 0; x < w; ++x) {
    const std::int32_t p1 = row(h - 1)[x], p2 = row(h - 2)[x], p3 = row(h - 3)[x];
    outRow(2 * h - 3)[x] = CF(28 * p1 + 109 * p2 - 9 * p3);
    outRow(2 * h - 2)[x] = CF(104 * p1 + 27 * p2 - 3 * p3);
    outRow(2 * h - 1)[x] = CF(139 * p1 - 11 * p2);
  }
  d->free(c->pixels);
  c->pixels = out;
  c->height = static_cast<std::int32_t>(h * 2);
  c->stride = c->width;
}

// One row of RGB. R = clip((256 Y + 359 Cr - 45824) >> 8) and so on, each split into Y and a multiple of the
// chroma sample, which leave the shift whole, and a remainder that fits in 16 unsigned bits once 65536 is added
// (its share after the shift, 256, comes off again).
VORNAK_PIXEL_LOOP void ConvertRow(const std::uint8_t* __restrict py, const std::uint8_t* __restrict pcb,
                const std::uint8_t* __restrict pcr, std::uint8_t* __restrict out, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const std::int16_t y = py[x], cb = pcb[x], cr = pcr[x];
    // 359 Cr - 45824 = 256 Cr + (103 Cr - 45824)
    const std::uint16_t rr = static_cast<std::uint16_t>(103 * cr + 65536 - 45824);
    // -88 Cb - 183 Cr + 34816 = -256 Cr + (73 Cr - 88 Cb + 34816)
    const std::uint16_t gr = static_cast<std::uint16_t>(73 * cr - 88 * cb + 34816);
    // 454 Cb - 57984 = 256 Cb + (198 Cb - 57984)
    const std::uint16_t br = static_cast<std::uint16_t>(198 * cb + 65536 - 57984);
    const std::int16_t r = static_cast<std::int16_t>(y + cr - 256 + (rr >> 8));
    const std::int16_t g = static_cast<std::int16_t>(y - cr + (gr >> 8));
    const std::int16_t b = static_cast<std::int16_t>(y + cb - 256 + (br >> 8));
    out[3 * x] = static_cast<std::uint8_t>(std::clamp<std::int16_t>(r, 0, 255));
    out[3 * x + 1] = static_cast<std::uint8_t>(std::clamp<std::int16_t>(g, 0, 255));
    out[3 * x + 2] = static_cast<std::uint8_t>(std::clamp<std::int16_t>(b, 0, 255));
  }
}

void Convert(JpegDecoder_t* d) {
  for (std::int32_t i = 0; i < d->componentCount; ++i) {
    JpegComponent_t* c = &d->components[i];
    while (c->width < d->width || c->height < d->height) {
      if (c->width < d->width) UpsampleHorizontal(d, c);
      if (d->error) return;
      if (c->height < d->height) UpsampleVertical(d, c);
      if (d->error) return;
    }
  }
  const std::size_t width = static_cast<std::size_t>(d->width);
  if (d->componentCount == 3) {
    const JpegComponent_t& cy = d->components[0];
    const JpegComponent_t& ccb = d->components[1];
    const JpegComponent_t& ccr = d->components[2];
    for (std::int32_t yy = 0; yy < d->height; ++yy) {
      ConvertRow(cy.pixels + static_cast<std::size_t>(yy) * cy.stride,
                 ccb.pixels + static_cast<std::size_t>(yy) * ccb.stride,
                 ccr.pixels + static_cast<std::size_t>(yy) * ccr.stride, d->rgb + yy * width * 3, width);
    }
  } else {
    JpegComponent_t* c = &d->components[0];
    if (c->stride != c->width) {
      for (std::int32_t y = 1; y < c->height; ++y)
        std::memmove(c->pixels + static_cast<std::size_t>(y) * c->width,
                     c->pixels + static_cast<std::size_t>(y) * c->stride, static_cast<std::size_t>(c->width));
      c->stride = c->width;
    }
  }
}

}  // namespace

JpegResult DecodeJpeg(JpegDecoder_t* d, const std::uint8_t* data, std::uint32_t length) {
  d->pos = data;
  d->size = static_cast<std::int32_t>(length & 0x7FFFFFFFu);
  if (d->size < 2 || d->pos[0] != 0xFF || d->pos[1] != 0xD8) return JpegNotAJpeg;
  d->pos += 2;
  d->size -= 2;
  while (!d->error) {
    if (d->size < 2 || d->pos[0] != 0xFF) return JpegSyntaxError;
    std::uint8_t marker = d->pos[1];
    d->pos += 2;
    d->size -= 2;
    switch (marker) {
      case 0xC0:
        DecodeFrame(d);
        break;
      case 0xC4:
        DecodeHuffmanTables(d);
        break;
      case 0xDB:
        DecodeQuantisationTables(d);
        break;
      case 0xDD:
        DecodeRestartInterval(d);
        break;
      case 0xDA:
        DecodeScan(d);
        break;
      case 0xFE:
        SkipSegment(d);
        break;
      default:
        if ((marker & 0xF0) == 0xE0) {
          SkipSegment(d);
        } else {
          return JpegUnsupported;
        }
    }
  }
  if (d->error != JpegFinished) return static_cast<JpegResult>(d->error);
  d->error = JpegOk;
  Convert(d);
  return static_cast<JpegResult>(d->error);
}

JpegDecoder_t* NewJpegDecoder() {
  auto* d = static_cast<JpegDecoder_t*>(std::calloc(1, sizeof(JpegDecoder_t)));
  if (!d) return nullptr;
  std::memcpy(d->zigzag, kZigzag, sizeof(kZigzag));
  d->allocate = std::malloc;
  d->free = std::free;
  return d;
}

void ReleaseJpegDecoder(JpegDecoder_t* d) {
  if (!d) return;
  for (JpegComponent_t& c : d->components) d->free(c.pixels);
  d->free(d->rgb);
  std::free(d);
}
