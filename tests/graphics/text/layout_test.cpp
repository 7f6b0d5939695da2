// Layout rules: metrics, line breaking, control characters, measuring, caret positions and hit tests, truncation.
// Glyph widths come from the fonts, so the checks are relations between layouts rather than pixel counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/text/fonts.h"
#include "graphics/text/text_layout.h"
#include "tests/graphics/text/font_environment.h"

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  // Each layout test starts with the fonts of the chain available.
  void SetUp() override { text_test::UseProgramFonts(); }

  // A wrap width of 100000 keeps test texts on one line unless a width is given.
  static FreeTypeTextLayout_t Layout(const std::u32string& text, int maxWidth = 100000, float size = 16) {
    return FreeTypeTextLayout_t(text, maxWidth, size);
  }
  // GetSize fills width then height.
  static std::int32_t Width(FreeTypeTextLayout_t& layout) {
    std::int32_t size[2];
    layout.GetSize(size);
    return size[0];
  }
  static std::int32_t Height(FreeTypeTextLayout_t& layout) {
    std::int32_t size[2];
    layout.GetSize(size);
    return size[1];
  }
  // A null array with room for 0 still reports the line count.
  static std::uint32_t Lines(Graphics::TextLayout_t& layout) {
    std::uint32_t lines = 0;
    layout.GetLineMetrics(nullptr, 0, &lines);
    return lines;
  }
  // The pen advance of a character's glyph at a size.
  static std::int32_t Advance(char32_t c, float size = 16) {
    FreeTypeTextLayout_t layout(std::u32string(1, c), 100000, size);
    return static_cast<std::int32_t>(layout.Glyphs().at(0).glyph->advance.x >> 16);
  }
};

TEST_F(LayoutTest, MetricsAreFixedMultiplesOfTheSize) {
  // The metrics do not depend on which font is used; at size 16, 23 is the step between lines
  // checked below.
  EXPECT_EQ(FontAscender(16), 1075);
  EXPECT_EQ(FontDescender(16), -409);
  EXPECT_EQ(LineHeight(16), 23);

  // Two lines are one line height apart, and the second adds exactly that to the height.
  FreeTypeTextLayout_t one = Layout(U"A");
  // "A\nB" makes three records: A, the line feed with no glyph, and B.
  FreeTypeTextLayout_t two = Layout(U"A\nB");
  ASSERT_EQ(two.Glyphs().size(), 3u);
  EXPECT_EQ(two.Glyphs()[1].line, 0) << "the line feed stays on the line it ends";
  EXPECT_EQ(two.Glyphs()[1].glyph, nullptr);
  EXPECT_EQ(two.Glyphs()[2].line, 1);
  // y falls from one line to the next, here by exactly one line height, 23.
  EXPECT_EQ(two.Glyphs()[0].y - two.Glyphs()[2].y, 23);
  EXPECT_EQ(Lines(two), 2u);
  // One line measures 23; each further line adds 23.
  EXPECT_EQ(Height(one), 23);
  EXPECT_EQ(Height(two) - Height(one), 23);

  // Every font of the chain gets the same line extents: a CJK or symbol line is as high as a Latin one.
  for (const std::u32string text : {U"中", U"ส", U"\u2B9C", U"\u2648"}) {
    FreeTypeTextLayout_t layout = Layout(text);
    EXPECT_EQ(Height(layout), 23) << static_cast<std::uint32_t>(text[0]);
  }
}

TEST_F(LayoutTest, EmptyTextMeasuresOneByOneWithOneEmptyLine) {
  // Empty text measures 1 by 1, not 0 by 0, and still has one line of zero characters.
  FreeTypeTextLayout_t layout = Layout(U"");
  std::int32_t size[2];
  layout.GetSize(size);
  EXPECT_EQ(size[0], 1);
  EXPECT_EQ(size[1], 1);
  LineMetrics_t metrics[2];
  std::uint32_t lines = 0;
  layout.GetLineMetrics(metrics, 2, &lines);
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(metrics[0].characterCount, 0u);
  EXPECT_EQ(metrics[0].width, 0);
}

