// A font file's coverage never denies a character FreeType finds in its face, and a broken file denies nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/text/font_coverage.h"
#include "graphics/text/fonts.h"
#include "tests/graphics/text/font_environment.h"

namespace {

TEST(FontCoverageTest, NeverDeniesACharacterTheFaceHas) {
  text_test::UseProgramFonts();
  for (const std::string& path : GetFontFiles()) {
    std::ifstream file(path, std::ios::binary);
    const FontCoverage_t coverage = FontCoverage_t::Read(file);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(FreeTypeLibrary, path.c_str(), 0, &face), 0) << path;
    std::size_t denied = 0;
    for (char32_t c = 0; c < 0x32000; ++c) {
      const bool may = coverage.MayHave(c);
      if (!may) ++denied;
      if (!may && FT_Get_Char_Index(face, c) != 0) ADD_FAILURE() << path << " has U+" << std::hex << unsigned(c);
    }
    EXPECT_GT(denied, 0x20000u) << path << ": the map was read, not taken as covering everything";
    FT_Done_Face(face);
  }
}

// A font file with one Unicode map (platform 3, encoding 10) of the given format and body.
std::string Font(std::uint16_t format, const std::string& body) {
  std::string out;
  auto u16 = [&](std::uint32_t v) { out += {char(v >> 8), char(v)}; };
  auto u32 = [&](std::uint32_t v) { out += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  u32(0x00010000);  // TrueType outlines
  u16(1);           // one table
  u16(0), u16(0), u16(0);
  out += "cmap", u32(0), u32(28), u32(12 + body.size());
  u16(0), u16(1);               // cmap version, one map
  u16(3), u16(10), u32(12);     // Windows, UCS-4, at 12
  u16(format);
  return out + body;
}

std::string Groups(std::uint32_t count, const std::string& groups) {
  std::string out{0, 0};  // reserved
  auto u32 = [&](std::uint32_t v) { out += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  u32(16 + static_cast<std::uint32_t>(groups.size())), u32(0), u32(count);
  return out + groups;
}

const std::string kUpperCase{0, 0, 0, 'A', 0, 0, 0, 'Z', 0, 0, 0, 1};  // 'A' to 'Z' from glyph 1

TEST(FontCoverageTest, ReadsTheMapAndTakesABrokenFileAsCoveringEverything) {
  std::istringstream good(Font(12, Groups(1, kUpperCase)));
  const FontCoverage_t coverage = FontCoverage_t::Read(good);
  EXPECT_TRUE(coverage.MayHave(U'A'));
  EXPECT_TRUE(coverage.MayHave(U'Z'));
  EXPECT_FALSE(coverage.MayHave(U'a'));
  EXPECT_FALSE(coverage.MayHave(U'@'));

  const std::string broken[] = {
      "",
      "not a font at all",
      Font(12, Groups(2, kUpperCase)),              // a group count past the end of the file
      Font(6, Groups(1, kUpperCase)),               // a Unicode map of a format that is not read
      Font(12, Groups(1, kUpperCase)).substr(0, 30),  // the map's header cut off
  };
  for (const std::string& bytes : broken) {
    std::istringstream in(bytes);
    const FontCoverage_t any = FontCoverage_t::Read(in);
    EXPECT_TRUE(any.MayHave(U'a')) << bytes.size() << " bytes";
    EXPECT_TRUE(any.MayHave(0x10FFFF)) << bytes.size() << " bytes";
  }
}

}  // namespace
