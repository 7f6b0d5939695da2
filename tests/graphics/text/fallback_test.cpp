// The fallback chain: the fonts beside the program are the faces their names say, and each script is laid out from
// the first font of the chain that has its glyphs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "graphics/text/fonts.h"
#include "graphics/text/text_layout.h"
#include "tests/graphics/text/font_environment.h"

namespace {

// Each test starts in the program folder with the shared FreeType library made.
class FallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { text_test::UseProgramFonts(); }
};

TEST_F(FallbackTest, EachFileOfTheChainHoldsTheFaceItsNameSays) {
  const char* families[] = {"Noto Sans",        "Noto Sans CJK SC",  "Noto Sans CJK JP",  "Noto Sans Thai",
                            "Noto Sans CJK KR", "Noto Sans Symbols", "Noto Sans Symbols2"};
  const auto files = GetFontFiles();
  // The files come in chain order, and the families below pair with them by index.
  ASSERT_EQ(files.size(), 7u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    FT_Face face = nullptr;
    // Face index 0 is the first face in the file; num_faces then shows whether the file holds more
    // than one.
    ASSERT_EQ(FT_New_Face(FreeTypeLibrary, files[i].c_str(), 0, &face), 0) << files[i];
    EXPECT_EQ(text_test::FamilyOf(face), families[i]) << files[i];
    EXPECT_EQ(face->num_faces, 1) << files[i] << " is a single font, not a collection";
    FT_Done_Face(face);
  }
}

// name prints the case and names the generated test; family is the font every glyph of text must
// come from.
struct ScriptCase {
  const char* name;
  std::u32string text;
  const char* family;
};
// gtest prints a failing parameter through this, so a failure shows the case name instead of the
// struct's bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTest : public FallbackTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, LaidOutFromTheFontThatHasTheGlyphs) {
  const ScriptCase& param = GetParam();
  // A wrap width of 100000 keeps every case on one line at size 16.
  FreeTypeTextLayout_t layout(param.text, 100000, 16);
  // One glyph record per character is expected, so every character is checked.
  ASSERT_EQ(layout.Glyphs().size(), param.text.size());
  for (const LayoutGlyph_t& glyph : layout.Glyphs()) {
    ASSERT_NE(glyph.glyph, nullptr);
    EXPECT_EQ(text_test::FamilyOf(glyph.face), param.family);
    EXPECT_NE(glyph.glyphIndex, 0u) << "a real glyph, not the missing-glyph box";
    EXPECT_GT(glyph.xMax, glyph.xMin) << "the glyph has ink";
  }
}

// Japanese and Korean expect the SC face: it comes second in the chain, before JP (third) and KR
// (fifth), and the first font with the glyphs wins.
INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest,
                         ::testing::Values(ScriptCase{"Latin", U"Vornak", "Noto Sans"},
                                           ScriptCase{"Thai", U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35",
                                                      "Noto Sans Thai"},
                                           ScriptCase{"Chinese", U"\u4E2D\u6587", "Noto Sans CJK SC"},
                                           ScriptCase{"Japanese", U"\u3072\u3089\u304C\u306A", "Noto Sans CJK SC"},
                                           ScriptCase{"Korean", U"\uD55C\uAD6D\uC5B4", "Noto Sans CJK SC"},
                                           ScriptCase{"Symbols", U"\u2648\u2695", "Noto Sans Symbols"},
                                           ScriptCase{"Symbols2", U"\u2620", "Noto Sans Symbols2"},
                                           ScriptCase{"NewsArrows", U"\u2B9C\u2B9E", "Noto Sans Symbols2"}),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(FallbackTest, MixedTextTakesEachCharacterFromItsOwnFont) {
  // Four characters from four scripts, each expected from a different font of the chain.
  FreeTypeTextLayout_t layout(U"A\u4E2D\u0E01\u2B9C", 100000, 16);
  ASSERT_EQ(layout.Glyphs().size(), 4u);
  EXPECT_EQ(text_test::FamilyOf(layout.Glyphs()[0].face), "Noto Sans");
  EXPECT_EQ(text_test::FamilyOf(layout.Glyphs()[1].face), "Noto Sans CJK SC");
  EXPECT_EQ(text_test::FamilyOf(layout.Glyphs()[2].face), "Noto Sans Thai");
  EXPECT_EQ(text_test::FamilyOf(layout.Glyphs()[3].face), "Noto Sans Symbols2");
  // The pen runs on across fonts.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(layout.Glyphs()[i].x, layout.Glyphs()[i - 1].x);
}

// U+E000 is in no font of the chain, so the lookup runs to the end and the last font, Symbols2,
// supplies its glyph 0.
TEST_F(FallbackTest, CharacterNoFontHasGetsTheLastFontsMissingGlyph) {
  FreeTypeTextLayout_t layout(U"\uE000", 100000, 16);
  ASSERT_EQ(layout.Glyphs().size(), 1u);
  const LayoutGlyph_t& glyph = layout.Glyphs()[0];
  ASSERT_NE(glyph.glyph, nullptr) << "drawn, with the missing-glyph shape";
  EXPECT_EQ(glyph.glyphIndex, 0u);
  EXPECT_EQ(text_test::FamilyOf(glyph.face), "Noto Sans Symbols2");
}

// The same character at size 19 must give the same glyph pointer in two layouts, and at size 20 a
// different one.
TEST_F(FallbackTest, GlyphsAreCachedPerSizeAndShared) {
  FreeTypeTextLayout_t first(U"\u2B9C", 100000, 19);
  FreeTypeTextLayout_t second(U"x\u2B9C", 100000, 19);
  FreeTypeTextLayout_t otherSize(U"\u2B9C", 100000, 20);
  EXPECT_EQ(first.Glyphs()[0].glyph, second.Glyphs()[1].glyph);
  EXPECT_NE(first.Glyphs()[0].glyph, otherSize.Glyphs()[0].glyph);
}

}  // namespace
