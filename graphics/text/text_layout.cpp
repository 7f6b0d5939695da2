#include "graphics/text/text_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "foundation/locks.h"
#include "graphics/text/font_coverage.h"
#include "graphics/text/fonts.h"

namespace {

constexpr std::int32_t kNoMax = -320000000;
constexpr std::int32_t kNoMin = 320000000;

bool IsControl(char32_t c) { return c >= 9 && c <= 13; }
bool IsBreak(char32_t c) { return IsControl(c) || c == U' '; }

// Horizontal start of content of width `width` in a box of width `box` for an alignment (signed: wider content
// starts left of the box).
std::int32_t AlignOffset(std::int64_t box, std::int64_t width, int align) {
  if (align == 1) return static_cast<std::int32_t>((box - width) / 2);
  if (align == 2) return static_cast<std::int32_t>(box - width);
  return 0;
}

// The face of a font file, opened on first use. Null when it cannot be opened (it is tried again next time).
FT_Face OpenFace(const std::string& path) {
  auto& faces = FontFaces();
  auto found = faces.find(path);
  if (found != faces.end()) return found->second;
  if (!FreeTypeLibrary) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(FreeTypeLibrary, path.c_str(), 0, &face) != 0) return nullptr;
  faces.emplace(path, face);
  return face;
}

// What a font file's character map covers, read once per file (under FontMutex). A file that cannot be opened is
// read again next time, as its face would be.
const FontCoverage_t& CoverageOf(const std::string& path) {
  static auto* coverages = new std::map<std::filesystem::path, FontCoverage_t>();
  static const FontCoverage_t unknown;
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  if (error) return unknown;
  auto found = coverages->find(file);
  if (found != coverages->end()) return found->second;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return unknown;
  return coverages->emplace(file, FontCoverage_t::Read(in)).first->second;
}

}  // namespace

std::int32_t FontAscender(std::int32_t sizePx) { return sizePx * 6720 / 100; }
std::int32_t FontDescender(std::int32_t sizePx) { return sizePx * -2560 / 100; }
std::int32_t LineHeight(std::int32_t sizePx) { return (FontAscender(sizePx) - FontDescender(sizePx)) / 64; }
std::int32_t FirstBaseline(std::int32_t sizePx) { return sizePx * 6720 / -6400; }

FreeTypeTextLayout_t::FreeTypeTextLayout_t(const std::u32string& text_, int maxWidth_, float sizePx_)
    : text(text_), maxWidth(maxWidth_), size(sizePx_) {
  // NaN and sizes out of range lay out nothing instead of reaching an undefined conversion.
  if (std::isfinite(sizePx_) && sizePx_ >= 1.0f && sizePx_ < static_cast<float>(MaxFontPixelSize + 1))
    sizePx = static_cast<std::int32_t>(sizePx_);
  ascender = FontAscender(sizePx);
  descender = FontDescender(sizePx);
  LOCK lock(&FontMutex);
  if (sizePx >= 1) Build();
  Measure();
}

