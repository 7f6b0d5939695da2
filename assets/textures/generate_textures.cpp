// Draws every texture the launcher loads from data/textures/: the window background, the game's key art and logo,
// the title-bar icons, the check boxes and the two sign-in buttons.
//
// Each image is drawn at several times its size from signed distance functions and glyph outlines, then reduced
// with a box filter (supersampling), and written as PNG through libpng or as an uncompressed 32-bit RGBA DDS.
// Everything is deterministic, so a rebuild writes the same bytes.
//
//   generate_textures <output folder> <regular font> <bold font> [--preview <folder>]
//
// --preview also writes enlarged copies of the small images and a mock-up of the title bar for looking at them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr float Pi = 3.14159265358979f;

// ---------------------------------------------------------------------------------------------------------------
// Geometry and colour

struct Vec2 {
  float x = 0, y = 0;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
Vec2 Rotate(Vec2 p, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {c * p.x - s * p.y, s * p.x + c * p.y};
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Smoothstep(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Straight (not premultiplied) RGBA, components 0..1 in display (sRGB) space.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};
Color Hex(std::uint32_t rgb, float alpha = 1) {
  return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha};
}
Color WithAlpha(Color c, float alpha) { return {c.r, c.g, c.b, alpha}; }
Color Mix(Color a, Color b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}
// Colour along stops at positions 0..1 (ascending).
Color Ramp(const std::vector<std::pair<float, Color>>& stops, float t) {
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].first) {
      const float span = stops[i].first - stops[i - 1].first;
      return Mix(stops[i - 1].second, stops[i].second, span > 0 ? (t - stops[i - 1].first) / span : 1);
    }
  }
  return stops.back().second;
}

// The launcher's palette: deep blue-grey ground, azure accent (the colour of the buttons' captions), amber for
// alerts and the game.
const Color Ink = Hex(0x0B1119);
const Color Slate = Hex(0x1B2838);
const Color Azure = Hex(0x2FAEE2);
const Color AzureLight = Hex(0x5CCBF5);
const Color AzureDeep = Hex(0x1A6FA3);
const Color Amber = Hex(0xF5A524);
const Color AmberLight = Hex(0xFFD27A);
const Color Signal = Hex(0xE5484D);
const Color IconGrey = Hex(0xC9D3DE);
const Color White = Hex(0xFFFFFF);

// Deterministic noise.
float Hash(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFF) / 16777216.0f;
}
float Noise1(float x, int seed) {
  const float i = std::floor(x);
  const float f = x - i;
  const float u = f * f * (3 - 2 * f);
  return Lerp(Hash(static_cast<int>(i), 0, seed), Hash(static_cast<int>(i) + 1, 0, seed), u);
}
// Fractal noise in 0..1.
float Fbm1(float x, int seed, int octaves) {
  float sum = 0, amplitude = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * Noise1(x, seed + o * 101);
    norm += amplitude;
    x *= 2.03f;
    amplitude *= 0.5f;
  }
  return sum / norm;
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing at a multiple of the output size

// Signed distance in output pixels, negative inside.
using Sdf = std::function<float(Vec2)>;
// Colour at a point in output pixels.
using Paint = std::function<Color(Vec2)>;

Paint Solid(Color c) {
  return [c](Vec2) { return c; };
}
Paint Vertical(Color top, Color bottom, float y0, float y1) {
  return [=](Vec2 p) { return Mix(top, bottom, Clamp01((p.y - y0) / (y1 - y0))); };
}

struct Rect {
  float x0, y0, x1, y1;
};

// Coverage at the drawing scale.
struct Mask {
  int width = 0, height = 0;
  std::vector<float> a;
};

class Canvas {
 public:
  Canvas(int width, int height, int scale)
      : width_(width), height_(height), scale_(scale), rgba_(static_cast<size_t>(width * scale) * height * scale * 4) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Scale() const { return scale_; }
  int HiWidth() const { return width_ * scale_; }
  int HiHeight() const { return height_ * scale_; }
  Vec2 Sample(int x, int y) const { return {(x + 0.5f) / scale_, (y + 0.5f) / scale_}; }

  Mask NewMask() const { return {HiWidth(), HiHeight(), std::vector<float>(static_cast<size_t>(HiWidth()) * HiHeight())}; }

  // The hi-res pixel range covering an output-pixel rectangle, clipped to the canvas.
  void Range(const Rect& r, int& x0, int& y0, int& x1, int& y1) const {
    x0 = std::max(0, static_cast<int>(std::floor(r.x0 * scale_)) - 1);
    y0 = std::max(0, static_cast<int>(std::floor(r.y0 * scale_)) - 1);
    x1 = std::min(HiWidth(), static_cast<int>(std::ceil(r.x1 * scale_)) + 1);
    y1 = std::min(HiHeight(), static_cast<int>(std::ceil(r.y1 * scale_)) + 1);
  }
  Rect Full() const { return {0, 0, static_cast<float>(width_), static_cast<float>(height_)}; }

  // Source-over of colour c at the given coverage.
  void Blend(int x, int y, const Color& c, float coverage) {
    const float alpha = c.a * coverage;
    if (alpha <= 0) return;
    float* px = &rgba_[(static_cast<size_t>(y) * HiWidth() + x) * 4];
    const float keep = 1 - alpha;
    px[0] = c.r * alpha + px[0] * keep;
    px[1] = c.g * alpha + px[1] * keep;
    px[2] = c.b * alpha + px[2] * keep;
    px[3] = alpha + px[3] * keep;
  }

  // Reduces to the output size: box filter over each scale x scale block, then straight alpha, 8 bits a channel,
  // with a faint ordered dither against banding in the large gradients. Transparent pixels take the colour of
  // their neighbours, so that filtering at the edges of a shape does not darken them.
  std::vector<std::uint8_t> Resolve(int seed) const {
    const size_t count = static_cast<size_t>(width_) * height_;
    std::vector<float> premul(count * 4);
    const float inv = 1.0f / (scale_ * scale_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        float sum[4] = {0, 0, 0, 0};
        for (int sy = 0; sy < scale_; ++sy)
          for (int sx = 0; sx < scale_; ++sx) {
            const float* px = &rgba_[((static_cast<size_t>(y) * scale_ + sy) * HiWidth() + x * scale_ + sx) * 4];
            for (int c = 0; c < 4; ++c) sum[c] += px[c];
          }
        for (int c = 0; c < 4; ++c) premul[(static_cast<size_t>(y) * width_ + x) * 4 + c] = sum[c] * inv;
      }
    std::vector<float> straight(count * 4);
    std::vector<bool> known(count);
    for (size_t i = 0; i < count; ++i) {
      const float a = premul[i * 4 + 3];
      straight[i * 4 + 3] = a;
      if (a > 1.0f / 512) {
        for (int c = 0; c < 3; ++c) straight[i * 4 + c] = premul[i * 4 + c] / a;
        known[i] = true;
      }
    }
    Bleed(straight, known);
    std::vector<std::uint8_t> out(count * 4);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const size_t i = static_cast<size_t>(y) * width_ + x;
        const float dither = (Hash(x, y, seed) - 0.5f) / 255.0f;
        for (int c = 0; c < 4; ++c) {
          float v = straight[i * 4 + c];
          if (c < 3 || (v > 0 && v < 1)) v += dither;
          out[i * 4 + c] = static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255));
        }
      }
    return out;
  }

 private:
  void Bleed(std::vector<float>& straight, std::vector<bool>& known) const {
    for (int pass = 0; pass < 8; ++pass) {
      std::vector<bool> next = known;
      bool changed = false;
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
          const size_t i = static_cast<size_t>(y) * width_ + x;
          if (known[i]) continue;
          float sum[3] = {0, 0, 0};
          int n = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
              const size_t j = static_cast<size_t>(ny) * width_ + nx;
              if (!known[j]) continue;
              for (int c = 0; c < 3; ++c) sum[c] += straight[j * 4 + c];
              ++n;
            }
          if (n == 0) continue;
          for (int c = 0; c < 3; ++c) straight[i * 4 + c] = sum[c] / n;
          next[i] = true;
          changed = true;
        }
      known.swap(next);
      if (!changed) break;
    }
  }

  int width_, height_, scale_;
  std::vector<float> rgba_;  // premultiplied, at the drawing scale
};

