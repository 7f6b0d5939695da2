// UTF-8 <-> UTF-16 for the layer's wide calls, with the rules of the Win32 conversions on bad input. The code point
// encoders and the surrogate-pair decoder also serve foundation/'s conversions, which keep rules of their own.
#pragma once

#include <string>
#include <string_view>

namespace platform::kernel {

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && !IsSurrogate(c); }

// The code point of a high surrogate followed by a low one.
inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The 1 to 4 byte form of c, without validation: a surrogate gets its 3-byte form.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One unit below U+10000, a surrogate pair above; c must be a scalar value.
inline void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// Walks the code points of UTF-16 text; a lone surrogate is handed on as itself.
template <typename Visit>
inline void ForEachUtf16CodePoint(std::u16string_view in, Visit visit) {
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) c = CombineSurrogates(c, in[++i]);
    visit(c);
  }
}

// False on a lone surrogate: such a name has no UTF-8 form, and guessing one could touch the wrong file.
inline bool Utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  bool ok = true;
  ForEachUtf16CodePoint(in, [&](char32_t c) {
    if (IsSurrogate(c)) ok = false;
    else AppendUtf8(out, c);
  });
  return ok;
}

// For text shown to the user: a lone surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8Lossy(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  ForEachUtf16CodePoint(in, [&](char32_t c) { AppendUtf8(out, IsSurrogate(c) ? 0xFFFD : c); });
  return out;
}

// Invalid or overlong sequences and surrogate code points become U+FFFD, one per bad byte.
inline std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    char32_t c;
    size_t n;
    if (b < 0x80) {
      c = b;
      n = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      n = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      n = 3;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = i + n < in.size();
    for (size_t k = 1; ok && k <= n; ++k) {
      unsigned char t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < minimum[n] || !IsScalarValue(c)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += n + 1;
  }
  return out;
}

}  // namespace platform::kernel
