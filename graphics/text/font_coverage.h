// The characters a font file may have, read from its character map ('cmap' table) without opening its face, so that
// the fallback chain opens a face only for characters it can supply.
#pragma once

#include <istream>
#include <utility>
#include <vector>

class FontCoverage_t {
 public:
  // Reads the Unicode character maps (formats 4 and 12) of a TrueType or OpenType file. A file that cannot be read,
  // or whose Unicode maps are missing or of another format, may have any character.
  static FontCoverage_t Read(std::istream& file);

  // False only when no Unicode map of the file lists c: FreeType then finds no glyph for c in the face.
  bool MayHave(char32_t c) const;

 private:
  bool everything = true;
  std::vector<std::pair<char32_t, char32_t>> ranges;  // first and last character, sorted and disjoint
};
