/*
 * Keeps a layout together with the text it was built from. The constructor and Update both go
 * through Relayout, which either reuses the layout or builds a new one with TruncateLayout. Draw
 * makes a zeroed box-sized buffer and has the layout Render each character into it through
 * DrawGlyph.
 */
#include "graphics/text/text.h"

#include <algorithm>

FreeTypeText_t::FreeTypeText_t(const VECTOR2<unsigned, unsigned>& box_, float fontSize_, const std::u32string& text_,
                               int hAlign_, int vAlign_, bool truncate_, SharedPointer<Graphics::TextLayout_t> layout_,
                               std::uint64_t maxLines_)
    : layout(std::move(layout_)), layoutText(text_) {
  fontSize = fontSize_;
  maxLines = maxLines_;
  text = text_;
  box = box_;
  hAlign = hAlign_;
  vAlign = vAlign_;
  // A line limit can only be kept by shortening, so a nonzero maxLines turns truncation on.
  truncate = truncate_ || maxLines_ != 0;
  Relayout();
}

bool FreeTypeText_t::Relayout() {
  if (layout) {
    // Any layout handed in is ours; one of another kind is simply made again.
    auto* current = dynamic_cast<FreeTypeTextLayout_t*>(layout.Get());
    // A truncated layout holds the text with "...", so it is matched against layoutText, the text
    // before shortening.
    if (current && (current->Text() == text || (truncate && layoutText == text))) {
      std::int32_t size[2] = {};
      current->GetSize(size);
      // The width still matches if the box equals the width the layout was wrapped to or the width
      // it measured.
      const bool sameWidth =
          static_cast<std::int64_t>(box.x) == current->MaxWidth() || static_cast<std::int64_t>(box.x) == size[0];
      if (sameWidth && current->Size() == fontSize) return true;
    }
  }
  layoutText = text;
  layout = TruncateLayout(box, fontSize, layoutText, truncate, maxLines, &truncated);
  return true;
}

std::vector<unsigned char> FreeTypeText_t::Draw() {
  std::vector<unsigned char> pixels;
  if (box.x == 0 || box.y == 0 || box.x > MaxBoxSide || box.y > MaxBoxSide) return pixels;
  // At most 16384 × 16384 × GetBytesPerPixel() bytes, counted in size_t so the product cannot
  // overflow.
  pixels.assign(static_cast<std::size_t>(box.x) * box.y * GetBytesPerPixel(), 0);
  auto* layoutImpl = dynamic_cast<FreeTypeTextLayout_t*>(layout.Get());
  if (!layoutImpl) return pixels;
  std::uint8_t* buffer = pixels.data();
  layoutImpl->Render([&](const FT_Bitmap* bitmap, const VECTOR2<int, int>& position, const FT_BBox& glyphBox,
                         std::size_t index) { DrawGlyph(bitmap, position, glyphBox, index, &buffer); },
                     box, hAlign, vAlign);
  return pixels;
}

void FreeTypeText_t::DrawGlyph(const FT_Bitmap* bitmap, const VECTOR2<int, int>& position, const FT_BBox& glyphBox,
                               std::size_t index, std::uint8_t** pixels) {
  const std::int64_t width = box.x, height = box.y;
  std::uint8_t* target = *pixels;
  // With both ends left at NoSelection, the test holds only for an index equal to that value.
  const bool selected = selectionStart <= index && index <= selectionEnd;

  // The bitmap's rectangle in the buffer; the widened box is filled only outside it.
  std::int64_t left = position.x, top = position.y, right = left, bottom = top;
  if (bitmap && bitmap->buffer &&
      (bitmap->pixel_mode == FT_PIXEL_MODE_GRAY || bitmap->pixel_mode == FT_PIXEL_MODE_MONO)) {
    right = left + bitmap->width;
    bottom = top + bitmap->rows;
    // Rows are |pitch| bytes apart (FreeType pads them); a negative pitch stores the bottom row first.
    const std::int64_t pitch = bitmap->pitch;
    // With a negative pitch firstRow is the last stored row, and r × pitch steps back from it;
    // with 3 rows and pitch -4, row 0 is at buffer + 8 and row 1 at buffer + 4.
    const unsigned char* firstRow =
        pitch >= 0 ? bitmap->buffer : bitmap->buffer + (static_cast<std::int64_t>(bitmap->rows) - 1) * -pitch;
    // Rows and columns are clipped to the box; top = -2 starts at bitmap row 2.
    const std::int64_t rowStart = std::max<std::int64_t>(0, -top),
                       rowEnd = std::min<std::int64_t>(bitmap->rows, height - top);
    const std::int64_t columnStart = std::max<std::int64_t>(0, -left);
    const std::int64_t columnEnd = std::min<std::int64_t>(bitmap->width, width - left);
    for (std::int64_t r = rowStart; r < rowEnd; ++r) {
      const unsigned char* source = firstRow + r * pitch;
      std::uint8_t* row = target + (top + r) * width + left;
      for (std::int64_t c = columnStart; c < columnEnd; ++c) {
        // A mono bitmap packs 8 pixels per byte, high bit first: column 10 reads bit 5 of byte 1.
        const std::uint8_t coverage = bitmap->pixel_mode == FT_PIXEL_MODE_GRAY  ? source[c]
                                      : ((source[c >> 3] >> (7 - (c & 7))) & 1) ? 255
                                                                                : 0;
        // OR keeps the darker value where neighbouring glyphs overlap.
        row[c] |= selected ? static_cast<std::uint8_t>(255 - coverage) : coverage;
      }
    }
  }
  if (!selected) return;
  const std::int64_t yStart = std::max<std::int64_t>(0, glyphBox.yMin),
                     yEnd = std::min<std::int64_t>(height, glyphBox.yMax);
  const std::int64_t xStart = std::max<std::int64_t>(0, glyphBox.xMin),
                     xEnd = std::min<std::int64_t>(width, glyphBox.xMax);
  for (std::int64_t y = yStart; y < yEnd; ++y) {
    for (std::int64_t x = xStart; x < xEnd; ++x) {
      // Without a bitmap, right equals left and bottom equals top, so the whole widened box is
      // filled.
      if (x >= left && x < right && y >= top && y < bottom) continue;
      target[y * width + x] = 255;
    }
  }
}
