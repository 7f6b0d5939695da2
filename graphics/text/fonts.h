// Process-wide font state: the FreeType library, the open faces and the glyph caches. All of it is guarded by
// FontMutex (a leaf lock) and kept until the process ends.
#pragma once

#include <ft2build.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_GLYPH_H

// Made by InitializeDirect3D (graphics/direct3d.h); layouts made before it (or after it failed) find no fonts and
// stay empty.
extern FT_Library FreeTypeLibrary;

struct CachedGlyph {
  FT_Glyph glyph = nullptr;  // the outline as loaded at the cache's pixel size
  FT_Face face = nullptr;    // the face that supplied it
  std::uint32_t index = 0;   // its glyph index in that face
};

// Font file path -> face, opened the first time a layout needs it.
std::map<std::string, FT_Face>& FontFaces();
// Family ("NotoSans") -> pixel size -> character -> glyph.
std::map<std::string, std::map<int, std::map<char32_t, CachedGlyph>>>& GlyphCaches();

// The fallback chain, relative to the working directory: the first file with a glyph for a character supplies it.
std::vector<std::string> GetFontFiles();
