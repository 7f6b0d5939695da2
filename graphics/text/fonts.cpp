/*
 * Holds the process-wide font state and the pixel size of scaled fonts. The face and glyph-cache
 * maps are each allocated on first call and never freed, so every caller shares one map. The
 * window height is an atomic read with relaxed loads, so setting it is not ordered with any other
 * memory.
 */
#include "graphics/text/fonts.h"

#include <atomic>
#include <cmath>

#include "graphics/text/font_size.h"

// Never destroyed: faces and glyphs stay valid for layouts that outlive static destruction.
std::map<std::string, FT_Face>& FontFaces() {
  static auto* faces = new std::map<std::string, FT_Face>();
  return *faces;
}

std::map<std::string, std::map<int, std::map<char32_t, CachedGlyph>>>& GlyphCaches() {
  static auto* caches = new std::map<std::string, std::map<int, std::map<char32_t, CachedGlyph>>>();
  return *caches;
}

std::vector<std::string> GetFontFiles() {
  return {
      "data/fonts/NotoSans-Regular.ttf",         "data/fonts/NotoSansCJKsc-Regular.otf",
      "data/fonts/NotoSansCJKjp-Regular.otf",    "data/fonts/NotoSansThai-Regular.ttf",
      "data/fonts/NotoSansCJKkr-Regular.otf",    "data/fonts/NotoSansSymbols-Regular.ttf",
      "data/fonts/NotoSansSymbols2-Regular.ttf",
  };
}

namespace {
// Starts at 500 so sizes scaled before any call to SetFontScaleWindowHeight still have a height.
std::atomic<std::int32_t> fontScaleWindowHeight{500};
}

void SetFontScaleWindowHeight(std::int32_t height) { fontScaleWindowHeight.store(height, std::memory_order_relaxed); }

std::int32_t GetFontScaleWindowHeight() { return fontScaleWindowHeight.load(std::memory_order_relaxed); }

std::uint16_t FontPixelSize(const FontSize_t& font, std::int32_t windowHeight) {
  // Any nonzero scaleWithWindow scales, negative values included.
  if (font.scaleWithWindow == 0) return font.size;
  // For example, height 1080 and size 20 give 1080 × 20 / 1200 = 18; at the starting 500, size 24
  // gives 10.
  const float scaled = std::roundf(static_cast<float>(windowHeight) * static_cast<float>(font.size) / 1200.0f);
  // Through a wide integer: the truncation to 16 bits keeps the low bits, as an integer conversion does.
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(scaled));
}

std::uint16_t FontPixelSize(const FontSize_t& font) { return FontPixelSize(font, GetFontScaleWindowHeight()); }