void FreeTypeTextLayout_t::Build() {
  // Every file of the chain must be there, but a face is opened and sized only when a character may be in it: the
  // CJK faces cost megabytes that text without CJK characters never has to pay.
  const std::vector<std::string> files = GetFontFiles();
  const auto& opened = FontFaces();
  for (const std::string& path : files) {
    std::error_code error;
    if (!opened.contains(path) && !std::filesystem::is_regular_file(path, error)) return;
  }
  std::vector<FT_Face> faces(files.size(), nullptr);  // opened and sized for this layout
  // Null when the file cannot be opened or sized: the layout then ends without records.
  auto faceAt = [&](std::size_t k) -> FT_Face {
    if (!faces[k]) {
      FT_Face face = OpenFace(files[k]);
      if (!face || FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(sizePx) * 64, 72, 72) != 0) return nullptr;
      faces[k] = face;
    }
    return faces[k];
  };
  // A face of the chain that supplied a cached glyph, sized for this layout before its kerning is read.
  auto sized = [&](FT_Face face) {
    for (std::size_t k = 0; k < files.size(); ++k) {
      const auto found = opened.find(files[k]);
      if (faces[k] == face || (found != opened.end() && found->second == face)) return faceAt(k) != nullptr;
    }
    return true;
  };
  if (files.empty() || !faceAt(0)) return;
  auto& cache = GlyphCaches()["NotoSans"][sizePx];

  const std::int32_t lineHeight = LineHeight(sizePx);
  const std::int32_t lineTop = ascender / 64;
  const std::int32_t lineBottom = descender / 64;
  std::int32_t penX = 0;
  std::int32_t baseline = FirstBaseline(sizePx);
  std::int32_t line = 0;
  FT_Face previousFace = nullptr;
  std::uint32_t previousIndex = 0;
  std::size_t previousRecord = 0;
  std::int32_t leftmost = 0;

  auto newLine = [&] {
    baseline -= lineHeight;
    ++line;
    penX = 0;
    previousFace = nullptr;
    previousIndex = 0;
  };
  auto emptyRecord = [&] {
    LayoutGlyph_t record;
    record.line = line;
    record.x = penX;
    record.y = baseline;
    record.xMin = record.xMax = penX;
    record.yMin = baseline + lineBottom;
    record.yMax = baseline + lineTop;
    return record;
  };

  glyphs.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (i == linesReached.size()) linesReached.push_back(line);
    const char32_t c = text[i];
    if (IsControl(c)) {
      glyphs.push_back(emptyRecord());
      if (c == U'\n') newLine();
      ++i;
      continue;
    }

    const CachedGlyph* cached = nullptr;
    auto hit = cache.find(c);
    if (hit != cache.end()) {
      cached = &hit->second;
    } else {
      FT_Face face = nullptr;
      FT_UInt index = 0;
      for (std::size_t k = 0; k < files.size() && index == 0; ++k) {
        // A face not yet opened is skipped when its file's map lacks c (the last one supplies the missing glyph).
        if (k + 1 < files.size() && !opened.contains(files[k]) && !CoverageOf(files[k]).MayHave(c)) continue;
        face = faceAt(k);
        if (!face) {
          glyphs.clear();
          return;
        }
        index = FT_Get_Char_Index(face, c);
      }
      FT_Glyph glyph = nullptr;
      if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Get_Glyph(face->glyph, &glyph) == 0)
        cached = &cache.emplace(c, CachedGlyph{glyph, face, index}).first->second;
    }
    if (!cached) {
      glyphs.push_back(emptyRecord());
      ++i;
      continue;
    }

    std::int32_t x = penX;
    if (FT_HAS_KERNING(cached->face) && previousFace == cached->face && previousIndex != 0 && cached->index != 0) {
      if (!sized(cached->face)) {
        glyphs.clear();
        return;
      }
      FT_Vector kerning{};
      if (FT_Get_Kerning(cached->face, previousIndex, cached->index, FT_KERNING_DEFAULT, &kerning) == 0) {
        const std::int32_t k = static_cast<std::int32_t>(kerning.x >> 6);
        x += k;
        glyphs[previousRecord].xMax += k;
      }
    }

    LayoutGlyph_t record;
    record.line = line;
    record.x = x;
    record.y = baseline;
    record.glyph = cached->glyph;
    record.face = cached->face;
    record.glyphIndex = cached->index;
    FT_BBox box{};
    FT_Glyph_Get_CBox(cached->glyph, FT_GLYPH_BBOX_PIXELS, &box);
    record.xMin = static_cast<std::int32_t>(box.xMin) + x;
    record.xMax = static_cast<std::int32_t>(box.xMax) + x;
    record.yMin = static_cast<std::int32_t>(box.yMin) + baseline;
    record.yMax = static_cast<std::int32_t>(box.yMax) + baseline;
    leftmost = std::min(leftmost, record.xMin);
    glyphs.push_back(record);
    previousFace = cached->face;
    previousIndex = cached->index;
    previousRecord = glyphs.size() - 1;
    penX = x + static_cast<std::int32_t>(cached->glyph->advance.x >> 16);

    if (i > 0 && static_cast<std::int64_t>(record.xMax) - leftmost + 1 > maxWidth) {
      // The nearest break character before i on this line, or i when there is none. The search stops at the
      // line's start: a break on an earlier line cannot wrap this one, and scanning back over a long unbroken text
      // at every line would take time quadratic in its length.
      std::size_t breakAt = i;
      for (std::size_t k = i; k > 0 && glyphs[k - 1].line == line; --k) {
        if (IsBreak(text[k - 1])) {
          breakAt = k - 1;
          break;
        }
      }
      if (breakAt < i) {
        // Wrap after the break character; the characters after it move to the new line.
        newLine();
        glyphs.resize(breakAt + 1);
        i = breakAt + 1;
        continue;
      }
      if (glyphs[i - 1].line == line) {
        // No break on this line: the overflowing character starts the next one.
        newLine();
        glyphs.pop_back();
        continue;
      }
      // The first character of its line stays and overflows.
    }
    ++i;
  }

  if (!text.empty() && text.back() == U' ' && !glyphs.empty() && glyphs.back().glyph)
    glyphs.back().xMax += static_cast<std::int32_t>(glyphs.back().glyph->advance.x >> 16);
}

