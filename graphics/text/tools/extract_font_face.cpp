// Build-time tool: writes one face of an OpenType/TrueType collection (.ttc/.otc) as a standalone font file.
//
//   extract_font_face <collection> <family name> <output>
//
// The face is chosen by its family name (name ID 1), so a reordered collection still yields the right face. The
// output gets the face's tables, 4-byte aligned, with fresh offsets and checksums; it is written beside the target
// and renamed over it only when complete. A plain font file (not a collection) whose family matches is copied the
// same way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 16-bit value; false when fewer than 2 bytes remain. Testing offset against
// the size first keeps size - offset from wrapping: with 10 bytes, offset 9 leaves 1 and fails,
// and offset 12 fails at once.
bool ReadU16(const Bytes& data, std::size_t offset, std::uint16_t& value) {
  if (offset > data.size() || data.size() - offset < 2) return false;
  value = static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
  return true;
}

bool ReadU32(const Bytes& data, std::size_t offset, std::uint32_t& value) {
  if (offset > data.size() || data.size() - offset < 4) return false;
  value = (std::uint32_t{data[offset]} << 24) | (std::uint32_t{data[offset + 1]} << 16) |
          (std::uint32_t{data[offset + 2]} << 8) | std::uint32_t{data[offset + 3]};
  return true;
}

// The writers do no bounds check, so they only write inside space already allocated in out.
void WriteU16(Bytes& out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value >> 8);
  out[offset + 1] = static_cast<std::uint8_t>(value);
}

void WriteU32(Bytes& out, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A table record: offset and length count from the start of the whole input, not from the face's
// offset table.
struct Table {
  std::uint32_t tag = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

constexpr std::uint32_t Tag(const char (&name)[5]) {
  return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
         (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// The table directory of the face whose offset table starts at `start`; empty when it does not fit in the file.
std::optional<std::pair<std::uint32_t, std::vector<Table>>> ReadDirectory(const Bytes& data, std::size_t start) {
  std::uint32_t version = 0;
  std::uint16_t count = 0;
  if (!ReadU32(data, start, version) || !ReadU16(data, start + 4, count)) return std::nullopt;
  std::vector<Table> tables;
  for (std::size_t i = 0; i < count; ++i) {
    // Records start 12 bytes in and are 16 bytes each: tag, checksum (skipped, since BuildFont
    // recomputes it), offset, length.
    const std::size_t record = start + 12 + 16 * i;
    Table table;
    if (!ReadU32(data, record, table.tag) || !ReadU32(data, record + 8, table.offset) ||
        !ReadU32(data, record + 12, table.length))
      return std::nullopt;
    // A table running past the end of the file rejects the face, which lets BuildFont copy table
    // bytes without further checks.
    if (table.offset > data.size() || data.size() - table.offset < table.length) return std::nullopt;
    tables.push_back(table);
  }
  return std::make_pair(version, tables);
}

// Family names (name ID 1) of the face: Windows Unicode records decoded from UTF-16BE (BMP only), Macintosh Roman
// records taken as ASCII.
std::vector<std::string> FamilyNames(const Bytes& data, const std::vector<Table>& tables) {
  std::vector<std::string> names;
  auto name = std::find_if(tables.begin(), tables.end(), [](const Table& t) { return t.tag == Tag("name"); });
  if (name == tables.end()) return names;
  std::uint16_t count = 0, stringOffset = 0;
  // The name table header gives the record count at +2 and the string storage offset at +4;
  // 12-byte records follow from +6.
  if (!ReadU16(data, name->offset + 2, count) || !ReadU16(data, name->offset + 4, stringOffset)) return names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = name->offset + 6 + 12 * i;
    std::uint16_t platform = 0, encoding = 0, nameId = 0, length = 0, offset = 0;
    // A record running past the table ends the scan but keeps the names already found.
    if (record + 12 > std::size_t{name->offset} + name->length || !ReadU16(data, record, platform) ||
        !ReadU16(data, record + 2, encoding) || !ReadU16(data, record + 6, nameId) ||
        !ReadU16(data, record + 8, length) || !ReadU16(data, record + 10, offset))
      break;
    if (nameId != 1) continue;
    const std::size_t begin = std::size_t{name->offset} + stringOffset + offset;
    // Strings must lie inside the name table, whose bounds ReadDirectory checked, so the byte
    // reads below stay inside data.
    if (begin + length > std::size_t{name->offset} + name->length) continue;
    std::string text;
    if (platform == 3 || platform == 0) {
      // Reads UTF-16BE units two bytes at a time; an odd trailing byte is dropped and a unit at or
      // above 0x80 becomes '?', so unit 0x00E9 only matches a family argument with '?' there.
      for (std::size_t k = 0; k + 1 < length; k += 2) {
        const std::uint16_t unit = static_cast<std::uint16_t>((data[begin + k] << 8) | data[begin + k + 1]);
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
      }
    } else if (platform == 1 && encoding == 0) {
      text.assign(data.begin() + begin, data.begin() + begin + length);
    } else {
      continue;
    }
    names.push_back(text);
  }
  return names;
}

// Sums big-endian 32-bit words modulo 2^32, zero-padding the last partial word: bytes 01 02 03 04
// 05 06 give 0x01020304 + 0x05060000.
std::uint32_t CheckSum(const Bytes& data, std::size_t offset, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < length ? data[offset + i + k] : 0u);
    sum += word;
  }
  return sum;
}

Bytes BuildFont(const Bytes& data, std::uint32_t version, const std::vector<Table>& tables) {
  const std::uint16_t count = static_cast<std::uint16_t>(tables.size());
  // searchRange is 16 times the largest power of two not above the count, entrySelector its log2,
  // rangeShift the rest: 10 tables give 128, 3 and 32.
  std::uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  Bytes out(12 + 16 * tables.size(), 0);
  WriteU32(out, 0, version);
  WriteU16(out, 4, count);
  WriteU16(out, 6, static_cast<std::uint16_t>(power * 16));
  WriteU16(out, 8, log2);
  WriteU16(out, 10, static_cast<std::uint16_t>(count * 16 - power * 16));
  std::optional<std::size_t> headOffset;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const Table& table = tables[i];
    const std::size_t offset = out.size();
    out.insert(out.end(), data.begin() + table.offset, data.begin() + table.offset + table.length);
    // Zero-pads each table to a multiple of 4 so the next starts aligned; the checksum over the
    // unpadded length reads those same zeros.
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    // checkSumAdjustment is zeroed before the head table's own checksum is taken, as the format
    // requires.
    if (table.tag == Tag("head") && table.length >= 12) {
      headOffset = offset;
      WriteU32(out, offset + 8, 0);  // checkSumAdjustment is computed over the whole file below
    }
    const std::size_t record = 12 + 16 * i;
    WriteU32(out, record, table.tag);
    WriteU32(out, record + 4, CheckSum(out, offset, table.length));
    WriteU32(out, record + 8, static_cast<std::uint32_t>(offset));
    WriteU32(out, record + 12, table.length);
  }
  // Sets checkSumAdjustment so the whole file sums to the format's fixed constant; without a head
  // table of at least 12 bytes nothing is adjusted.
  if (headOffset) WriteU32(out, *headOffset + 8, 0xB1B0AFBAu - CheckSum(out, 0, out.size()));
  return out;
}

}  // namespace