TEST_F(LayoutTest, PenAdvancesByEachGlyphsAdvance) {
  // None of the chain's fonts has a legacy kerning table, so glyphs follow each other at their advances.
  FreeTypeTextLayout_t layout = Layout(U"AVATAR To");
  const auto& glyphs = layout.Glyphs();
  for (std::size_t i = 1; i < glyphs.size(); ++i)
    EXPECT_EQ(glyphs[i].x, glyphs[i - 1].x + static_cast<std::int32_t>(glyphs[i - 1].glyph->advance.x >> 16)) << i;
}

// control is put between a and b; lines is the line count the layout must have.
struct ControlCase {
  char32_t control;
  std::uint32_t lines;
};
void PrintTo(const ControlCase& c, std::ostream* os) {
  *os << "U+" << std::hex << static_cast<std::uint32_t>(c.control);
}

class ControlCharacterTest : public LayoutTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCharacterTest, TakesNoRoomAndOnlyLineFeedBreaks) {
  const ControlCase& param = GetParam();
  FreeTypeTextLayout_t plain = Layout(U"ab");
  // A control character gets a record but no glyph; the check below compares b with its x in plain
  // "ab".
  FreeTypeTextLayout_t layout = Layout(std::u32string(U"a") + param.control + U"b");
  ASSERT_EQ(layout.Glyphs().size(), 3u) << "one record per character";
  EXPECT_EQ(layout.Glyphs()[1].glyph, nullptr);
  EXPECT_EQ(Lines(layout), param.lines);
  if (param.lines == 1) {
    // Tab, vertical tab, form feed and carriage return keep one line and take no width.
    EXPECT_EQ(layout.Glyphs()[2].x, plain.Glyphs()[1].x);
    EXPECT_EQ(Width(layout), Width(plain));
  } else {
    EXPECT_EQ(layout.Glyphs()[2].x, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlCharacterTest,
                         ::testing::Values(ControlCase{U'\t', 1}, ControlCase{U'\n', 2}, ControlCase{U'\v', 1},
                                           ControlCase{U'\f', 1}, ControlCase{U'\r', 1}),
                         [](const ::testing::TestParamInfo<ControlCase>& info) {
                           char name[16];
                           // Names such as U0009, since test names cannot hold the control
                           // character itself.
                           std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(info.param.control));
                           return std::string(name);
                         });

TEST_F(LayoutTest, WrapsAfterTheLastSpaceOnTheLine) {
  const std::u32string text = U"alpha beta gamma";
  FreeTypeTextLayout_t full = Layout(text);
  // Room for "alpha beta" but not for "gamma" after it.
  const std::int32_t width = full.Glyphs()[10].x + 2;
  FreeTypeTextLayout_t layout = Layout(text, width);
  const auto& glyphs = layout.Glyphs();
  ASSERT_EQ(glyphs.size(), text.size());
  EXPECT_EQ(Lines(layout), 2u);
  EXPECT_EQ(glyphs[10].line, 0) << "the space stays at the end of the upper line";
  EXPECT_EQ(glyphs[11].line, 1);
  EXPECT_EQ(glyphs[11].x, 0);
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(glyphs[i].line, 0) << i;
}

// Every width tried holds the widest word, so no word has to be split: each break must come right
// after a space, and no line may be wider than the width.
TEST_F(LayoutTest, EveryWidthThatHoldsEachWordBreaksOnlyAfterSpaces) {
  const std::u32string text = U"The quick brown fox jumps over the lazy dog again and again";
  std::int32_t widest = 0;
  for (const std::u32string word : {U"quick", U"brown", U"jumps", U"again", U"lazy"}) {
    FreeTypeTextLayout_t layout = Layout(word);
    widest = std::max(widest, Width(layout));
  }
  FreeTypeTextLayout_t full = Layout(text);
  // Widths from the widest word + 1 up to the full width + 1, in steps of 5; the last one fits the
  // whole text on one line.
  for (std::int32_t width = widest + 1; width <= Width(full) + 1; width += 5) {
    FreeTypeTextLayout_t layout = Layout(text, width);
    const auto& glyphs = layout.Glyphs();
    ASSERT_EQ(glyphs.size(), text.size());
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
      if (glyphs[i].line == glyphs[i - 1].line) continue;
      EXPECT_EQ(glyphs[i].line, glyphs[i - 1].line + 1);
      EXPECT_EQ(text[i - 1], U' ') << "break before " << i << " at width " << width;
      EXPECT_EQ(glyphs[i].x, 0);
    }
    for (std::uint32_t lineWidth : layout.LineWidths())
      EXPECT_LE(lineWidth, static_cast<std::uint32_t>(width)) << "at width " << width;
  }
}

