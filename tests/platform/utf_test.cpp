// The layer's conversions keep the Win32 rules on bad input, which differ from foundation/'s: a lone surrogate fails
// a strict conversion or becomes U+FFFD, and each byte of a broken UTF-8 sequence becomes one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/utf.h"

namespace {

using platform::kernel::Utf16ToUtf8;
using platform::kernel::Utf16ToUtf8Lossy;
using platform::kernel::Utf8ToUtf16;

const std::string replacement = "\xEF\xBF\xBD";

TEST(Utf, Utf16ToUtf8RefusesOrReplacesLoneSurrogates) {
  const struct {
    std::u16string text;
    bool strictOk;
    std::string utf8;  // the strict result where it succeeds, the lossy one in every case
  } cases[] = {
      {u"", true, ""},
      {{0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, true, "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, true, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, true, "\xF4\x8F\xBF\xBF"},
      {{0xD800}, false, replacement},
      {{0xDC00, 0x41}, false, replacement + "A"},
      {{0xD800, 0x41}, false, replacement + "A"},  // the unit after a lone high surrogate is kept
      {{0xD800, 0xD800, 0xDC00}, false, replacement + "\xF0\x90\x80\x80"},
      {{0xDC00, 0xD800}, false, replacement + replacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string strict = "stale";
    EXPECT_EQ(Utf16ToUtf8(c.text, strict), c.strictOk);
    if (c.strictOk) {
      EXPECT_EQ(strict, c.utf8);
    }
    EXPECT_EQ(Utf16ToUtf8Lossy(c.text), c.utf8);
  }
}

TEST(Utf, Utf8ToUtf16ReplacesEachBadByte) {
  const struct {
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"", u""},
      {"A\xC3\xBC\xE2\x82\xAC", u"A\u00FC\u20AC"},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {"\xFF" "A", u"\uFFFDA"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},                       // continuation bytes without a lead
      {"\xC0\x80", u"\uFFFD\uFFFD"},                       // overlong NUL
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},             // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},             // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},   // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82", u"\uFFFD\uFFFD"},                       // cut short by the end
      {"\xC3" "A", u"\uFFFDA"},                            // cut short by a plain character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text);
  }
}

}  // namespace
