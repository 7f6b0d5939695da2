// Without the font files every layout is empty; once they can be opened, layouts work again. A face of the fallback
// chain is opened only for a character that the faces before it lack and that its file's map lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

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

std::set<std::string> OpenedFiles() {
  std::set<std::string> files;
  for (const auto& [path, face] : FontFaces()) files.insert(path);
  return files;
}

// A folder of links to the program's fonts, made the working directory, with no face open yet.
std::filesystem::path LinkedFontsFolder(const char* name) {
  text_test::UseProgramFonts();
  const std::filesystem::path program = std::filesystem::current_path();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "data/fonts");
  for (const std::string& file : GetFontFiles()) std::filesystem::create_symlink(program / file, folder / file);
  std::filesystem::current_path(folder);
  FontFaces().clear();
  return folder;
}

void LeaveFolder(const std::filesystem::path& folder) {
  FontFaces().clear();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(folder);
}

TEST(MissingFontsTest, FacesOpenOnlyForCharactersTheyMayHave) {
  const std::filesystem::path folder = LinkedFontsFolder("vornak-text-lazy-faces");
  const auto files = GetFontFiles();
  struct Step {
    std::u32string text;
    std::set<std::size_t> opened;  // the files of the chain open afterwards
  };
  const Step steps[] = {
      {U"Latin \u00C0\u00E9 \u0416", {0}},  // Latin and Cyrillic: the first font alone
      {U"abc\u4E2D", {0, 1}},                 // a Han character: the first CJK font has it
      {U"\u0E01", {0, 1, 3}},                 // Thai: the other CJK font's map lacks it, its face stays shut
      {U"\u2B9C", {0, 1, 3, 6}},              // a symbol of the last font, whose map alone lists it
  };
  for (const Step& step : steps) {
    FreeTypeTextLayout_t layout(step.text, 100000, 23);
    EXPECT_EQ(layout.Glyphs().size(), step.text.size());
    std::set<std::string> expected;
    for (std::size_t k : step.opened) expected.insert(files[k]);
    EXPECT_EQ(OpenedFiles(), expected) << "after " << step.opened.size() << " files";
  }
  LeaveFolder(folder);
}

TEST(MissingFontsTest, MissingFileEmptiesEveryLayoutUnreadableOneThoseThatReachIt) {
  const std::filesystem::path folder = LinkedFontsFolder("vornak-text-broken-face");
  const std::string korean = GetFontFiles()[4];
  std::filesystem::remove(folder / korean);
  EXPECT_TRUE(FreeTypeTextLayout_t(U"abc", 100000, 24).Glyphs().empty());
  std::ofstream(folder / korean) << "not a font";
  EXPECT_EQ(FreeTypeTextLayout_t(U"abc", 100000, 24).Glyphs().size(), 3u);
  EXPECT_EQ(FreeTypeTextLayout_t(U"\u0E01", 100000, 24).Glyphs().size(), 1u);
  EXPECT_TRUE(FreeTypeTextLayout_t(U"a\u2B9C", 100000, 24).Glyphs().empty());
  LeaveFolder(folder);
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
