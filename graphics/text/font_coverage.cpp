/*
 * Finds which code points a font file may cover, without FreeType. It reads the sfnt table
 * directory to locate the cmap table. From there it collects ranges from every Unicode subtable,
 * which must be format 4 or 12, then sorts and merges them into disjoint ranges. MayHave answers
 * by binary search over those ranges. On any read failure Read returns the coverage as
 * default-constructed.
 */
#include "graphics/text/font_coverage.h"

#include <algorithm>
#include <cstdint>

namespace {

// Big-endian reads at absolute offsets; any read past the end fails the stream for good.
class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}
  bool Seek(std::uint64_t offset) {
    // Only eofbit is cleared: after a short read at the end, failbit stays set, so this seek and
    // every later read fail.
    in_.clear(in_.rdstate() & ~std::ios::eofbit);
    return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(offset)));
  }
  bool U16(std::uint32_t& value) { return Read(2, value); }
  bool U32(std::uint32_t& value) { return Read(4, value); }

 private:
  bool Read(int bytes, std::uint32_t& value) {
    unsigned char buffer[4] = {};
    if (!in_.read(reinterpret_cast<char*>(buffer), bytes)) return false;
    value = 0;
    // Bytes are assembled high first, so 00 01 00 00 yields 0x00010000.
    for (int i = 0; i < bytes; ++i) value = value << 8 | buffer[i];
    return true;
  }
  std::istream& in_;
};

// The first character lands in the high byte, so a tag compares directly with a value read by U32.
constexpr std::uint32_t Tag(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

// The maps FreeType chooses from for Unicode: platform 0 (but its variation sequences, encoding 5, which map no
// character to a glyph) and the Windows Unicode encodings 1 and 10.
bool IsUnicode(std::uint32_t platform, std::uint32_t encoding) {
  return (platform == 0 && encoding != 5) || (platform == 3 && (encoding == 1 || encoding == 10));
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Format 4 holds segCountX2 at offset 6, end codes from offset 14, then a two-byte pad and the
// start codes. With segCountX2 = 4 there are 2 segments, the ends are at 14..17 and the starts at
// 20. Glyph deltas are not read, so a code inside a range may still map to no glyph.
bool ReadFormat4(Reader& in, std::uint64_t at, Ranges& ranges) {
  std::uint32_t segmentsTwice = 0;
  if (!in.Seek(at + 6) || !in.U16(segmentsTwice)) return false;
  const std::uint32_t segments = segmentsTwice / 2;
  std::vector<std::uint32_t> ends(segments);
  if (!in.Seek(at + 14)) return false;
  for (std::uint32_t& end : ends) {
    if (!in.U16(end)) return false;
  }
  if (!in.Seek(at + 16 + 2ull * segments)) return false;
  for (std::uint32_t end : ends) {
    std::uint32_t start = 0;
    if (!in.U16(start)) return false;
    // A segment whose start exceeds its end is skipped.
    if (start <= end) ranges.emplace_back(start, end);
  }
  return true;
}

// Format 12 holds numGroups at offset 12, followed by 12-byte groups of first code, last code and
// start glyph. The glyph is read only to advance.
bool ReadFormat12(Reader& in, std::uint64_t at, Ranges& ranges) {
  std::uint32_t groups = 0;
  if (!in.Seek(at + 12) || !in.U32(groups)) return false;
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint32_t first = 0, last = 0, glyph = 0;
    if (!in.U32(first) || !in.U32(last) || !in.U32(glyph)) return false;
    if (first <= last) ranges.emplace_back(first, last);
  }
  return true;
}

// The Unicode maps' ranges, or false when they cannot all be read.
bool ReadCharacterMaps(std::istream& file, Ranges& ranges) {
  Reader in(file);
  std::uint32_t version = 0, tables = 0;
  if (!in.Seek(0) || !in.U32(version) || !in.U16(tables)) return false;
  // Accepts 0x00010000, 'OTTO' and 'true'. Anything else, such as a font collection, is refused.
  if (version != 0x00010000u && version != Tag("OTTO") && version != Tag("true")) return false;
  std::uint64_t cmap = 0;
  for (std::uint32_t t = 0; t < tables; ++t) {
    std::uint32_t tag = 0, checksum = 0, offset = 0;
    // Table records are 16 bytes each and follow the 12-byte header. The tag comes first, then the
    // checksum and the offset.
    if (!in.Seek(12 + 16ull * t) || !in.U32(tag)) return false;
    if (tag != Tag("cmap")) continue;
    if (!in.U32(checksum) || !in.U32(offset)) return false;
    cmap = offset;
    break;
  }
  std::uint32_t maps = 0;
  // An offset of 0 means no cmap record was found.
  if (cmap == 0 || !in.Seek(cmap + 2) || !in.U16(maps)) return false;
  bool anyUnicode = false;
  for (std::uint32_t m = 0; m < maps; ++m) {
    std::uint32_t platform = 0, encoding = 0, offset = 0, format = 0;
    // Encoding records are 8 bytes each after the 4-byte cmap header.
    if (!in.Seek(cmap + 4 + 8ull * m) || !in.U16(platform) || !in.U16(encoding) || !in.U32(offset)) return false;
    if (!IsUnicode(platform, encoding)) continue;
    const std::uint64_t at = cmap + offset;
    if (!in.Seek(at) || !in.U16(format)) return false;
    // A Unicode subtable in any format other than 4 or 12 fails the whole read instead of being
    // skipped.
    const bool read = format == 4 ? ReadFormat4(in, at, ranges) : format == 12 && ReadFormat12(in, at, ranges);
    if (!read) return false;
    anyUnicode = true;
  }
  return anyUnicode;
}

}  // namespace

FontCoverage_t FontCoverage_t::Read(std::istream& file) {
  FontCoverage_t coverage;
  Ranges ranges;
  if (!ReadCharacterMaps(file, ranges)) return coverage;
  std::sort(ranges.begin(), ranges.end());
  for (const auto& range : ranges) {
    // The sum is taken in 64 bits so it cannot wrap at the top of char32_t. Overlapping or
    // adjacent ranges merge: [0x20,0x7E] followed by [0x7F,0xFF] becomes [0x20,0xFF], since 0x7F
    // <= 0x7E + 1.
    if (!coverage.ranges.empty() &&
        std::uint64_t{range.first} <= std::uint64_t{coverage.ranges.back().second} + 1) {
      coverage.ranges.back().second = std::max(coverage.ranges.back().second, range.second);
    } else {
      coverage.ranges.push_back(range);
    }
  }
  coverage.ranges.shrink_to_fit();
  coverage.everything = false;
  return coverage;
}

bool FontCoverage_t::MayHave(char32_t c) const {
  if (everything) return true;
  // This finds the first range starting after c, which makes the one before it the only candidate.
  // With [0x20,0xFF] and [0x400,0x4FF], c = 0x100 checks [0x20,0xFF] and fails.
  const auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                      [](char32_t value, const auto& range) { return value < range.first; });
  return after != ranges.begin() && c <= std::prev(after)->second;
}