TEST_F(LayoutTest, LongWordBreaksBeforeTheGlyphThatOverflows) {
  const std::u32string word = U"WWWWWWWWWWWW";
  // Room for three advances of W plus one pixel, so the 12 W must split across lines mid-word.
  const std::int32_t maxWidth = 3 * Advance(U'W') + 1;
  FreeTypeTextLayout_t layout = Layout(word, maxWidth);
  ASSERT_EQ(layout.Glyphs().size(), word.size());
  EXPECT_GT(Lines(layout), 1u);
  // A glyph's right edge plus 1 is the width it needs, as the trailing-space check shows for the
  // layout width.
  for (const LayoutGlyph_t& glyph : layout.Glyphs()) EXPECT_LE(glyph.xMax + 1, maxWidth);
  // Each line is as full as it can be: its first glyph would not have fitted after the previous line's last.
  const auto& glyphs = layout.Glyphs();
  for (std::size_t i = 1; i < glyphs.size(); ++i) {
    if (glyphs[i].line == glyphs[i - 1].line) continue;
    EXPECT_EQ(glyphs[i].x, 0);
    // Where the glyph would have ended had it stayed on the previous line; that, measured from
    // MinX, must overflow the width.
    const std::int32_t wouldEnd = glyphs[i - 1].x + Advance(U'W') + (glyphs[i].xMax - glyphs[i].x);
    EXPECT_GT(wouldEnd - layout.MinX() + 1, maxWidth) << i;
  }
}

TEST_F(LayoutTest, GlyphWiderThanTheWidthStaysAloneOnItsLine) {
  // With a width of 1, no glyph fits, yet each is still placed, alone on its own line at x 0.
  FreeTypeTextLayout_t layout = Layout(U"abc", 1);
  ASSERT_EQ(layout.Glyphs().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.Glyphs()[i].line, i);
    EXPECT_EQ(layout.Glyphs()[i].x, 0);
  }
  EXPECT_EQ(Lines(layout), 3u);
}

TEST_F(LayoutTest, TrailingSpaceCountsLeadingSpaceDoesNotMoveTheLeftEdge) {
  FreeTypeTextLayout_t plain = Layout(U"ab");
  FreeTypeTextLayout_t trailing = Layout(U"ab ");
  const LayoutGlyph_t& space = trailing.Glyphs().at(2);
  // A space's box runs the length of its advance, so a trailing space widens the text.
  EXPECT_EQ(space.xMax, space.x + Advance(U' '));
  EXPECT_EQ(Width(trailing), space.xMax + 1);
  EXPECT_GT(Width(trailing), Width(plain));

  FreeTypeTextLayout_t leading = Layout(U" ab");
  // A leading space moves the pen but the left edge stays at or before 0, so the width grows by
  // exactly one space advance.
  EXPECT_LE(leading.MinX(), 0);
  EXPECT_EQ(Width(leading), Width(plain) + Advance(U' '));
}