void FreeTypeTextLayout_t::Measure() {
  minX = 0;
  minY = kNoMin;
  maxX = kNoMax;
  std::int32_t lineXMin = 0, lineXMax = kNoMax;
  auto closeLine = [&] { lineWidths.push_back(lineXMax == kNoMax ? 0u : std::uint32_t(lineXMax - lineXMin + 1)); };
  for (LayoutGlyph_t& record : glyphs) {
    while (static_cast<std::size_t>(record.line) > lineWidths.size()) {
      closeLine();
      lineXMin = 0;
      lineXMax = kNoMax;
    }
    if (!record.glyph) continue;
    // The font-wide extents replace the glyph's own: every line is as high as any other.
    record.yMin = record.y + descender / 64;
    record.yMax = record.y + ascender / 64;
    minX = std::min(minX, record.xMin);
    minY = std::min(minY, record.yMin);
    maxX = std::max(maxX, record.xMax);
    lineXMin = std::min(lineXMin, record.xMin);
    lineXMax = std::max(lineXMax, record.xMax);
  }
  if (!glyphs.empty()) closeLine();
  if (maxX < minX) {
    minX = 0;
    minY = 0;
    maxX = 0;
  }
  maxY = 0;
}

std::uint32_t FreeTypeTextLayout_t::LineCount() const {
  return glyphs.empty() ? 1u : static_cast<std::uint32_t>(glyphs.back().line + 1);
}

std::int32_t FreeTypeTextLayout_t::LineReachedAt(std::size_t index) const {
  return index < linesReached.size() ? linesReached[index] : 0;
}

std::int32_t FreeTypeTextLayout_t::HeightThroughLine(std::int32_t line) const {
  // As Measure finds it: the top is 0 and a glyph's bottom is its baseline plus the descender.
  return 1 - (FirstBaseline(sizePx) - line * LineHeight(sizePx) + descender / 64);
}

std::int32_t FreeTypeTextLayout_t::LineWidth(std::int32_t line) const {
  return line >= 0 && static_cast<std::size_t>(line) < lineWidths.size() ? static_cast<std::int32_t>(lineWidths[line])
                                                                         : 0;
}

