/*
 * Gets the FreeType library and the program folder ready for text tests, and reads a face's family
 * name.
 */
#include "tests/graphics/text/font_environment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/locks.h"
#include "graphics/text/fonts.h"

namespace text_test {

void UseProgramFonts() {
  {
    // FreeTypeLibrary is shared with the font code, so it is checked and made under FontMutex.
    LOCK lock(&FontMutex);
    if (!FreeTypeLibrary) {
      ASSERT_EQ(FT_Init_FreeType(&FreeTypeLibrary), 0);
    }
  }
  // The font files are checked only after entering the program folder, so that is where they are
  // looked for.
  std::filesystem::current_path(VORNAK_PROGRAM_DIR);
  for (const std::string& file : GetFontFiles())
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file << " is not in the program folder";
}

std::string FamilyOf(const void* face) {
  const auto* ftFace = static_cast<const FT_FaceRec*>(face);
  // A null face or a face without a family name gives "".
  return ftFace && ftFace->family_name ? ftFace->family_name : "";
}

}  // namespace text_test