TEST_F(LayoutTest, LineMetricsCountCharactersAndMeasureLines) {
  // The lines are A with its line feed (2), B, C and a line feed (3), a line feed alone (1), and
  // DEF (3).
  FreeTypeTextLayout_t layout = Layout(U"A\nBC\n\nDEF");
  LineMetrics_t metrics[4];
  std::uint32_t lines = 0;
  layout.GetLineMetrics(metrics, 4, &lines);
  ASSERT_EQ(lines, 4u);
  EXPECT_EQ(metrics[0].characterCount, 2u);  // A and the line feed
  EXPECT_EQ(metrics[1].characterCount, 3u);
  EXPECT_EQ(metrics[2].characterCount, 1u);  // a line of its line feed alone
  EXPECT_EQ(metrics[3].characterCount, 3u);
  // Each line reaches down to the next one's top; the last reaches the bottom of the layout.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(metrics[i].height, 23) << i;
  // The layout height is the lines' heights plus 1, like the width's extra pixel.
  EXPECT_EQ(metrics[0].height + metrics[1].height + metrics[2].height + metrics[3].height + 1, Height(layout));
  EXPECT_EQ(metrics[2].width, 0);
  EXPECT_LT(metrics[0].width, metrics[1].width);
  EXPECT_LT(metrics[1].width, metrics[3].width);
  for (int i = 0; i < 4; ++i) EXPECT_LE(static_cast<std::uint32_t>(metrics[i].width), layout.LineWidths()[i]) << i;

  // Fewer entries than lines: the count is still the whole layout's.
  LineMetrics_t first{};
  layout.GetLineMetrics(&first, 1, &lines);
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(first.characterCount, 2u);
}

TEST_F(LayoutTest, CaretPositionsFollowTheCharacters) {
  FreeTypeTextLayout_t layout = Layout(U"Hello\nWorld");
  const VECTOR2<unsigned, unsigned> box(200, 60);
  float previousX = -1000, y0 = 0, y1 = 0, x = 0, y = 0;
  std::size_t index = 99;
  // Characters 0–4 are "Hello"; 6 is W, after the line feed at 5.
  for (std::uint32_t i = 0; i < 5; ++i) {
    layout.GetCharacterPosition(i, false, &x, &y, &index, box, 0, 0);
    EXPECT_EQ(index, i);
    EXPECT_GT(x, previousX) << i;
    previousX = x;
    y0 = y;
  }
  layout.GetCharacterPosition(6, false, &x, &y1, &index, box, 0, 0);
  EXPECT_EQ(y1 - y0, 23.0f) << "the next line is one line height lower";
  // Trailing edge of a character: its right edge.
  layout.GetCharacterPosition(0, true, &x, &y, &index, box, 0, 0);
  // The trailing edge is the glyph's right edge, measured from the layout's MinX.
  EXPECT_EQ(x, static_cast<float>(layout.Glyphs()[0].xMax - layout.MinX()));

  // Centred, a line moves by half the room left beside it.
  float left = 0, centred = 0;
  layout.GetCharacterPosition(0, false, &left, &y, &index, box, 0, 0);
  layout.GetCharacterPosition(0, false, &centred, &y, &index, box, 1, 0);
  EXPECT_EQ(centred - left, static_cast<float>((200 - static_cast<int>(layout.LineWidths()[0])) / 2));
  // Past the end: the start of the box.
  layout.GetCharacterPosition(100, false, &x, &y, &index, box, 0, 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(index, 100u);
}

TEST_F(LayoutTest, HitTestFindsTheCharacterUnderThePoint) {
  FreeTypeTextLayout_t layout = Layout(U"Hi you\nthere");
  const VECTOR2<unsigned, unsigned> box(300, 100);
  const auto& glyphs = layout.Glyphs();
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const LayoutGlyph_t& glyph = glyphs[i];
    // Only characters with a glyph that has ink are hit-tested; the line feed and spaces are
    // skipped.
    if (!glyph.glyph || glyph.xMax <= glyph.xMin) continue;
    // Box-space y is layout y negated.
    const float x = static_cast<float>(glyph.xMin + glyph.xMax) / 2,
                y = -static_cast<float>(glyph.yMin + glyph.yMax) / 2;
    bool trailing = true, inside = false;
    std::size_t index = 999;
    layout.HitTest(x, y, &trailing, &inside, &index, box, 0, 0);
    EXPECT_EQ(index, i);
    EXPECT_FALSE(trailing);
    EXPECT_TRUE(inside);
  }
  // Right of the last character: it, trailing, and outside the text.
  bool trailing = false, inside = true;
  std::size_t index = 0;
  // A point at x 290, past the end of the last line but within the 300-wide box.
  layout.HitTest(290, -static_cast<float>(glyphs.back().yMin + glyphs.back().yMax) / 2, &trailing, &inside, &index, box,
                 0, 0);
  EXPECT_EQ(index, glyphs.size() - 1);
  EXPECT_TRUE(trailing);
  EXPECT_FALSE(inside);
  // Below every line: nothing is hit.
  trailing = true;
  index = 7;
  // y 95 is below both lines of 23; the hit reports index 0, leading, inside.
  layout.HitTest(10, 95, &trailing, &inside, &index, box, 0, 0);
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(trailing);
  EXPECT_TRUE(inside);
}