// Coverage of a shape: one hi-res pixel of anti-aliasing across the edge, reduced further by the supersampling.
Mask ShapeMask(const Canvas& canvas, const Sdf& sdf, const Rect& bounds) {
  Mask mask = canvas.NewMask();
  int x0, y0, x1, y1;
  canvas.Range(bounds, x0, y0, x1, y1);
  const float s = static_cast<float>(canvas.Scale());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      mask.a[static_cast<size_t>(y) * mask.width + x] = Clamp01(0.5f - sdf(canvas.Sample(x, y)) * s);
  return mask;
}

// A soft-edged shape: coverage falls from 1 to 0 over `softness` output pixels centred on the edge.
Mask SoftMask(const Canvas& canvas, const Sdf& sdf, float softness, const Rect& bounds) {
  Mask mask = canvas.NewMask();
  int x0, y0, x1, y1;
  canvas.Range(bounds, x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      mask.a[static_cast<size_t>(y) * mask.width + x] =
          1 - Smoothstep(-softness / 2, softness / 2, sdf(canvas.Sample(x, y)));
  return mask;
}

// Three box blurs in each direction, close to a Gaussian of the given radius in output pixels.
void Blur(Mask& mask, const Canvas& canvas, float radius) {
  const int r = std::max(1, static_cast<int>(std::lround(radius * canvas.Scale() / 2)));
  std::vector<float> tmp(mask.a.size());
  auto pass = [&](bool horizontal) {
    const int lines = horizontal ? mask.height : mask.width;
    const int length = horizontal ? mask.width : mask.height;
    auto at = [&](std::vector<float>& v, int line, int i) -> float& {
      return horizontal ? v[static_cast<size_t>(line) * mask.width + i] : v[static_cast<size_t>(i) * mask.width + line];
    };
    for (int line = 0; line < lines; ++line) {
      float sum = 0;
      for (int i = -r; i <= r; ++i) sum += at(mask.a, line, std::clamp(i, 0, length - 1));
      for (int i = 0; i < length; ++i) {
        at(tmp, line, i) = sum / (2 * r + 1);
        sum += at(mask.a, line, std::min(i + r + 1, length - 1)) - at(mask.a, line, std::max(i - r, 0));
      }
    }
    mask.a.swap(tmp);
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

void Composite(Canvas& canvas, const Mask& mask, const Paint& paint, float opacity = 1) {
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x) {
      const float coverage = mask.a[static_cast<size_t>(y) * mask.width + x] * opacity;
      if (coverage > 0) canvas.Blend(x, y, paint(canvas.Sample(x, y)), coverage);
    }
}

void Fill(Canvas& canvas, const Sdf& sdf, const Paint& paint, const Rect& bounds) {
  int x0, y0, x1, y1;
  canvas.Range(bounds, x0, y0, x1, y1);
  const float s = static_cast<float>(canvas.Scale());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Vec2 p = canvas.Sample(x, y);
      const float coverage = Clamp01(0.5f - sdf(p) * s);
      if (coverage > 0) canvas.Blend(x, y, paint(p), coverage);
    }
}
void Fill(Canvas& canvas, const Sdf& sdf, const Paint& paint) { Fill(canvas, sdf, paint, canvas.Full()); }

// A paint over every pixel (backgrounds, glows), with a per-pixel coverage.
void Shade(Canvas& canvas, const std::function<Color(Vec2)>& paint, const Rect& bounds) {
  int x0, y0, x1, y1;
  canvas.Range(bounds, x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) canvas.Blend(x, y, paint(canvas.Sample(x, y)), 1);
}
void Shade(Canvas& canvas, const std::function<Color(Vec2)>& paint) { Shade(canvas, paint, canvas.Full()); }

// Distance functions.
Sdf Circle(Vec2 c, float r) {
  return [=](Vec2 p) { return Length(p - c) - r; };
}
Sdf RoundRect(Rect r, float radius) {
  const Vec2 c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
  const Vec2 half{(r.x1 - r.x0) / 2 - radius, (r.y1 - r.y0) / 2 - radius};
  return [=](Vec2 p) {
    const Vec2 q{std::abs(p.x - c.x) - half.x, std::abs(p.y - c.y) - half.y};
    const Vec2 outside{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return Length(outside) + std::min(std::max(q.x, q.y), 0.0f) - radius;
  };
}
// A line with round ends, `width` wide.
Sdf Segment(Vec2 a, Vec2 b, float width) {
  return [=](Vec2 p) {
    const Vec2 pa = p - a, ba = b - a;
    const float h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
    return Length(pa - ba * h) - width / 2;
  };
}
// A closed polygon (any winding, not self-intersecting).
Sdf Polygon(std::vector<Vec2> v) {
  return [v = std::move(v)](Vec2 p) {
    float d = Dot(p - v[0], p - v[0]);
    float sign = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
      const Vec2 e = v[j] - v[i], w = p - v[i];
      const Vec2 b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
      d = std::min(d, Dot(b, b));
      const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
      if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
    }
    return sign * std::sqrt(d);
  };
}
std::vector<Vec2> RegularPolygon(Vec2 c, float r, int n, float angle) {
  std::vector<Vec2> v;
  for (int i = 0; i < n; ++i) {
    const float t = angle + 2 * Pi * i / n;
    v.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return v;
}
Sdf Union(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::min(a(p), b(p)); };
}
Sdf Subtract(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::max(a(p), -b(p)); };
}
Sdf Intersect(Sdf a, Sdf b) {
  return [=](Vec2 p) { return std::max(a(p), b(p)); };
}
// The band of `width` around a shape's edge.
Sdf Outline(Sdf a, float width) {
  return [=](Vec2 p) { return std::abs(a(p)) - width / 2; };
}
// Rounded union, `k` pixels of blending.
Sdf SmoothUnion(Sdf a, Sdf b, float k) {
  return [=](Vec2 p) {
    const float da = a(p), db = b(p);
    const float h = Clamp01(0.5f + 0.5f * (db - da) / k);
    return Lerp(db, da, h) - k * h * (1 - h);
  };
}

// ---------------------------------------------------------------------------------------------------------------
// Text through FreeType

