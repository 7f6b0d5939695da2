/*
 * Tests the text helpers: DecodeUtf8, which reads one code point and advances a cursor; lenient
 * conversions among UTF-8, UTF-16 and UTF-32 that drop whatever cannot be decoded;
 * Utf8PathToUtf16, which refuses such input instead; PercentEncode; and ReplaceAll. Byte cases are
 * written as hexadecimal pairs. FromHex turns them into bytes, and Hex turns results back so that
 * failures print readably. A seeded random test checks that the three forms round-trip through
 * each other.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats bytes as upper-case pairs separated by single spaces, the same form the cases use; an
// empty string gives "". Reading each byte as unsigned char keeps bytes above 7F from
// sign-extending before the shift.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Bytes written as hexadecimal pairs: "F0 9F 98 80".
std::string FromHex(const char* hex) {
  std::string bytes;
  // Spaces are skipped and every other position must start a full two-digit pair, so "C3 A9"
  // yields the two bytes 0xC3 and 0xA9.
  for (const char* p = hex; *p != 0;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return bytes;
}

// The value DecodeUtf8 must return and how far it must move the cursor.
struct DecodeCase {
  const char* bytes;
  std::uint32_t result;
  std::size_t consumed;
};

// Across these cases, only empty input leaves the cursor where it was. Every error consumes at
// least one byte, so a loop over DecodeUtf8 always makes progress.
TEST(DecodeUtf8Test, DecodesOneCodePointAndConsumesWhatTheRulesSay) {
  const DecodeCase cases[] = {
      {"", Utf8EndOfInput, 0},
      {"41 42", 0x41, 1},
      {"C3 A9", 0xE9, 2},
      {"E2 82 AC", 0x20AC, 3},
      {"F0 9F 98 80", 0x1F600, 4},
      {"F4 8F BF BF", 0x10FFFF, 4},
      {"ED 9F BF", 0xD7FF, 3},
      {"EE 80 80", 0xE000, 3},
      {"C3", Utf8EndOfInput, 1},        // cut short by the end
      {"F0 9F 98", Utf8EndOfInput, 3},
      {"C3 41", Utf8Invalid, 2},        // the bad continuation byte goes with the lead
      {"E2 82 41 42", Utf8Invalid, 3},
      {"80 41", Utf8Invalid, 1},        // continuation byte as lead
      {"C0 80", Utf8Invalid, 1},        // C0, C1 and F5..FF never lead
      {"C1 BF", Utf8Invalid, 1},
      {"F5 80 80 80", Utf8Invalid, 1},
      {"FF", Utf8Invalid, 1},
      {"E0 80 80", Utf8Invalid, 3},     // overlong forms
      {"E0 9F BF", Utf8Invalid, 3},
      {"F0 80 80 80", Utf8Invalid, 4},
      {"F0 8F BF BF", Utf8Invalid, 4},
      {"ED A0 80", Utf8Invalid, 3},     // surrogates
      {"ED BF BF", Utf8Invalid, 3},
      {"F4 90 80 80", Utf8Invalid, 4},  // above U+10FFFF
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes = FromHex(c.bytes);
    // DecodeUtf8 takes the cursor by address and advances it, so the number of bytes consumed is
    // read back as cursor minus begin.
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* cursor = begin;
    EXPECT_EQ(DecodeUtf8(&cursor, begin + bytes.size()), c.result);
    EXPECT_EQ(static_cast<std::size_t>(cursor - begin), c.consumed);
  }
}

struct FromUtf8Case {
  const char* bytes;
  std::u32string text;
};

// The UTF-16 expectation is built from each case's UTF-32 text, so every case states its text only
// once.
TEST(ConversionTest, Utf8ToUtf16AndUtf32SkipWhatCannotBeDecoded) {
  const FromUtf8Case cases[] = {
      {"61 C3", U"a"},
      {"C3 41", U""},
      {"C0 80", U""},
      {"F0 9F 98 80", U"\U0001F600"},
      {"41 C3 A9 E2 82 AC F0 9F 98 80 F4 8F BF BF", U"Aé€\U0001F600\U0010FFFF"},
      {"41 E2 28 A1 42", U"AB"},  // E2 28 go together, A1 alone
      {"E0 80 80 41 F0 80 80 80 42", U"AB"},
      {"ED A0 80 ED B0 80", U""},  // an encoded surrogate pair is two invalid sequences
      {"F4 90 80 80 43", U"C"},
      {"41 00 42", std::u32string(U"A\0B", 3)},
  };
  for (const FromUtf8Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string bytes = FromHex(c.bytes);
    EXPECT_EQ(Utf8ToUtf32(bytes), c.text);
    std::u16string expected;
    for (char32_t value : c.text) {
      if (value < 0x10000) {
        expected.push_back(static_cast<char16_t>(value));
      } else {
        // For U+1F600, subtracting 0x10000 gives 0xF600. Its top ten bits are 0x3D, giving 0xD83D,
        // and its low ten bits are 0x200, giving 0xDE00, which matches the direct check below.
        expected.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        expected.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
      }
    }
    EXPECT_EQ(Utf8ToUtf16(bytes), expected);
  }
  EXPECT_EQ(Utf8ToUtf16(FromHex("F0 9F 98 80")), (std::u16string{0xD83D, 0xDE00}));
}

struct FromUtf16Case {
  std::u16string text;
  const char* bytes;
};

// These cases show that a low surrogate with no high surrogate before it is dropped, and that a
// high surrogate followed by anything but a low one takes that next unit down with it.
TEST(ConversionTest, Utf16ToUtf8DropsBrokenSurrogates) {
  const FromUtf16Case cases[] = {
      {{0xD83D, 0xDE00}, "F0 9F 98 80"},
      {{0xD800, 0x0041, 0x0042}, "42"},  // the unit after a lone high surrogate goes with it
      {{0x0041, 0xDC00}, "41"},
      {{0x0041, 0xD800}, "41"},          // a high surrogate at the end ends the text
      {{0xDC00, 0xD800, 0xDC00}, "F0 90 80 80"},
      {{0xD800, 0xD800, 0xDC00}, ""},
      {{0xDBFF, 0xDFFF}, "F4 8F BF BF"},
      {{0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}, "7F C2 80 DF BF E0 A0 80 EF BF BF"},
  };
  for (const FromUtf16Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Comparing through Hex makes a mismatch print as byte pairs rather than raw bytes.
    EXPECT_EQ(Hex(Utf16ToUtf8(c.text)), c.bytes);
  }
}

TEST(ConversionTest, Utf32ConversionsSkipValuesThatAreNotCharacters) {
  // Values above 10FFFF and the surrogates D800 to DFFF produce nothing. The mixed case shows that
  // each bad value is dropped alone while its neighbours survive.
  EXPECT_EQ(Utf32ToUtf8(U"\x110000"), "");
  EXPECT_EQ(Utf32ToUtf8(std::u32string{0xD800}), "");
  EXPECT_EQ(Utf32ToUtf8(std::u32string{0xDFFF}), "");
  EXPECT_EQ(Hex(Utf32ToUtf8(std::u32string{0x41, 0xFFFFFFFF, 0x10FFFF, 0xDC00, 0x42})), "41 F4 8F BF BF 42");
  EXPECT_EQ(Utf32ToUtf16(std::u32string{0x1F600}), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(Utf32ToUtf16(std::u32string{0x110000, 0xD800, 0x41}), u"A");
  // 0x10000 and 0x10FFFF are the lowest and highest values that need a surrogate pair; 0xFFFF is
  // the highest that fits in one unit.
  EXPECT_EQ(Utf32ToUtf16(std::u32string{0xFFFF, 0x10000, 0x10FFFF}), (std::u16string{0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}));
}

// The cases sit on each boundary where the encoded length grows, and 0xD800 shows that surrogates
// are encoded rather than refused.
TEST(ConversionTest, AppendUtf8UsesTheShortestFormWithoutValidating) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x00, "00"},          {0x7F, "7F"},          {0x80, "C2 80"},          {0x7FF, "DF BF"},
      {0x800, "E0 A0 80"},   {0xFFFF, "EF BF BF"},  {0x10000, "F0 90 80 80"}, {0x10FFFF, "F4 8F BF BF"},
      {0xD800, "ED A0 80"},
  };
  for (const auto& [codePoint, bytes] : cases) {
    // The text starts as "x" and only the suffix is checked, so this also proves that AppendUtf8
    // appends instead of overwriting.
    std::string text = "x";
    AppendUtf8(text, codePoint);
    EXPECT_EQ(Hex(text.substr(1)), bytes) << std::hex << codePoint;
  }
}

// The three forms agree on every valid text, and whatever garbage goes in, UTF-8 comes out valid.
TEST(ConversionTest, FormsAgreeOnRandomTextsAndGarbageComesOutValid) {
  // A fixed seed draws the same texts on every run, so a failure repeats.
  std::mt19937 random(99);
  // The range is short by the 0x800 surrogates, and values from 0xD800 up are shifted past them.
  // So 0xD800 becomes 0xE000 and the top draw, 0x10F7FF, becomes 0x10FFFF, which makes every
  // scalar value reachable.
  std::uniform_int_distribution<std::uint32_t> anyScalar(0, 0x10FFFF - 0x800);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::u32string text;
    for (int i = length(random); i > 0; --i) {
      std::uint32_t value = anyScalar(random);
      text.push_back(value >= 0xD800 ? value + 0x800 : value);  // skip the surrogate range
    }
    std::string utf8 = Utf32ToUtf8(text);
    std::u16string utf16 = Utf32ToUtf16(text);
    ASSERT_EQ(Utf8ToUtf32(utf8), text);
    ASSERT_EQ(Utf8ToUtf16(utf8), utf16);
    ASSERT_EQ(Utf16ToUtf8(utf16), utf8);

    std::string garbage;
    // Only the low byte of each 32-bit draw is kept, so the garbage holds arbitrary bytes, zero
    // included.
    for (int i = length(random); i > 0; --i) garbage.push_back(static_cast<char>(random()));
    std::u16string cleaned = Utf8ToUtf16(garbage);
    std::string again = Utf16ToUtf8(cleaned);
    // After one cleaning pass the result is stable: converting it again changes nothing, and going
    // through UTF-32 gives the same bytes as going through UTF-16.
    ASSERT_EQ(Utf8ToUtf16(again), cleaned) << Hex(garbage);
    ASSERT_EQ(Utf32ToUtf8(Utf8ToUtf32(garbage)), again) << Hex(garbage);
  }
}

// Where the lenient conversion would silently drop bytes, the path conversion returns false and
// leaves the output as it was. It also refuses an embedded NUL, which the lenient conversion
// keeps. Empty input is accepted and yields an empty path.
TEST(ConversionTest, PathConversionRefusesWhatTheLenientOneWouldChange) {
  std::u16string path = u"unchanged";
  // The literal is split before "e" because a \x escape would otherwise take the hex digit e into
  // itself.
  EXPECT_TRUE(Utf8PathToUtf16("Games/Gr\xC3\xBC\xC3\x9F" "e/\xF0\x9F\x98\x80.txt", &path));
  EXPECT_EQ(path, u"Games/Grüße/😀.txt");
  for (const std::string& bad : {std::string("a\xFF" "b"), std::string("a\0b", 3), std::string("\xC3"),
                                 std::string("\xED\xA0\x80")}) {
    path = u"unchanged";
    EXPECT_FALSE(Utf8PathToUtf16(bad, &path)) << Hex(bad);
    EXPECT_EQ(path, u"unchanged");
  }
  EXPECT_TRUE(Utf8PathToUtf16("", &path));
  EXPECT_EQ(path, u"");
}

struct PercentCase {
  std::string text;
  PercentHex hex;
  PercentSpace space;
  const char* encoded;
};

// Every byte other than an ASCII letter or digit becomes %XX, using the hex case chosen by
// PercentHex. Bytes above 7F are encoded one at a time, and with PercentSpace::Plus only the space
// becomes '+'.
TEST(PercentEncodeTest, KeepsOnlyLettersAndDigitsInEveryForm) {
  constexpr auto lower = PercentHex::Lower;
  constexpr auto upper = PercentHex::Upper;
  constexpr auto escaped = PercentSpace::Escaped;
  constexpr auto plus = PercentSpace::Plus;
  const PercentCase cases[] = {
      {"", lower, escaped, ""},
      {"azAZ09", upper, plus, "azAZ09"},
      {"a b", lower, escaped, "a%20b"},
      {"a b", upper, escaped, "a%20b"},
      {"a b", upper, plus, "a+b"},
      {"a+b", upper, plus, "a%2Bb"},  // a literal '+' stays apart from an encoded space
      {"-_.~%", lower, escaped, "%2d%5f%2e%7e%25"},
      {"-_.~%", upper, plus, "%2D%5F%2E%7E%25"},
      {"/?#&=@:", lower, escaped, "%2f%3f%23%26%3d%40%3a"},
      {std::string("a\0\x7F\x80\xFF", 5), lower, escaped, "a%00%7f%80%ff"},
      {std::string("a\0\x7F\x80\xFF", 5), upper, plus, "a%00%7F%80%FF"},
      {"Gr\xC3\xBC\xC3\x9F", lower, plus, "Gr%c3%bc%c3%9f"},
  };
  for (const PercentCase& c : cases) EXPECT_EQ(PercentEncode(c.text, c.hex, c.space), c.encoded) << c.encoded;
  EXPECT_EQ(PercentEncode("a b\xC3\xA4"), "a%20b%c3%a4");  // lower-case digits and "%20" unless asked
}

struct ReplaceCase {
  std::u16string text, what, with, expected;
};

// Matching runs left to right and resumes after the inserted text. So "a" to "aa" on "aaa" gives
// six a's rather than looping, and "aa" in "aaa" matches only once, leaving "ba". An empty search
// string returns the text unchanged.
TEST(ReplaceAllTest, ReplacesLeftToRightWithoutSearchingInsertedText) {
  const ReplaceCase cases[] = {
      {u"#File: #File", u"#File", u"#File x", u"#File x: #File x"},
      {u"aaa", u"a", u"aa", u"aaaaaa"},
      {u"aaaa", u"aa", u"b", u"bb"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"Update #game now", u"#game", u"Gravelon", u"Update Gravelon now"},
      {u"#Error#Error", u"#Error", u"", u""},
      {u"no placeholder", u"#game", u"x", u"no placeholder"},
      {u"", u"#game", u"x", u""},
      {u"text", u"", u"x", u"text"},  // nothing to look for
  };
  for (const ReplaceCase& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.what, c.with), c.expected);
}

}  // namespace
