// Text layout over FreeType: line breaking at a width, the seven-font fallback chain, kerning, and per-character
// boxes for measuring, caret placement, hit tests and rendering.
//
// Layout space: x grows to the right from the pen start 0, y grows upward; the top of the first line is y = 0 and
// the following lines lie below it. Box space (the arguments named box): pixels of a box of the given size, origin
// at its top left, y down.
#pragma once

#include <ft2build.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"

struct LineMetrics_t {
  std::uint32_t characterCount = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

namespace Graphics {

class TextLayout_t {
 public:
  virtual ~TextLayout_t() = default;
  // Per line: characters (control characters included), ink width and the distance to the next line's top.
  // *lineCount is the number of lines (1 for an empty text) even when maxCount is smaller; out may be null.
  virtual bool GetLineMetrics(LineMetrics_t* out, std::uint32_t maxCount, std::uint32_t* lineCount) = 0;
  // {width, height} of the laid-out text, at least 1 × 1.
  virtual bool GetSize(std::int32_t out[2]) = 0;
  // The caret position before (or, trailing, after) character index, in box space.
  virtual bool GetCharacterPosition(std::uint32_t index, bool trailing, float* x, float* y, std::size_t* outIndex,
                                    const VECTOR2<unsigned, unsigned>& box, int hAlign, int vAlign) = 0;
  // The character under a box-space point; the last character whose box holds the point wins.
  virtual bool HitTest(float x, float y, bool* trailing, bool* inside, std::size_t* index,
                       const VECTOR2<unsigned, unsigned>& box, int hAlign, int vAlign) = 0;
};

}  // namespace Graphics

// One character of a layout. Control characters and characters whose glyph could not be loaded have no glyph; their
// box is empty in x (at the pen) and spans the line in y, so carets, hit tests and selections still find them.
struct LayoutGlyph_t {
  std::int32_t line = 0;
  std::int32_t x = 0;  // pen position of the glyph's origin
  std::int32_t y = 0;  // baseline
  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  FT_Glyph glyph = nullptr;  // shared with the glyph cache: never freed by the layout
  FT_Face face = nullptr;    // the font that supplied the glyph
  std::uint32_t glyphIndex = 0;
};

// Box of one character handed to a render callback, in box space (y down): x from xMin to xMax exclusive, rows from
// yMin (top) to yMax (bottom) exclusive.
using RenderGlyphCallback = std::function<void(const FT_Bitmap* bitmap, const VECTOR2<int, int>& position,
                                               const FT_BBox& box, std::size_t index)>;

class FreeTypeTextLayout_t : public Graphics::TextLayout_t {
 public:
  // Lays text out at maxWidth pixels with the font size sizePx (its whole part). Takes FontMutex. A size below 1 or
  // above the largest supported one, a missing file of the fallback chain, or a font file that cannot be opened when
  // a character needs it, gives a layout without records.
  FreeTypeTextLayout_t(const std::u32string& text, int maxWidth, float sizePx);

  bool GetLineMetrics(LineMetrics_t* out, std::uint32_t maxCount, std::uint32_t* lineCount) override;
  bool GetSize(std::int32_t out[2]) override;
  bool GetCharacterPosition(std::uint32_t index, bool trailing, float* x, float* y, std::size_t* outIndex,
                            const VECTOR2<unsigned, unsigned>& box, int hAlign, int vAlign) override;
  bool HitTest(float x, float y, bool* trailing, bool* inside, std::size_t* index,
               const VECTOR2<unsigned, unsigned>& box, int hAlign, int vAlign) override;

  // Hands every character to callback, in text order, with its glyph rendered at its place in a box of the given
  // size (or a null bitmap for a character without glyph). Takes FontMutex for the whole walk; the callback must not
  // lay out text.
  void Render(const RenderGlyphCallback& callback, const VECTOR2<unsigned, unsigned>& box, int hAlign,
              int vAlign) const;

  const std::u32string& Text() const { return text; }
  std::int32_t MaxWidth() const { return maxWidth; }
  std::int32_t SizePx() const { return sizePx; }
  float Size() const { return size; }
  std::int32_t Ascender() const { return ascender; }
  std::int32_t Descender() const { return descender; }
  const std::vector<LayoutGlyph_t>& Glyphs() const { return glyphs; }
  const std::vector<std::uint32_t>& LineWidths() const { return lineWidths; }
  std::int32_t MinX() const { return minX; }
  std::int32_t MinY() const { return minY; }
  std::int32_t MaxX() const { return maxX; }
  std::int32_t MaxY() const { return maxY; }
  std::uint32_t LineCount() const;
  // The line the layout was on when it first came to character index (0 past the text): a text that shares the
  // characters before index is laid out the same way up to there.
  std::int32_t LineReachedAt(std::size_t index) const;
  // The height of any layout at this size with a glyph on the given line or below it.
  std::int32_t HeightThroughLine(std::int32_t line) const;

 private:
  void Build();
  void Measure();
  std::int32_t LineWidth(std::int32_t line) const;

  std::u32string text;
  std::int32_t maxWidth = 0;
  std::int32_t sizePx = 0;
  float size = 0;
  std::int32_t ascender = 0;   // 1/64 pixel
  std::int32_t descender = 0;  // 1/64 pixel, negative
  std::vector<LayoutGlyph_t> glyphs;
  std::vector<std::int32_t> linesReached;  // by character index
  std::int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<std::uint32_t> lineWidths;
};

// The largest font size in pixels that a layout accepts; larger sizes lay out nothing.
inline constexpr std::int32_t MaxFontPixelSize = 2048;

// Line height and first baseline (pixels) of a pixel size: fixed multiples of the size, the same for every font.
std::int32_t FontAscender(std::int32_t sizePx);   // 1/64 pixel
std::int32_t FontDescender(std::int32_t sizePx);  // 1/64 pixel
std::int32_t LineHeight(std::int32_t sizePx);
std::int32_t FirstBaseline(std::int32_t sizePx);

// Lays text out at box width; with truncate, shortens it with "..." until it fits the box width and, when it has
// more than one line, the box height and maxLines (0: no line limit). *truncated (may be null) tells whether it was
// shortened.
SharedPointer<Graphics::TextLayout_t> TruncateLayout(const VECTOR2<unsigned, unsigned>& box, float sizePx,
                                                     const std::u32string& text, bool truncate, std::uint64_t maxLines,
                                                     bool* truncated);

// Layouts as the device's text-layout operations make them: at the pixel size of font.
SharedPointer<Graphics::TextLayout_t> MakeTextLayout(int maxWidth, const std::u32string& text, const FontSize_t& font);
SharedPointer<Graphics::TextLayout_t> MakeTextLayoutMaxLines(int maxWidth, const std::u32string& text,
                                                             const FontSize_t& font, std::uint64_t maxLines,
                                                             bool* truncated);