std::u32string Utf32(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

class Font {
 public:
  Font(FT_Library library, const std::string& path) {
    if (FT_New_Face(library, path.c_str(), 0, &face_) != 0) throw std::runtime_error("cannot open the font " + path);
  }
  ~Font() { FT_Done_Face(face_); }
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Pen advance of a text at `size` output pixels, with `tracking` pixels between letters.
  float Width(const std::string& text, float size, float tracking) {
    float width = 0;
    Walk(text, size, 1, tracking, [&](FT_GlyphSlot, float penX) { width = penX; });
    return width;
  }
  // Height of a capital letter above the baseline, to centre lines by their capitals.
  float CapHeight(float size) {
    SetSize(size, 1);
    if (FT_Load_Char(face_, 'H', FT_LOAD_NO_HINTING) != 0) return size * 0.7f;
    return static_cast<float>(face_->glyph->metrics.height) / 64.0f;
  }
  // Adds the glyphs' coverage to the mask, the baseline starting at `origin` (output pixels).
  void Draw(Mask& mask, const Canvas& canvas, const std::string& text, float size, Vec2 origin, float tracking) {
    const int scale = canvas.Scale();
    Walk(text, size, scale, tracking, [&](FT_GlyphSlot glyph, float penX) {
      if (!glyph || FT_Render_Glyph(glyph, FT_RENDER_MODE_NORMAL) != 0) return;
      const FT_Bitmap& bitmap = glyph->bitmap;
      const int left = static_cast<int>(std::lround(origin.x * scale + penX)) + glyph->bitmap_left;
      const int top = static_cast<int>(std::lround(origin.y * scale)) - glyph->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned col = 0; col < bitmap.width; ++col) {
          const int x = left + static_cast<int>(col), y = top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
          float& a = mask.a[static_cast<size_t>(y) * mask.width + x];
          a = std::min(1.0f, a + bitmap.buffer[row * bitmap.pitch + col] / 255.0f);
        }
    });
  }

 private:
  void SetSize(float size, int scale) {
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(size * scale * 64)), 72, 72);
  }
  // Calls `glyph` for each loaded glyph with the pen position (pixels at `scale`) where it starts; last call
  // reports the end position with a null slot.
  void Walk(const std::string& text, float size, int scale, float tracking,
            const std::function<void(FT_GlyphSlot, float)>& glyph) {
    SetSize(size, scale);
    float pen = 0;
    FT_UInt previous = 0;
    const std::u32string codes = Utf32(text);
    for (size_t i = 0; i < codes.size(); ++i) {
      const FT_UInt index = FT_Get_Char_Index(face_, codes[i]);
      if (previous && index && FT_HAS_KERNING(face_)) {
        FT_Vector kerning;
        if (FT_Get_Kerning(face_, previous, index, FT_KERNING_UNFITTED, &kerning) == 0) pen += kerning.x / 64.0f;
      }
      if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING) != 0) continue;
      glyph(face_->glyph, pen);
      pen += face_->glyph->advance.x / 64.0f;
      if (i + 1 < codes.size()) pen += tracking * scale;
      previous = index;
    }
    glyph(nullptr, pen);
  }

  FT_Face face_ = nullptr;
};

// A font at one size and letter spacing.
struct Text {
  Font& font;
  float size;
  float tracking = 0;

  float Width(const std::string& text) const { return font.Width(text, size, tracking); }
  // A mask of the text, its capitals centred vertically on anchor.y; `align` places anchor.x at the text's left
  // edge (0), middle (0.5) or right edge (1).
  Mask Render(const Canvas& canvas, const std::string& text, Vec2 anchor, float align) const {
    Mask mask = canvas.NewMask();
    const float width = Width(text);
    const Vec2 origin{anchor.x - width * align, anchor.y + font.CapHeight(size) / 2};
    font.Draw(mask, canvas, text, size, origin, tracking);
    return mask;
  }
};

// Largest size not above `size` at which the text fits `width`.
float FitSize(Font& font, const std::string& text, float size, float tracking, float width) {
  while (size > 6 && font.Width(text, size, tracking) > width) size -= 0.25f;
  return size;
}

// ---------------------------------------------------------------------------------------------------------------
// Files

struct Image {
  int width, height;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// Writes through a temporary file and renames it into place, so a failed run never leaves a broken image behind.
void Commit(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& write) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + temporary.string());
  const bool written = write(file);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::filesystem::remove(temporary);
    throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, path);
}

void WritePng(const std::filesystem::path& path, const Image& image) {
  bool opaque = true;
  for (size_t i = 3; i < image.rgba.size(); i += 4) opaque = opaque && image.rgba[i] == 255;
  Commit(path, [&](std::FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      return false;
    }
    std::vector<std::uint8_t> rows;
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_init_io(png, file);
    const int channels = opaque ? 3 : 4;
    png_set_IHDR(png, info, image.width, image.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    rows.resize(static_cast<size_t>(image.width) * channels);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x)
        for (int c = 0; c < channels; ++c)
          rows[static_cast<size_t>(x) * channels + c] = image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + c];
      png_write_row(png, rows.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
  });
}

// Uncompressed 32-bit DDS, bytes R, G, B, A (masks 0xFF, 0xFF00, 0xFF0000, 0xFF000000), one mip level.
void WriteDds(const std::filesystem::path& path, const Image& image) {
  std::array<std::uint32_t, 32> header{};
  header[0] = 0x20534444;  // "DDS "
  header[1] = 124;         // header size
  header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000;  // caps, height, width, pitch, pixel format, mip count
  header[3] = static_cast<std::uint32_t>(image.height);
  header[4] = static_cast<std::uint32_t>(image.width);
  header[5] = static_cast<std::uint32_t>(image.width) * 4;  // pitch
  header[7] = 1;                                            // mip levels
  header[19] = 32;                                          // pixel format size
  header[20] = 0x40 | 0x1;                                  // RGB with alpha
  header[22] = 32;                                          // bits per pixel
  header[23] = 0x000000FF;
  header[24] = 0x0000FF00;
  header[25] = 0x00FF0000;
  header[26] = 0xFF000000;
  header[27] = 0x1000;  // texture
  std::array<std::uint8_t, 128> bytes{};
  for (size_t i = 0; i < header.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(header[i] >> (8 * b));
  Commit(path, [&](std::FILE* file) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
           std::fwrite(image.rgba.data(), 1, image.rgba.size(), file) == image.rgba.size();
  });
}

Image Finish(const Canvas& canvas, int seed) { return {canvas.Width(), canvas.Height(), canvas.Resolve(seed)}; }

// ---------------------------------------------------------------------------------------------------------------
// The window background: deep blue-grey with soft light and a few faint geometric shapes, kept quiet in the
// middle where the sign-in screens put their text.