bool FreeTypeTextLayout_t::GetLineMetrics(LineMetrics_t* out, std::uint32_t maxCount, std::uint32_t* lineCount) {
  LOCK lock(&FontMutex);
  const std::uint32_t lines = LineCount();
  if (lineCount) *lineCount = lines;
  if (!out || maxCount == 0) return true;

  const std::uint32_t n = std::min(lines, maxCount);
  struct Extent {
    std::int32_t xMin = kNoMin, xMax = kNoMax, top = kNoMax, bottom = kNoMin;
  };
  std::vector<Extent> extents(n);
  for (std::uint32_t k = 0; k < n; ++k) out[k] = LineMetrics_t{};
  for (const LayoutGlyph_t& record : glyphs) {
    if (record.line < 0 || static_cast<std::uint32_t>(record.line) >= n) continue;
    LineMetrics_t& entry = out[record.line];
    Extent& extent = extents[record.line];
    ++entry.characterCount;
    // Every record spans its line vertically, so a line of control characters still has a top and a bottom.
    extent.top = std::max(extent.top, record.yMax);
    extent.bottom = std::min(extent.bottom, record.yMin);
    if (record.glyph) {
      extent.xMin = std::min(extent.xMin, record.xMin);
      extent.xMax = std::max(extent.xMax, record.xMax);
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    const Extent& extent = extents[k];
    out[k].width = extent.xMax < extent.xMin ? 0 : extent.xMax - extent.xMin + 1;
    // A line without records (the one after a final line feed) has the lines' common top for its place.
    const std::int32_t baseline = FirstBaseline(sizePx) - static_cast<std::int32_t>(k) * LineHeight(sizePx);
    const std::int32_t top = extent.top == kNoMax ? baseline + ascender / 64 : extent.top;
    const std::int32_t bottom = extent.bottom == kNoMin ? baseline + descender / 64 : extent.bottom;
    if (k + 1 < n) {
      const Extent& next = extents[k + 1];
      const std::int32_t nextBaseline = baseline - LineHeight(sizePx);
      out[k].height = top - (next.top == kNoMax ? nextBaseline + ascender / 64 : next.top);
    } else {
      out[k].height = top - std::min(minY, bottom);
    }
  }
  return true;
}

bool FreeTypeTextLayout_t::GetSize(std::int32_t out[2]) {
  out[0] = maxX - minX + 1;
  out[1] = maxY - minY + 1;
  return true;
}

bool FreeTypeTextLayout_t::GetCharacterPosition(std::uint32_t index, bool trailing, float* x, float* y,
                                                std::size_t* outIndex, const VECTOR2<unsigned, unsigned>& box,
                                                int hAlign, int vAlign) {
  if (outIndex) *outIndex = index;
  std::int64_t px = 0, py = 0;
  if (index < glyphs.size()) {
    const LayoutGlyph_t& r = glyphs[index];
    const std::int64_t height = static_cast<std::int64_t>(maxY) - minY + 1;
    px = AlignOffset(box.x, LineWidth(r.line), hAlign);
    py = AlignOffset(box.y, height, vAlign);
    px += (trailing ? r.xMax : r.xMin - sizePx / 10) - minX;
    py -= sizePx / 2 + (r.yMax - (r.yMax - r.yMin) / 2);
  } else {
    const std::int32_t c = ascender / 64 - descender / 64 + 1;
    py = AlignOffset(box.y, c, vAlign);
    py += (ascender / 64 - descender / 64) / 2 - sizePx / 2;
  }
  if (x) *x = static_cast<float>(px);
  if (y) *y = static_cast<float>(py);
  return true;
}

bool FreeTypeTextLayout_t::HitTest(float x, float y, bool* trailing, bool* inside, std::size_t* index,
                                   const VECTOR2<unsigned, unsigned>& box, int hAlign, int vAlign) {
  bool hitTrailing = false, hitInside = true;
  std::size_t hitIndex = 0;
  const std::int64_t W = static_cast<std::int64_t>(maxX) - minX + 1;
  const std::int64_t H = static_cast<std::int64_t>(maxY) - minY + 1;
  x -= static_cast<float>(AlignOffset(box.x, W, hAlign));
  y -= static_cast<float>(AlignOffset(box.y, H, vAlign));
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const LayoutGlyph_t& r = glyphs[i];
    const float layoutX = x - static_cast<float>(AlignOffset(W, LineWidth(r.line), hAlign));
    const float layoutY = -y;
    if (layoutX >= static_cast<float>(r.xMin) && layoutY >= static_cast<float>(r.yMin) &&
        layoutY < static_cast<float>(r.yMax)) {
      hitTrailing = layoutX >= static_cast<float>(r.xMax);
      hitInside = layoutX < static_cast<float>(r.xMax) || i + 1 != glyphs.size();
      hitIndex = i;
    }
  }
  if (trailing) *trailing = hitTrailing;
  if (inside) *inside = hitInside;
  if (index) *index = hitIndex;
  return true;
}

void FreeTypeTextLayout_t::Render(const RenderGlyphCallback& callback, const VECTOR2<unsigned, unsigned>& box,
                                  int hAlign, int vAlign) const {
  LOCK lock(&FontMutex);
  const std::int64_t W = static_cast<std::int64_t>(maxX) - minX + 1;
  const std::int64_t H = static_cast<std::int64_t>(maxY) - minY + 1;
  const std::int64_t boxW = box.x, boxH = box.y;
  const std::int64_t gx = AlignOffset(boxW, W, hAlign);
  std::int64_t gy = -static_cast<std::int64_t>(minY);
  if (vAlign == 0) gy += boxH - H;
  if (vAlign == 1) gy += (boxH - H) / 2;

  auto movedX = [&](const LayoutGlyph_t& r, std::int32_t value) {
    return value + AlignOffset(W, LineWidth(r.line), hAlign) + gx;
  };
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const LayoutGlyph_t& r = glyphs[i];
    const std::int64_t o = AlignOffset(W, LineWidth(r.line), hAlign);
    std::int64_t left = movedX(r, r.xMin), right = movedX(r, r.xMax);
    if (i > 0 && glyphs[i - 1].line == r.line) left = (movedX(glyphs[i - 1], glyphs[i - 1].xMax) + left) / 2;
    if (i + 1 < glyphs.size() && glyphs[i + 1].line == r.line)
      right = (right + movedX(glyphs[i + 1], glyphs[i + 1].xMin)) / 2;
    FT_BBox widened{};
    widened.xMin = static_cast<FT_Pos>(left);
    widened.xMax = static_cast<FT_Pos>(right);
    widened.yMin = static_cast<FT_Pos>(boxH - (r.yMax + gy));  // top row
    widened.yMax = static_cast<FT_Pos>(boxH - (r.yMin + gy));  // bottom row, exclusive

    bool drawn = false;
    if (r.glyph) {
      FT_Vector origin{static_cast<FT_Pos>((r.x + o + gx) * 64), static_cast<FT_Pos>((r.y + gy) * 64)};
      FT_Glyph copy = r.glyph;
      // With destroy 0 the cached outline is moved back after rendering and copy becomes a new bitmap glyph.
      if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, &origin, 0) == 0 && copy != r.glyph) {
        const FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(copy);
        callback(&bitmapGlyph->bitmap, VECTOR2<int, int>(bitmapGlyph->left, static_cast<int>(boxH - bitmapGlyph->top)),
                 widened, i);
        FT_Done_Glyph(copy);
        drawn = true;
      }
    }
    if (!drawn) callback(nullptr, VECTOR2<int, int>(0, 0), widened, i);
  }
}