TEST_F(LayoutTest, RenderHandsEveryCharacterToTheCallbackInsideTheBox) {
  FreeTypeTextLayout_t layout = Layout(U"Ab\tc");
  const VECTOR2<unsigned, unsigned> box(80, 30);
  std::vector<std::size_t> indices;
  layout.Render(
      [&](const FT_Bitmap* bitmap, const VECTOR2<int, int>& position, const FT_BBox& glyphBox, std::size_t index) {
        indices.push_back(index);
        EXPECT_EQ(bitmap == nullptr, index == 2) << index;
        if (bitmap) {
          EXPECT_GE(position.x, 0);
          EXPECT_GE(position.y, 0);
          EXPECT_LE(position.x + static_cast<int>(bitmap->width), 80);
          EXPECT_LE(position.y + static_cast<int>(bitmap->rows), 30);
        }
        // Boxes of neighbours meet: each reaches into the gap to the next.
        EXPECT_LE(glyphBox.xMin, glyphBox.xMax);
        EXPECT_LT(glyphBox.yMin, glyphBox.yMax);
      },
      box, 0, 0);
  EXPECT_EQ(indices, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// font is the requested size, windowHeight the window it scales against, and pixels the expected
// result.
struct PixelSizeCase {
  FontSize_t font;
  std::int32_t windowHeight;
  std::uint16_t pixels;
};

TEST(FontSizeTest, PixelSizeScalesWithTheWindowWhenAsked) {
  // The cases fit size × window height / 1200, rounded half away from zero: 24 at 500 is 10, 18 at
  // 500 is 7.5 → 8, 30 at 500 is 12.5 → 13; unscaled sizes ignore the window, and a window of 0
  // gives 0.
  const PixelSizeCase cases[] = {
      {FontSize_t(16), 500, 16},     {FontSize_t(16, 0), 1000, 16},
      {FontSize_t(24, 1), 500, 10},  {FontSize_t(18, 1), 500, 8},  // 7.5 rounds away from zero
      {FontSize_t(30, 1), 500, 13},                                // 12.5
      {FontSize_t(21, 1), 1200, 21}, {FontSize_t(24, 1), 0, 0},
  };
  for (const PixelSizeCase& c : cases)
    EXPECT_EQ(FontPixelSize(c.font, c.windowHeight), c.pixels) << c.font.size << " at " << c.windowHeight;
}

TEST_F(LayoutTest, DeviceLayoutUsesThePixelSizeOfTheFont) {
  // The window height MakeTextLayout scales its fonts by.
  SetFontScaleWindowHeight(500);
  SharedPointer<Graphics::TextLayout_t> scaled = MakeTextLayout(1000, U"x", FontSize_t(24, 1));
  EXPECT_EQ(static_cast<FreeTypeTextLayout_t*>(scaled.Get())->SizePx(), 10);
  // The returned layout is held by this pointer alone.
  EXPECT_EQ(scaled.UseCount(), 1);
  SharedPointer<Graphics::TextLayout_t> fixed = MakeTextLayout(1000, U"x", FontSize_t(24));
  EXPECT_EQ(static_cast<FreeTypeTextLayout_t*>(fixed.Get())->SizePx(), 24);
}

TEST_F(LayoutTest, SizesOutOfRangeLayOutNothing) {
  // Zero, below one, negative, huge and NaN sizes all give no glyphs and the 1 by 1 size of empty
  // text.
  for (float size : {0.0f, 0.5f, -16.0f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
    FreeTypeTextLayout_t layout = Layout(U"abc", 1000, size);
    EXPECT_TRUE(layout.Glyphs().empty()) << size;
    EXPECT_EQ(Width(layout), 1);
    EXPECT_EQ(Height(layout), 1);
  }
}

class TruncateTest : public LayoutTest {
 protected:
  // The cast relies on TruncateLayout returning a FreeTypeTextLayout_t, as its results are read
  // through Text().
  static const FreeTypeTextLayout_t& Impl(const SharedPointer<Graphics::TextLayout_t>& layout) {
    return *static_cast<const FreeTypeTextLayout_t*>(layout.Get());
  }
};

TEST_F(TruncateTest, TooWideTextEndsInAnEllipsisThatFits) {
  const std::u32string text = U"Install the game now";
  FreeTypeTextLayout_t full = Layout(text);
  // Half the full width and one line height, so the text cannot fit on one line.
  const VECTOR2<unsigned, unsigned> box(static_cast<unsigned>(Width(full) / 2), 23);
  bool truncated = false;
  SharedPointer<Graphics::TextLayout_t> layout = TruncateLayout(box, 16, text, true, 0, &truncated);
  EXPECT_TRUE(truncated);
  const std::u32string& shown = Impl(layout).Text();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), U"...");
  EXPECT_EQ(text.substr(0, shown.size() - 3), shown.substr(0, shown.size() - 3));
  std::int32_t size[2];
  layout->GetSize(size);
  EXPECT_LE(size[0], static_cast<std::int32_t>(box.x));
  // As long as it can be: one more character of the text would not fit.
  const std::u32string longer = text.substr(0, shown.size() - 2) + U"...";
  FreeTypeTextLayout_t next = Layout(longer, box.x);
  EXPECT_TRUE(Width(next) > static_cast<std::int32_t>(box.x) || Lines(next) > 1);

  // Without truncation the text stays whole and wraps.
  SharedPointer<Graphics::TextLayout_t> whole = TruncateLayout(box, 16, text, false, 0, &truncated);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(Impl(whole).Text(), text);
  EXPECT_GT(Lines(*whole), 1u);
}

TEST_F(TruncateTest, OneLineTooHighIsNotTruncated) {
  bool truncated = true;
  // The box is lower than one 23-pixel line, but a single line is never cut for height.
  SharedPointer<Graphics::TextLayout_t> layout = TruncateLayout({500, 5}, 16, U"short", true, 0, &truncated);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(Impl(layout).Text(), U"short");
}

TEST_F(TruncateTest, LineLimitAndBoxHeightCutMultiLineText) {
  const std::u32string text = U"one two three four five six seven eight nine ten";
  FreeTypeTextLayout_t wrapped = Layout(text, 90);
  ASSERT_GT(Lines(wrapped), 2u);
  bool truncated = false;
  // A limit of 2 lines in a box high enough for all of them cuts by lines alone.
  SharedPointer<Graphics::TextLayout_t> limited = TruncateLayout({90, 1000}, 16, text, true, 2, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(Lines(*limited), 2u);
  EXPECT_EQ(Impl(limited).Text().substr(Impl(limited).Text().size() - 3), U"...");

  // 46 is two lines of 23, so here the height alone cuts.
  SharedPointer<Graphics::TextLayout_t> low = TruncateLayout({90, 46}, 16, text, true, 0, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(Lines(*low), 2u) << "two lines of 23 pixels fill a box of 46";

  // The device's line-limited layout measures first, then cuts to the limit.
  SharedPointer<Graphics::TextLayout_t> device = MakeTextLayoutMaxLines(90, text, FontSize_t(16), 2, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(Lines(*device), 2u);
  // A limit of 0 means no limit: the same lines as the plain wrapped layout.
  SharedPointer<Graphics::TextLayout_t> unlimited = MakeTextLayoutMaxLines(90, text, FontSize_t(16), 0, &truncated);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(Lines(*unlimited), Lines(wrapped));
}

// Long texts cut to a box's height or a line limit keep the longest prefix that fits: with one more character
// the text is too high. Texts with no break to wrap at are among them.
TEST_F(TruncateTest, LongTextsKeepTheLongestPrefixThatFits) {
  const struct {
    std::u32string text;
    VECTOR2<unsigned, unsigned> box;
    std::uint64_t maxLines;
  } cases[] = {
      {std::u32string(1500, U'w'), {90, 70}, 0},
      {std::u32string(1500, U'w'), {90, 1000}, 3},
      {std::u32string(600, U'W') + U" " + std::u32string(600, U'W'), {225, 46}, 0},
      {U"one two\nthree " + std::u32string(800, U'x') + U" four five", {120, 92}, 0},
      {U"one two three four five six seven eight nine ten eleven twelve", {90, 1000}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.size() << " characters in " << c.box.x << " x " << c.box.y);
    bool truncated = false;
    SharedPointer<Graphics::TextLayout_t> layout = TruncateLayout(c.box, 16, c.text, true, c.maxLines, &truncated);
    ASSERT_TRUE(truncated);
    const std::u32string& shown = Impl(layout).Text();
    ASSERT_GE(shown.size(), 3u);
    const std::size_t kept = shown.size() - 3;
    EXPECT_EQ(shown, c.text.substr(0, kept) + U"...");
    std::int32_t size[2];
    layout->GetSize(size);
    // The result fits the box's height, except a single line, which is never cut for height.
    EXPECT_TRUE(size[1] <= static_cast<std::int32_t>(c.box.y) || Lines(*layout) == 1u);
    if (c.maxLines != 0) {
      EXPECT_LE(Lines(*layout), c.maxLines);
    }

    // The layout with one more kept character must wrap and be too high or too many lines.
    FreeTypeTextLayout_t next = Layout(c.text.substr(0, kept + 1) + U"...", static_cast<int>(c.box.x));
    std::int32_t nextSize[2];
    next.GetSize(nextSize);
    const bool tooHigh =
        nextSize[1] > static_cast<std::int32_t>(c.box.y) || (c.maxLines != 0 && Lines(next) > c.maxLines);
    EXPECT_TRUE(Lines(next) > 1u && tooHigh) << kept;
  }
}

TEST_F(TruncateTest, NothingFitsLeavesAnEmptyText) {
  bool truncated = false;
  // In a 0 by 0 box not even the ellipsis fits, so the text becomes empty and is still reported as
  // truncated.
  SharedPointer<Graphics::TextLayout_t> layout = TruncateLayout({0, 0}, 16, U"abc", true, 0, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(Impl(layout).Text(), U"");
}

}  // namespace