Image DrawBackground() {
  Canvas canvas(1000, 500, 2);
  const Rect all = canvas.Full();
  Shade(canvas, [](Vec2 p) {
    const float t = Clamp01((p.x * 0.35f + p.y) / (1000 * 0.35f + 500));
    return Ramp({{0, Hex(0x1C2A3C)}, {0.55f, Hex(0x131C29)}, {1, Hex(0x0A1018)}}, t);
  });
  // Light from the upper right and a cooler glow low on the left.
  Shade(canvas, [](Vec2 p) {
    const float d = Length(p - Vec2{860, 40}) / 620;
    return WithAlpha(Azure, 0.20f * std::pow(Clamp01(1 - d), 2.0f));
  });
  Shade(canvas, [](Vec2 p) {
    const float d = Length(p - Vec2{90, 520}) / 460;
    return WithAlpha(Hex(0x3B5BDB), 0.12f * std::pow(Clamp01(1 - d), 2.0f));
  });

  // Hexagons: a large translucent one on the right, smaller outlines around it, one on the left.
  struct Hexagon {
    Vec2 c;
    float r, angle, fill, line;
    Color colour;
  };
  const std::vector<Hexagon> hexagons = {
      {{880, 300}, 210, 0.26f, 0.045f, 0.10f, Azure},   {{990, 95}, 120, 0.26f, 0.0f, 0.07f, White},
      {{735, 455}, 80, 0.26f, 0.03f, 0.06f, AzureLight}, {{70, 110}, 150, 0.10f, 0.025f, 0.055f, White},
      {{205, 10}, 60, 0.10f, 0.0f, 0.05f, AzureLight},
  };
  for (const Hexagon& h : hexagons) {
    const Sdf shape = Polygon(RegularPolygon(h.c, h.r, 6, h.angle));
    const Rect box{h.c.x - h.r - 4, h.c.y - h.r - 4, h.c.x + h.r + 4, h.c.y + h.r + 4};
    if (h.fill > 0) {
      // Brighter towards the light.
      Fill(canvas, shape, [&](Vec2 p) { return WithAlpha(h.colour, h.fill * (1.25f - 0.5f * Clamp01((p.y - h.c.y + h.r) / (2 * h.r)))); },
           box);
    }
    Fill(canvas, Outline(shape, 1.2f), Solid(WithAlpha(h.colour, h.line)), box);
  }
  // A wide ring low on the left.
  Fill(canvas, Outline(Circle({150, 470}, 230), 1.2f), Solid(WithAlpha(White, 0.045f)), {-90, 230, 390, 500});
  // Dot grid under the light, fading out.
  for (int gy = 0; gy < 12; ++gy)
    for (int gx = 0; gx < 16; ++gx) {
      const Vec2 c{640 + gx * 24.0f, 70 + gy * 24.0f};
      const float fade = Clamp01(1 - Length(c - Vec2{900, 80}) / 330);
      if (fade <= 0) continue;
      Fill(canvas, Circle(c, 1.1f), Solid(WithAlpha(AzureLight, 0.16f * fade)), {c.x - 3, c.y - 3, c.x + 3, c.y + 3});
    }
  // Two long diagonal light lines.
  for (int i = 0; i < 2; ++i) {
    const Vec2 a{560.0f + i * 70, 500}, b{1000, 140.0f + i * 70};
    Fill(canvas, Segment(a, b, 1.0f), [&](Vec2 p) { return WithAlpha(AzureLight, 0.10f * Clamp01((p.x - a.x) / (b.x - a.x))); },
         {a.x - 2, b.y - 2, b.x + 2, a.y + 2});
  }
  // Vignette.
  Shade(canvas, [](Vec2 p) {
    const Vec2 q{(p.x - 500) / 560, (p.y - 250) / 330};
    return WithAlpha(Ink, 0.55f * Smoothstep(0.55f, 1.25f, Length(q)));
  }, all);
  return Finish(canvas, 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Game key art: a ringed planet over layered ridges and floating rocks, in a dusk palette and a night palette for
// the public-test edition.

struct Scene {
  std::vector<std::pair<float, Color>> sky;
  Color horizonGlow;
  Color planetLit, planetShade, planetRim, ring;
  std::vector<Color> ridges;  // far to near
  Color rockRim;
  float starAlpha;
  bool aurora;
};

// A floating rock: flat top with a lit rim, a jagged underside coming to a point, cut into facets lit from the
// horizon on the left (the low-poly look of the game's logo).
void DrawRock(Canvas& canvas, const Scene& scene, Vec2 c, float w, float h, int seed) {
  const int salt = static_cast<int>(c.x * 7 + c.y);
  std::vector<Vec2> outline;
  const int top = 4;
  for (int i = 0; i <= top; ++i) {
    const float t = static_cast<float>(i) / top;
    outline.push_back({c.x - w / 2 + w * t, c.y - 2 - (i > 0 && i < top ? Hash(i, salt, seed) * h * 0.08f : 0)});
  }
  const int under = 10;
  const float tipX = c.x + (Hash(0, salt, seed + 1) - 0.5f) * w * 0.3f;
  for (int i = 1; i < under; ++i) {
    const float t = 1 - static_cast<float>(i) / under;  // right to left
    const float arch = std::max(0.0f, std::sin(t * Pi));
    const float jag = (Hash(i, salt, seed + 2) - 0.5f) * h * 0.35f * arch;
    const float x = Lerp(c.x - w / 2, c.x + w / 2, t) + (tipX - c.x) * arch;
    outline.push_back({x, c.y + h * std::pow(arch, 1.4f) + jag});
  }
  const Rect box{c.x - w, c.y - h, c.x + w, c.y + h * 1.6f};
  Mask glow = SoftMask(canvas, Circle({c.x, c.y + h * 0.7f}, w * 0.2f), w, box);
  Composite(canvas, glow, Solid(WithAlpha(scene.rockRim, 0.08f)));
  const Color lit = Mix(scene.ridges[1], scene.rockRim, 0.30f);
  const Color dark = scene.ridges.back();
  Fill(canvas, Polygon(outline), Solid(Mix(lit, dark, 0.5f)), box);
  const Vec2 core{c.x - w * 0.08f, c.y + h * 0.25f};
  for (size_t i = 0; i < outline.size(); ++i) {
    const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
    const Vec2 mid = (a + b) * 0.5f;
    const float towardLight = Clamp01(0.5f + (core.x - mid.x) / w);
    const float depth = Clamp01((mid.y - c.y) / h);
    const float shade = Clamp01(0.15f + 0.6f * towardLight + 0.25f * Hash(static_cast<int>(i), salt, seed + 3) - 0.45f * depth);
    Fill(canvas, Polygon({core, a, b}), Solid(Mix(dark, lit, shade)), box);
  }
  for (int i = 0; i < top; ++i)
    Fill(canvas, Segment(outline[i], outline[i + 1], 1.6f), [&](Vec2 p) {
      return WithAlpha(scene.rockRim, 0.5f + 0.45f * Clamp01((c.x - p.x) / w + 0.5f));
    }, box);
}

Image DrawKeyArt(const Scene& scene, int ditherSeed) {
  const int seed = 5;  // one landscape for both editions
  Canvas canvas(1000, 500, 2);
  Shade(canvas, [&](Vec2 p) { return Ramp(scene.sky, p.y / 500); });
  // Stars, thinning towards the horizon.
  for (int i = 0; i < 260; ++i) {
    const Vec2 c{Hash(i, 1, seed) * 1000, std::pow(Hash(i, 2, seed), 1.6f) * 330};
    const float size = 0.35f + 0.9f * std::pow(Hash(i, 3, seed), 3.0f);
    const float alpha = scene.starAlpha * (0.35f + 0.65f * Hash(i, 4, seed)) * Clamp01(1 - c.y / 330);
    Fill(canvas, Circle(c, size), Solid(WithAlpha(White, alpha)), {c.x - 3, c.y - 3, c.x + 3, c.y + 3});
    if (size > 0.9f) {
      Mask glow = SoftMask(canvas, Circle(c, size * 2), size * 5, {c.x - 12, c.y - 12, c.x + 12, c.y + 12});
      Composite(canvas, glow, Solid(WithAlpha(White, alpha * 0.25f)));
    }
  }
  if (scene.aurora) {
    // Soft curtains of light across the upper sky.
    Shade(canvas, [&](Vec2 p) {
      const float centre = 120 + 45 * std::sin(p.x / 170) + 25 * std::sin(p.x / 61 + 1.3f);
      const float band = std::exp(-std::pow((p.y - centre) / 38, 2.0f));
      const float streak = 0.55f + 0.45f * Fbm1(p.x / 9, seed + 7, 3);
      return WithAlpha(Hex(0x3DDCB0), 0.20f * band * streak);
    });
  }
  // Glow along the horizon.
  Shade(canvas, [&](Vec2 p) {
    const float d = Length(Vec2{(p.x - 620) / 700, (p.y - 330) / 150});
    return WithAlpha(scene.horizonGlow, 0.55f * std::pow(Clamp01(1 - d), 1.6f));
  });

  // The planet with its ring; the ring's far half is hidden by the disc.
  const Vec2 centre{745, 150};
  const float radius = 88, tilt = -0.32f;
  auto ringDistance = [&](Vec2 p, float ringRadius) {
    const Vec2 q = Rotate(p - centre, -tilt);
    const Vec2 e{q.x, q.y / 0.26f};
    return (Length(e) - ringRadius) * 0.26f;  // squashed ellipse, close enough to a distance near the edge
  };
  auto ringBand = [&](Vec2 p) {
    return std::max(ringDistance(p, 172), -ringDistance(p, 126));
  };
  auto ringPaint = [&](Vec2 p) {
    const Vec2 q = Rotate(p - centre, -tilt);
    const float r = Length(Vec2{q.x, q.y / 0.26f});
    const float bands = 0.55f + 0.45f * std::sin(r * 0.55f) * std::sin(r * 0.13f + 1);
    return WithAlpha(scene.ring, 0.55f * bands);
  };
  const Rect planetBox{centre.x - 200, centre.y - 120, centre.x + 200, centre.y + 120};
  Fill(canvas, [&](Vec2 p) { return ringBand(p); }, ringPaint, planetBox);
  {
    Mask halo = SoftMask(canvas, Circle(centre, radius), 40, {centre.x - 160, centre.y - 160, centre.x + 160, centre.y + 160});
    Composite(canvas, halo, Solid(WithAlpha(scene.planetRim, 0.22f)));
  }
  const Vec2 light{-0.62f, 0.55f};  // lit from the lower left, where the horizon glows
  Fill(canvas, Circle(centre, radius), [&](Vec2 p) {
    const Vec2 n = (p - centre) * (1 / radius);
    const float z = std::sqrt(std::max(0.0f, 1 - Dot(n, n)));
    const float lit = Clamp01(n.x * light.x + n.y * light.y + z * 0.45f);
    Color c = Mix(scene.planetShade, scene.planetLit, std::pow(lit, 1.3f));
    // Broad bands across the disc.
    const float band = 0.5f + 0.5f * std::sin((n.y * 0.9f + n.x * 0.25f) * 9.0f + Fbm1(n.x * 4, seed, 2) * 2);
    c = Mix(c, scene.planetShade, 0.16f * band);
    const float rim = std::pow(Clamp01(1 - z), 3.0f) * Clamp01(lit * 2);
    return Mix(c, scene.planetRim, 0.6f * rim);
  }, planetBox);
  // Near half of the ring, over the disc.
  Fill(canvas, [&](Vec2 p) {
    const Vec2 q = Rotate(p - centre, -tilt);
    return q.y > 0 ? ringBand(p) : 1e3f;
  }, ringPaint, planetBox);

  // Ridges, far to near: each lower, darker and less hazy.
  const int layers = static_cast<int>(scene.ridges.size());
  for (int layer = 0; layer < layers; ++layer) {
    const float base = 300 + layer * 38.0f;
    const float amplitude = 95 - layer * 12.0f;
    const float frequency = 1.0f / (210 - layer * 35.0f);
    const int layerSeed = seed * 13 + layer * 31;
    auto ridge = [=](float x) {
      const float n = Fbm1(x * frequency, layerSeed, 5);
      const float peaks = std::pow(n, 1.6f);
      return base - amplitude * peaks * 1.8f + 18;
    };
    // The ridge line depends on x alone: one height per sample column, and its slope per output pixel.
    const int scale = canvas.Scale();
    auto heights = std::make_shared<std::vector<float>>(canvas.HiWidth() + 2);
    for (int i = 0; i < canvas.HiWidth() + 2; ++i) (*heights)[i] = ridge((i - 0.5f) / scale);
    auto column = [=](float x) { return std::clamp(static_cast<int>(x * scale) + 1, 1, canvas.HiWidth()); };
    float top = 1e9f;
    for (float h : *heights) top = std::min(top, h);
    const Color colour = scene.ridges[layer];
    const Color haze = Mix(colour, scene.horizonGlow, 0.24f * (1 - static_cast<float>(layer) / layers));
    Fill(canvas, [=](Vec2 p) {
      const int i = column(p.x);
      const float slope = ((*heights)[i + 1] - (*heights)[i - 1]) * scale / 2;
      return ((*heights)[i] - p.y) / std::sqrt(1 + slope * slope);
    }, [=](Vec2 p) {
      // Hazy at the crests, full colour lower down; a thin rim of light along the ridge line.
      const Color body = Mix(haze, colour, Smoothstep(base - amplitude, base + 70, p.y));
      const float rim = Clamp01(1 - (p.y - (*heights)[column(p.x)]) / 2.5f);
      return Mix(body, scene.horizonGlow, 0.35f * rim * (1 - static_cast<float>(layer) / layers));
    }, {0, top - 2, 1000, 500});
    if (layer == 1) {
      // Floating rocks between the middle ridges.
      struct Rock {
        Vec2 c;
        float w, h;
      };
      for (const Rock& rock : {Rock{{190, 182}, 76, 62}, Rock{{335, 122}, 36, 32}, Rock{{92, 92}, 24, 22},
                               Rock{{548, 206}, 28, 26}, Rock{{262, 78}, 14, 13}}) {
        DrawRock(canvas, scene, rock.c, rock.w, rock.h, seed);
      }
    }
  }
  // Mist in the valleys and a dark foot for the games bar and list.
  Shade(canvas, [&](Vec2 p) {
    const float mist = std::exp(-std::pow((p.y - 372) / 30, 2.0f)) * (0.6f + 0.4f * Fbm1(p.x / 80, seed + 3, 3));
    return WithAlpha(scene.horizonGlow, 0.12f * mist);
  });
  // The page's buttons and status line sit low on the picture: keep it dark there.
  Shade(canvas, [&](Vec2 p) { return WithAlpha(Ink, 0.88f * Smoothstep(270, 470, p.y)); });
  Shade(canvas, [](Vec2 p) {
    const Vec2 q{(p.x - 500) / 600, (p.y - 230) / 360};
    return WithAlpha(Ink, 0.5f * Smoothstep(0.6f, 1.3f, Length(q)));
  });
  return Finish(canvas, ditherSeed);
}

// ---------------------------------------------------------------------------------------------------------------
// Small images

// Title-bar buttons, 17 x 17. The active look of close and minimise puts the glyph on a coloured disc.
Image DrawClose(bool active) {
  Canvas canvas(17, 17, 8);
  const Vec2 c{8.5f, 8.5f};
  if (active) Fill(canvas, Circle(c, 8.3f), Vertical(Hex(0xF0676B), Hex(0xD83A40), 0, 17));
  const float arm = active ? 3.3f : 4.1f;
  const Sdf cross = Union(Segment(c - Vec2{arm, arm}, c + Vec2{arm, arm}, 1.7f),
                          Segment(c - Vec2{arm, -arm}, c + Vec2{arm, -arm}, 1.7f));
  Fill(canvas, cross, Solid(active ? White : IconGrey));
  return Finish(canvas, 11);
}

Image DrawMinimize(bool active) {
  Canvas canvas(17, 17, 8);
  const Vec2 c{8.5f, 8.5f};
  if (active) Fill(canvas, Circle(c, 8.3f), Vertical(AzureLight, AzureDeep, 0, 17));
  const float arm = active ? 3.4f : 4.2f;
  Fill(canvas, Segment(c - Vec2{arm, 0}, c + Vec2{arm, 0}, 1.7f), Solid(active ? White : IconGrey));
  return Finish(canvas, 12);
}

// A gear; one texture for every state of the options buttons (17 x 17 on the title bar, 16 x 16 on the games
// bar).
Image DrawOptions() {
  Canvas canvas(17, 17, 8);
  const Vec2 c{8.5f, 8.5f};
  Sdf gear = Circle(c, 5.4f);
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    const float angle = 2 * Pi * i / teeth + Pi / 8;
    const Vec2 dir{std::cos(angle), std::sin(angle)};
    // A tooth: a short thick segment out of the body.
    gear = SmoothUnion(gear, Segment(c + dir * 5.0f, c + dir * 6.6f, 2.3f), 0.6f);
  }
  gear = Subtract(gear, Circle(c, 2.3f));
  Fill(canvas, gear, Solid(IconGrey));
  return Finish(canvas, 13);
}

// Bell with a notification dot, 32 x 32; the hover look glows.
Image DrawAlert(bool hover) {
  Canvas canvas(32, 32, 8);
  const float cx = 16;
  if (hover) {
    Mask glow = SoftMask(canvas, Circle({cx, 16}, 11), 10, canvas.Full());
    Composite(canvas, glow, Solid(WithAlpha(Amber, 0.28f)));
  }
  Sdf bell = SmoothUnion(Circle({cx, 13.2f}, 6.6f),
                         Polygon({{cx - 6.6f, 13.2f}, {cx + 6.6f, 13.2f}, {cx + 8.6f, 21.5f}, {cx - 8.6f, 21.5f}}), 1.2f);
  bell = Union(bell, RoundRect({cx - 10, 20.6f, cx + 10, 23.4f}, 1.4f));
  bell = Union(bell, Circle({cx, 5.9f}, 1.7f));
  bell = Union(bell, Intersect(Circle({cx, 24.3f}, 3.0f), RoundRect({cx - 4, 24.6f, cx + 4, 29}, 0)));
  // Room for the dot.
  const Vec2 dot{23.6f, 8.4f};
  bell = Subtract(bell, Circle(dot, 5.8f));
  const Color top = hover ? Hex(0xFFE3A3) : AmberLight;
  const Color bottom = hover ? Hex(0xFFB53B) : Amber;
  Fill(canvas, bell, Vertical(top, bottom, 5, 28));
  Fill(canvas, Circle(dot, 4.1f), Vertical(Hex(0xFF6B6F), Signal, 4, 12.5f));
  return Finish(canvas, hover ? 15 : 14);
}

// Check box, 25 x 25: 0 normal, 1 hover, 2 pressed, 3 checked.
Image DrawCheckbox(int state) {
  Canvas canvas(25, 25, 8);
  const Rect box{3, 3, 22, 22};
  const Sdf shape = RoundRect(box, 4.5f);
  const Color fill[] = {WithAlpha(White, 0.07f), WithAlpha(White, 0.13f), WithAlpha(Azure, 0.35f), Azure};
  const Color line[] = {WithAlpha(White, 0.55f), WithAlpha(AzureLight, 0.95f), WithAlpha(AzureLight, 1), AzureLight};
  if (state == 1) {
    Mask glow = SoftMask(canvas, shape, 5, canvas.Full());
    Composite(canvas, glow, Solid(WithAlpha(Azure, 0.25f)));
  }
  if (state == 3)
    Fill(canvas, shape, Vertical(AzureLight, AzureDeep, 3, 22));
  else
    Fill(canvas, shape, Solid(fill[state]));
  Fill(canvas, Outline(RoundRect({3.75f, 3.75f, 21.25f, 21.25f}, 3.8f), 1.5f), Solid(line[state]));
  if (state == 3) {
    const Sdf tick = Union(Segment({7.6f, 12.9f}, {10.9f, 16.2f}, 2.5f), Segment({10.9f, 16.2f}, {17.4f, 9.0f}, 2.5f));
    Fill(canvas, tick, Solid(White));
  }
  return Finish(canvas, 20 + state);
}

// The emblem: a hexagon in azure with a V cut through it.
void DrawEmblem(Canvas& canvas, Vec2 c, float r) {
  const Sdf hexagon = Polygon(RegularPolygon(c, r, 6, -Pi / 2));
  const Rect box{c.x - r - 2, c.y - r - 2, c.x + r + 2, c.y + r + 2};
  Fill(canvas, hexagon, Vertical(AzureLight, AzureDeep, c.y - r, c.y + r), box);
  // A lighter upper facet.
  Fill(canvas, Intersect(hexagon, Polygon({{c.x, c.y - r}, {c.x + r * 0.87f, c.y - r * 0.5f}, {c.x, c.y}})),
       Solid(WithAlpha(White, 0.16f)), box);
  const float w = r * 0.23f;
  const Sdf vee = Union(Segment({c.x - r * 0.45f, c.y - r * 0.42f}, {c.x, c.y + r * 0.48f}, w),
                        Segment({c.x + r * 0.45f, c.y - r * 0.42f}, {c.x, c.y + r * 0.48f}, w));
  Fill(canvas, vee, Solid(Hex(0x0E1722)), box);
}

Image DrawVornakLogo(Font& bold) {
  Canvas canvas(105, 32, 8);
  DrawEmblem(canvas, {15, 16}, 13.6f);
  const float left = 35, right = 104;
  const float tracking = 1.6f;
  const float size = FitSize(bold, "VORNAK", 16, tracking, right - left);
  Text text{bold, size, tracking};
  Composite(canvas, text.Render(canvas, "VORNAK", {left, 16}, 0), Solid(White));
  return Finish(canvas, 30);
}

// The game's logo for its row in the game list, 180 x 55: a faceted boulder in orbit and the name.
Image DrawGravelonLogo(Font& bold) {
  Canvas canvas(180, 55, 6);
  const Vec2 c{26, 27.5f};
  const float tilt = -0.35f;
  auto orbit = [&](Vec2 p) {
    const Vec2 q = Rotate(p - c, -tilt);
    return (Length(Vec2{q.x, q.y / 0.34f}) - 22) * 0.34f;
  };
  const Sdf ring = [&](Vec2 p) { return std::abs(orbit(p)) - 0.8f; };
  const Sdf farHalf = [&](Vec2 p) { return Rotate(p - c, -tilt).y < 0 ? ring(p) : 1e3f; };
  const Sdf nearHalf = [&](Vec2 p) { return Rotate(p - c, -tilt).y >= 0 ? ring(p) : 1e3f; };
  Fill(canvas, farHalf, Solid(WithAlpha(AmberLight, 0.85f)));
  // Faceted boulder: an irregular heptagon cut into facets of different brightness.
  const std::vector<Vec2> rim = {{c.x - 1, c.y - 15}, {c.x + 11, c.y - 9}, {c.x + 14, c.y + 3}, {c.x + 6, c.y + 14},
                                 {c.x - 8, c.y + 13}, {c.x - 14, c.y + 2}, {c.x - 11, c.y - 10}};
  const Vec2 core{c.x + 1.5f, c.y - 1};
  const Color shades[] = {Hex(0xFFD27A), Hex(0xF5A524), Hex(0xC9731A), Hex(0x8E4A12),
                          Hex(0xA95B16), Hex(0xE08A22), Hex(0xFFC15A)};
  for (size_t i = 0; i < rim.size(); ++i) {
    const Vec2 a = rim[i], b = rim[(i + 1) % rim.size()];
    Fill(canvas, Polygon({core, a, b}), Solid(shades[i]), {c.x - 16, c.y - 17, c.x + 16, c.y + 17});
  }
  // Fine dark seams between the facets.
  for (const Vec2& v : rim) Fill(canvas, Segment(core, v, 0.5f), Solid(WithAlpha(Hex(0x5A2E0A), 0.55f)));
  Fill(canvas, nearHalf, Solid(AmberLight));

  const float left = 54, right = 178;
  const float tracking = 1.2f;
  const float size = FitSize(bold, "GRAVELON", 23, tracking, right - left);
  Text text{bold, size, tracking};
  Mask letters = text.Render(canvas, "GRAVELON", {left, 27.5f}, 0);
  Mask shadow = letters;
  Blur(shadow, canvas, 2.2f);
  Composite(canvas, shadow, Solid(WithAlpha(Hex(0x1A0D02), 0.8f)));
  const float cap = bold.CapHeight(size);
  Composite(canvas, letters, Vertical(Hex(0xFFE6AE), Hex(0xF08C1C), 27.5f - cap / 2, 27.5f + cap / 2));
  return Finish(canvas, 31);
}

// "Sign in with Steam", 154 x 23: a dark button of our own with a sign-in arrow; one image for all states.
Image DrawSteamSignIn(Font& bold) {
  Canvas canvas(154, 23, 8);
  const Rect body{0.5f, 0.5f, 153.5f, 22.5f};
  Fill(canvas, RoundRect(body, 4), Vertical(Hex(0x2B3E55), Hex(0x18253A), 0, 23));
  Fill(canvas, Outline(RoundRect({1, 1, 153, 22}, 3.5f), 1), Solid(WithAlpha(White, 0.16f)));
  // Sign-in mark: a disc with an arrow pointing into it.
  const Vec2 mark{12.5f, 11.5f};
  Fill(canvas, Circle(mark, 7.2f), Vertical(AzureLight, AzureDeep, 4, 19));
  const Sdf arrow = Union(Segment({mark.x - 3.6f, mark.y}, {mark.x + 3.0f, mark.y}, 1.5f),
                          Union(Segment({mark.x + 3.2f, mark.y}, {mark.x + 0.4f, mark.y - 2.8f}, 1.5f),
                                Segment({mark.x + 3.2f, mark.y}, {mark.x + 0.4f, mark.y + 2.8f}, 1.5f)));
  Fill(canvas, arrow, Solid(White));
  const std::string caption = "Sign in with Steam";
  const float size = FitSize(bold, caption, 11.5f, 0.2f, 154 - 26 - 6);
  Text text{bold, size, 0.2f};
  Composite(canvas, text.Render(canvas, caption, {26 + (154 - 26 - 6) / 2.0f, 11.5f}, 0.5f), Solid(White));
  return Finish(canvas, 32);
}

// "Sign in with Google", 191 x 46, light: a white button of our own with a plain "G" badge (not the Google logo).
Image DrawGoogleSignIn(Font& bold, Font& regular, const std::string& caption, bool pressed) {
  Canvas canvas(191, 46, 6);
  const Rect body{2, 1.5f, 189, 42.5f};
  Mask shadow = ShapeMask(canvas, RoundRect({2, 2.5f, 189, 43.5f}, 5), canvas.Full());
  Blur(shadow, canvas, 1.6f);
  Composite(canvas, shadow, Solid(WithAlpha(Hex(0x000000), pressed ? 0.25f : 0.35f)));
  Fill(canvas, RoundRect(body, 5), Solid(pressed ? Hex(0xE3E7EC) : Hex(0xFFFFFF)));
  Fill(canvas, Outline(RoundRect({2.5f, 2, 188.5f, 42}, 4.5f), 1), Solid(pressed ? Hex(0xC4CBD3) : Hex(0xDADFE5)));
  const Vec2 badge{23, 22};
  Fill(canvas, Circle(badge, 12.5f), Solid(pressed ? Hex(0xD2D8DF) : Hex(0xEEF1F4)));
  Text g{bold, 15.5f, 0};
  Composite(canvas, g.Render(canvas, "G", {badge.x + 0.3f, badge.y}, 0.5f), Solid(Hex(0x4A5563)));
  const float left = 42, right = 184;
  const float size = FitSize(regular, caption, 15, 0.1f, right - left);
  Text text{regular, size, 0.1f};
  Composite(canvas, text.Render(canvas, caption, {(left + right) / 2, 22}, 0.5f), Solid(Hex(0x2F3742)));
  return Finish(canvas, pressed ? 41 : 40);
}

// ---------------------------------------------------------------------------------------------------------------
// Preview: enlarged copies and a mock-up of the title bar, for looking at the images while drawing them.

Image Enlarge(const Image& image, int factor, Color backdrop) {
  Image out{image.width * factor, image.height * factor, {}};
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t* s = &image.rgba[(static_cast<size_t>(y / factor) * image.width + x / factor) * 4];
      std::uint8_t* d = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
      const float a = s[3] / 255.0f;
      const float back[3] = {backdrop.r, backdrop.g, backdrop.b};
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::lround((s[c] / 255.0f * a + back[c] * (1 - a)) * 255));
      d[3] = 255;
    }
  return out;
}

