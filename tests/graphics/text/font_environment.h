// Tests that lay out text run in the program folder, where the fonts of the fallback chain lie, with the FreeType
// library made as the device would make it.
#pragma once

#include <string>

namespace text_test {

// Makes FreeTypeLibrary (when no device made it) and enters the program folder. Fails the test when the fonts are
// not there.
void UseProgramFonts();

// The family name of a face ("Noto Sans Symbols2"), or "" for none.
std::string FamilyOf(const void* face);

}  // namespace text_test
