// Without the font files every layout is empty; once they can be opened, layouts work again.
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/text/fonts.h"
#include "graphics/text/text_layout.h"
#include "tests/graphics/text/font_environment.h"

namespace {

TEST(MissingFontsTest, LayoutsStayEmptyUntilTheFontsAreThere) {
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "vornak-text-no-fonts";
  std::filesystem::create_directories(empty);
  std::filesystem::current_path(empty);
  if (!FreeTypeLibrary) {
    ASSERT_EQ(FT_Init_FreeType(&FreeTypeLibrary), 0);
  }

  FreeTypeTextLayout_t missing(U"abc", 1000, 16);
  EXPECT_TRUE(missing.Glyphs().empty());
  std::int32_t size[2];
  missing.GetSize(size);
  EXPECT_EQ(size[0], 1);
  EXPECT_EQ(size[1], 1);
  std::uint32_t lines = 0;
  missing.GetLineMetrics(nullptr, 0, &lines);
  EXPECT_EQ(lines, 1u);
  float x = -1, y = -1;
  std::size_t index = 0;
  missing.GetCharacterPosition(2, false, &x, &y, &index, {100, 30}, 1, 1);
  EXPECT_EQ(x, 0.0f);

  text_test::UseProgramFonts();
  FreeTypeTextLayout_t present(U"abc", 1000, 16);
  EXPECT_EQ(present.Glyphs().size(), 3u);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(empty);
}

TEST(MissingFontsTest, NoFreeTypeLibraryLaysOutNothing) {
  // Checked in its own process state: before any library, faces cannot open.
  FT_Library saved = FreeTypeLibrary;
  FreeTypeLibrary = nullptr;
  FontFaces().clear();
  FreeTypeTextLayout_t layout(U"abc", 1000, 16);
  EXPECT_TRUE(layout.Glyphs().empty());
  FreeTypeLibrary = saved;
}

}  // namespace
