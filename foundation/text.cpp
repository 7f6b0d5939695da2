/*
 * Converts text among UTF-8, UTF-16 and UTF-32, and writes bytes as hex or percent escapes.
 * DecodeUtf8 reads one code point at a time. DecodeAll uses it and drops what fails to decode,
 * while Utf8PathToUtf16 uses it and refuses the whole path instead. Each UTF conversion turns an
 * exception into an empty result or false.
 */
#include "foundation/text.h"

#include "platform/kernel/utf.h"

namespace {

using platform::kernel::AppendUtf16;
using platform::kernel::IsHighSurrogate;
using platform::kernel::IsLowSurrogate;
using platform::kernel::IsScalarValue;

void AppendCodePoint(std::u16string& text, std::uint32_t codePoint) { AppendUtf16(text, codePoint); }
void AppendCodePoint(std::u32string& text, std::uint32_t codePoint) { text.push_back(codePoint); }

void AppendHex(std::string& text, std::uint8_t byte, const char* digits) {
  text += digits[byte >> 4];
  text += digits[byte & 15];
}

constexpr char lowerHexDigits[] = "0123456789abcdef";
constexpr char upperHexDigits[] = "0123456789ABCDEF";

template <typename Result>
Result DecodeAll(const std::string& text) {
  try {
    Result result;
    // The byte count bounds the result, since every code point takes at least as many UTF-8 bytes
    // as it yields UTF-16 or UTF-32 units.
    result.reserve(text.size());
    const auto* cursor = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = cursor + text.size();
    while (cursor < end) {
      std::uint32_t codePoint = DecodeUtf8(&cursor, end);
      // An invalid sequence has already been stepped over, and a truncated one leaves the cursor
      // at the end, so skipping cannot loop.
      if (codePoint == Utf8Invalid || codePoint == Utf8EndOfInput) continue;
      AppendCodePoint(result, codePoint);
    }
    return result;
  } catch (...) {
    return Result();
  }
}

}  // namespace

std::uint32_t DecodeUtf8(const std::uint8_t** cursor, const std::uint8_t* end) {
  const std::uint8_t* p = *cursor;
  if (p >= end) return Utf8EndOfInput;
  std::uint8_t lead = *p++;
  if (lead < 0x80) {
    *cursor = p;
    return lead;
  }
  // Below 0xC2 lie continuation bytes and the leads C0 and C1, which only make overlong two-byte
  // forms; leads above 0xF4 would pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) {
    *cursor = p;
    return Utf8Invalid;
  }
  int following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The lead keeps 5, 4 or 3 payload bits: for C3 A9, 0x03 shifted by 6 and or-ed with 0x29 gives
  // U+00E9.
  std::uint32_t value = lead & (0x3Fu >> following);
  for (int i = 0; i < following; ++i) {
    if (p >= end) {
      *cursor = p;
      return Utf8EndOfInput;
    }
    std::uint8_t byte = *p++;
    if ((byte & 0xC0) != 0x80) {
      *cursor = p;
      return Utf8Invalid;
    }
    value = value << 6 | (byte & 0x3Fu);
  }
  *cursor = p;
  if (!IsScalarValue(value)) return Utf8Invalid;
  // Rejects overlong forms: E0 80 80 decodes to 0, which needs one byte, not three.
  int needed = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
  if (needed != following + 1) return Utf8Invalid;
  return value;
}

void AppendUtf8(std::string& text, std::uint32_t codePoint) { platform::kernel::AppendUtf8(text, codePoint); }

std::u16string Utf8ToUtf16(const std::string& text) { return DecodeAll<std::u16string>(text); }

std::u32string Utf8ToUtf32(const std::string& text) { return DecodeAll<std::u32string>(text); }

std::string Utf16ToUtf8(const std::u16string& text) {
  try {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t unit = text[i];
      if (IsLowSurrogate(unit)) {
        ++i;
      } else if (IsHighSurrogate(unit)) {
        // A high surrogate in the last unit is dropped; otherwise both units are skipped, and they
        // are written only when the second is a low surrogate.
        if (i + 1 == text.size()) break;
        std::uint32_t next = text[i + 1];
        if (IsLowSurrogate(next)) AppendUtf8(result, platform::kernel::CombineSurrogates(unit, next));
        i += 2;
      } else {
        AppendUtf8(result, unit);
        ++i;
      }
    }
    return result;
  } catch (...) {
    return std::string();
  }
}

std::string Utf32ToUtf8(const std::u32string& text) {
  try {
    std::string result;
    result.reserve(text.size());
    for (char32_t value : text)
      if (IsScalarValue(value)) AppendUtf8(result, value);
    return result;
  } catch (...) {
    return std::string();
  }
}

std::u16string Utf32ToUtf16(const std::u32string& text) {
  try {
    std::u16string result;
    result.reserve(text.size());
    for (char32_t value : text)
      if (IsScalarValue(value)) AppendUtf16(result, value);
    return result;
  } catch (...) {
    return std::u16string();
  }
}

bool Utf8PathToUtf16(const std::string& path, std::u16string* out) {
  try {
    std::u16string result;
    result.reserve(path.size());
    const auto* cursor = reinterpret_cast<const std::uint8_t*>(path.data());
    const auto* end = cursor + path.size();
    while (cursor < end) {
      std::uint32_t codePoint = DecodeUtf8(&cursor, end);
      // Unlike DecodeAll, any invalid or truncated sequence or a NUL fails the whole path, and
      // *out is written only on success.
      if (codePoint == Utf8Invalid || codePoint == Utf8EndOfInput || codePoint == 0) return false;
      AppendUtf16(result, codePoint);
    }
    *out = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

std::u16string ReplaceAll(std::u16string text, const std::u16string& what, const std::u16string& with) {
  // An empty pattern is never searched for, and the text is returned as it came.
  if (what.empty()) return text;
  // The search resumes after the inserted text, so the replacement is not matched again: "a" to
  // "aa" in "aa" gives "aaaa".
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string HexLower(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  // Two digits per byte, high nibble first: 0x0F becomes "0f".
  for (std::size_t i = 0; i < count; ++i) AppendHex(text, bytes[i], lowerHexDigits);
  return text;
}

std::string PercentEncode(std::string_view text, PercentHex hex, PercentSpace space) {
  const char* digits = hex == PercentHex::Upper ? upperHexDigits : lowerHexDigits;
  std::string encoded;
  encoded.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    // Only ASCII letters and digits pass through; every other byte, '-', '.', '_' and '~'
    // included, becomes %XX, so "a b/" with Plus and Upper gives "a+b%2F".
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      encoded += ch;
    } else if (c == ' ' && space == PercentSpace::Plus) {
      encoded += '+';
    } else {
      encoded += '%';
      AppendHex(encoded, c, digits);
    }
  }
  return encoded;
}