// Source-over of `top` onto `base` at (x, y), like the launcher's straight-alpha blending.
void Place(Image& base, const Image& top, int x0, int y0, float opacity = 1) {
  for (int y = 0; y < top.height; ++y)
    for (int x = 0; x < top.width; ++x) {
      const int bx = x0 + x, by = y0 + y;
      if (bx < 0 || by < 0 || bx >= base.width || by >= base.height) continue;
      const std::uint8_t* s = &top.rgba[(static_cast<size_t>(y) * top.width + x) * 4];
      std::uint8_t* d = &base.rgba[(static_cast<size_t>(by) * base.width + bx) * 4];
      const float a = s[3] / 255.0f * opacity;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(std::lround(s[c] * a + d[c] * (1 - a)));
    }
}

Image Crop(const Image& image, int x0, int y0, int width, int height) {
  Image out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    std::memcpy(&out.rgba[static_cast<size_t>(y) * width * 4],
                &image.rgba[(static_cast<size_t>(y0 + y) * image.width + x0) * 4], static_cast<size_t>(width) * 4);
  return out;
}

Image Tint(int width, int height, Color c) {
  Image out{width, height, {}};
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i] = static_cast<std::uint8_t>(std::lround(c.r * 255));
    out.rgba[i + 1] = static_cast<std::uint8_t>(std::lround(c.g * 255));
    out.rgba[i + 2] = static_cast<std::uint8_t>(std::lround(c.b * 255));
    out.rgba[i + 3] = static_cast<std::uint8_t>(std::lround(c.a * 255));
  }
  return out;
}