SharedPointer<Graphics::TextLayout_t> TruncateLayout(const VECTOR2<unsigned, unsigned>& box, float sizePx,
                                                     const std::u32string& text, bool truncate, std::uint64_t maxLines,
                                                     bool* truncated) {
  if (truncated) *truncated = false;
  const int width = static_cast<int>(std::min<unsigned>(box.x, INT_MAX));
  auto* whole = new FreeTypeTextLayout_t(text, width, sizePx);
  const SharedPointer<Graphics::TextLayout_t> wholeLayout(whole);
  SharedPointer<Graphics::TextLayout_t> layout = wholeLayout;
  if (!truncate) return layout;

  auto fits = [&](Graphics::TextLayout_t& candidate) {
    std::int32_t size[2] = {};
    std::uint32_t lines = 0;
    candidate.GetSize(size);
    candidate.GetLineMetrics(nullptr, 0, &lines);
    if (static_cast<std::int64_t>(size[0]) > static_cast<std::int64_t>(box.x)) return false;
    const bool tooHigh =
        static_cast<std::int64_t>(size[1]) > static_cast<std::int64_t>(box.y) || (maxLines != 0 && lines > maxLines);
    return !(tooHigh && lines > 1);
  };
  if (fits(*layout)) return layout;

  // The candidate text[0, k) + "..." is laid out as the whole text was until it first comes to character k, where
  // it places a dot: it reaches at least that line, with a glyph on it. A candidate too high for that alone is
  // passed over unbuilt; otherwise a long text without breaks would cost a whole layout per character dropped.
  auto tooHighAlready = [&](std::size_t k) {
    const std::int32_t line = whole->LineReachedAt(k);
    if (line < 1) return false;
    return static_cast<std::int64_t>(whole->HeightThroughLine(line)) > static_cast<std::int64_t>(box.y) ||
           (maxLines != 0 && static_cast<std::uint64_t>(line) + 1 > maxLines);
  };
  std::u32string shortened = text + U"...";
  if (truncated) *truncated = true;
  bool fit = false;
  bool dotHasGlyph = false;
  while (!fit && !shortened.empty()) {
    shortened.pop_back();
    if (shortened.size() > 2) shortened[shortened.size() - 3] = U'.';
    if (dotHasGlyph && shortened.size() > 3 && tooHighAlready(shortened.size() - 3)) continue;
    auto* candidate = new FreeTypeTextLayout_t(shortened, width, sizePx);
    layout = SharedPointer<Graphics::TextLayout_t>(candidate);
    fit = fits(*layout);
    dotHasGlyph = !candidate->Glyphs().empty() && candidate->Glyphs().back().glyph != nullptr;
  }
  return layout;
}

SharedPointer<Graphics::TextLayout_t> MakeTextLayout(int maxWidth, const std::u32string& text, const FontSize_t& font) {
  return SharedPointer<Graphics::TextLayout_t>(
      new FreeTypeTextLayout_t(text, maxWidth, static_cast<float>(FontPixelSize(font))));
}

SharedPointer<Graphics::TextLayout_t> MakeTextLayoutMaxLines(int maxWidth, const std::u32string& text,
                                                             const FontSize_t& font, std::uint64_t maxLines,
                                                             bool* truncated) {
  SharedPointer<Graphics::TextLayout_t> measured = MakeTextLayout(maxWidth, text, font);
  std::int32_t size[2] = {};
  measured->GetSize(size);
  const VECTOR2<unsigned, unsigned> box(static_cast<unsigned>(size[0]), static_cast<unsigned>(size[1]));
  return TruncateLayout(box, static_cast<float>(FontPixelSize(font)), text, maxLines != 0, maxLines, truncated);
}