// Exit status: 2 for wrong arguments, 1 for any failure to read, find or write, 0 once the output
// is in place.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: extract_font_face <collection> <family name> <output>\n");
    return 2;
  }
  const std::string source = argv[1], family = argv[2];
  const std::filesystem::path target = argv[3];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "extract_font_face: cannot open %s\n", source.c_str());
    return 1;
  }
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<std::size_t> faces;
  std::uint32_t tag = 0;
  // A collection header holds the face count at 8 and one 32-bit face offset per face from 12; an
  // unreadable count gives no faces and the not-found message.
  if (ReadU32(data, 0, tag) && tag == Tag("ttcf")) {
    std::uint32_t count = 0;
    if (!ReadU32(data, 8, count)) count = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t offset = 0;
      if (!ReadU32(data, 12 + 4 * std::size_t{i}, offset)) break;
      faces.push_back(offset);
    }
  } else {
    faces.push_back(0);
  }

  // Faces are tried in order; the first whose family names include the argument exactly, case
  // included, is written, and faces with a malformed directory are skipped.
  for (std::size_t start : faces) {
    auto directory = ReadDirectory(data, start);
    if (!directory) continue;
    const auto names = FamilyNames(data, directory->second);
    if (std::find(names.begin(), names.end(), family) == names.end()) continue;

    std::vector<Table> tables = directory->second;
    // Table records go out in ascending tag order, as the format expects.
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const Bytes font = BuildFont(data, directory->first, tables);

    std::filesystem::path partial = target;
    // Writing beside the target and renaming means a failed write never leaves a truncated file at
    // the target path.
    partial += ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
      // Closing before testing the stream makes a failed final flush count as a write error.
      out.close();
      if (!out) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        std::fprintf(stderr, "extract_font_face: cannot write %s\n", partial.c_str());
        return 1;
      }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
      std::filesystem::remove(partial, error);
      std::fprintf(stderr, "extract_font_face: cannot replace %s\n", target.c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "extract_font_face: no face of the family \"%s\" in %s\n", family.c_str(), source.c_str());
  return 1;
}