int Run(int argc, char** argv) {
  if (argc != 4 && !(argc == 6 && std::string(argv[4]) == "--preview")) {
    std::fprintf(stderr, "usage: %s <output folder> <regular font> <bold font> [--preview <folder>]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType did not start");
  struct LibraryGuard {
    FT_Library library;
    ~LibraryGuard() { FT_Done_FreeType(library); }
  } guard{library};
  Font regular(library, argv[2]);
  Font bold(library, argv[3]);

  std::vector<std::pair<std::string, Image>> images;
  images.emplace_back("background.png", DrawBackground());
  const Scene dusk{{{0, Hex(0x0C1230)}, {0.38f, Hex(0x2E2450)}, {0.62f, Hex(0x8A4A5E)}, {0.74f, Hex(0xE8873A)}, {1, Hex(0xF2B25C)}},
                   Hex(0xFF9A3C), Hex(0xF6C27A), Hex(0x3A2340), Hex(0xFFD9A0), Hex(0xF3D2A2),
                   {Hex(0x5E4262), Hex(0x402C4A), Hex(0x271C32), Hex(0x140E1C)}, Hex(0xFFB35C), 0.9f, false};
  const Scene night{{{0, Hex(0x050B16)}, {0.40f, Hex(0x0A1C2E)}, {0.66f, Hex(0x12475A)}, {0.78f, Hex(0x1F8FA8)}, {1, Hex(0x3CC2D4)}},
                    Hex(0x35C6E0), Hex(0x9FE6F2), Hex(0x0C2436), Hex(0xC8F4FF), Hex(0xA6E3EE),
                    {Hex(0x1D4759), Hex(0x133545), Hex(0x0B2331), Hex(0x06131D)}, Hex(0x6FE3F2), 1.0f, true};
  images.emplace_back("gravelon.png", DrawKeyArt(dusk, 5));
  images.emplace_back("gravelon-dev.png", DrawKeyArt(night, 6));
  images.emplace_back("close.dds", DrawClose(false));
  images.emplace_back("close_active.dds", DrawClose(true));
  images.emplace_back("minimize.dds", DrawMinimize(false));
  images.emplace_back("minimize_active.dds", DrawMinimize(true));
  images.emplace_back("options_icon.dds", DrawOptions());
  images.emplace_back("alert.dds", DrawAlert(false));
  images.emplace_back("alert_hover.dds", DrawAlert(true));
  images.emplace_back("checkbox.dds", DrawCheckbox(0));
  images.emplace_back("checkbox_hover.dds", DrawCheckbox(1));
  images.emplace_back("checkbox_pressed.dds", DrawCheckbox(2));
  images.emplace_back("checkbox_checked.dds", DrawCheckbox(3));
  images.emplace_back("vornak_logo.dds", DrawVornakLogo(bold));
  images.emplace_back("gravelon_logo.dds", DrawGravelonLogo(bold));
  images.emplace_back("sits.dds", DrawSteamSignIn(bold));
  for (const auto& [code, caption] : {std::pair<std::string, std::string>{"EN", "Sign in with Google"},
                                      std::pair<std::string, std::string>{"DE", "Mit Google anmelden"}}) {
    images.emplace_back("btn_google_signin_light_normal_" + code + ".png", DrawGoogleSignIn(bold, regular, caption, false));
    images.emplace_back("btn_google_signin_light_pressed_" + code + ".png", DrawGoogleSignIn(bold, regular, caption, true));
  }

  for (const auto& [name, image] : images) {
    if (name.ends_with(".dds"))
      WriteDds(out / name, image);
    else
      WritePng(out / name, image);
  }

  if (argc == 6) {
    const std::filesystem::path preview = argv[5];
    std::filesystem::create_directories(preview);
    auto find = [&](const std::string& name) -> const Image& {
      for (const auto& [n, image] : images)
        if (n == name) return image;
      throw std::runtime_error("no image " + name);
    };
    const Color backdrop = Hex(0x1E2938);
    for (const auto& [name, image] : images) {
      const int factor = image.width <= 32 ? 10 : image.width <= 200 ? 4 : 1;
      WritePng(preview / (std::filesystem::path(name).stem().string() + ".png"), Enlarge(image, factor, backdrop));
    }
    // The title bar and a login screen's controls as the launcher places them.
    for (const std::string base : {"background.png", "gravelon.png", "gravelon-dev.png"}) {
      Image mock = find(base);
      Place(mock, Tint(1000, 47, WithAlpha(White, 30 / 255.0f)), 0, 0);
      Place(mock, find("vornak_logo.dds"), 10, 8);
      Place(mock, find("alert.dds"), 120, 8);
      Place(mock, find("close.dds"), 1000 - 15 - 17, 15);
      Place(mock, find("minimize.dds"), 1000 - 15 - 17 - 15 - 17, 15);
      Place(mock, find("options_icon.dds"), 1000 - 3 * (15 + 17), 15);
      Place(mock, find("checkbox.dds"), 420, 170);
      Place(mock, find("checkbox_hover.dds"), 450, 170);
      Place(mock, find("checkbox_pressed.dds"), 480, 170);
      Place(mock, find("checkbox_checked.dds"), 510, 170);
      Place(mock, find("btn_google_signin_light_normal_EN.png"), 404, 230);
      Place(mock, find("sits.dds"), 200, 240);
      Place(mock, Tint(1000, 30, WithAlpha(White, 30 / 255.0f)), 0, 380);
      Place(mock, find("options_icon.dds"), 1000 - 7 - 17, 387);
      Place(mock, Tint(200, 90, WithAlpha(White, 30 / 255.0f)), 0, 410);
      Place(mock, find("gravelon_logo.dds"), 10, 415);
      WritePng(preview / ("mock_" + std::filesystem::path(base).stem().string() + ".png"), mock);
      WritePng(preview / ("mock_" + std::filesystem::path(base).stem().string() + "_detail.png"),
               Enlarge(Crop(mock, 0, 0, 400, 260), 3, backdrop));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "generate_textures: %s\n", error.what());
    return 1;
  }
}
