// The coverage bytes of text objects: glyphs where the layout puts them, selections as inverted blocks, and when a
// text object keeps or remakes its layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/text/text.h"
#include "tests/graphics/text/font_environment.h"

namespace {

// The processor side alone: Upload keeps the pixels it would hand to a texture.
class PixelText : public FreeTypeText_t {
 public:
  using FreeTypeText_t::FreeTypeText_t;
  // This subclass has no device texture, so it hands out no view; only the processor-side pixels
  // exist.
  ID3D11ShaderResourceView** GetShaderResourceView() override { return nullptr; }
  // Upload stores Draw()'s bytes instead of sending them anywhere and reports success only when
  // there are bytes, so a box that draws nothing fails. Make calls it, so `pixels` is filled
  // before a test reads it.
  bool Upload(Graphics::Device_t*, Graphics::DeviceContext_t*) override {
    pixels = Draw();
    return !pixels.empty();
  }
  // Pixels are one byte each, row-major, with a stride of the current box width; for a 120-wide
  // box, (5, 2) is byte 2 * 120 + 5 = 245. `at` throws when the point lies past the last Upload's
  // buffer.
  std::uint8_t At(unsigned x, unsigned y) const { return pixels.at(std::size_t{y} * box.x + x); }
  std::vector<unsigned char> pixels;
};

struct Rect {
  std::int64_t left, top, right, bottom;  // right and bottom exclusive
  // Half-open on both axes: {1, 1, 4, 3} holds (3, 2) but not (4, 2) or (3, 3).
  bool Holds(std::int64_t x, std::int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// One character as the layout places it: `bitmap` is where its coverage lands and `box` is the
// cell the layout gives it. Selection tests compare pixels against both.
struct Placement {
  Rect bitmap{0, 0, 0, 0};
  Rect box{0, 0, 0, 0};
  std::vector<std::vector<std::uint8_t>> rows;  // the glyph's coverage, read as FreeType describes it
};

// Where each character of a text object's layout goes, straight from the layout.
std::vector<Placement> Placements(PixelText& text) {
  // Render gets the same box and alignments the object draws with, so these positions match the
  // pixels Upload produced. The tests index the result by character position.
  std::vector<Placement> placements;
  static_cast<FreeTypeTextLayout_t*>(text.GetLayout().Get())
      ->Render(
          [&](const FT_Bitmap* bitmap, const VECTOR2<int, int>& position, const FT_BBox& box, std::size_t) {
            Placement placement;
            // The FreeType box fields are used directly as pixel coordinates, with yMin as the top
            // edge and yMax as the bottom.
            placement.box = {box.xMin, box.yMin, box.xMax, box.yMax};
            if (bitmap) {
              // The coverage rectangle starts at the callback position and spans the bitmap's
              // width and rows.
              placement.bitmap = {position.x, position.y, position.x + static_cast<std::int64_t>(bitmap->width),
                                  position.y + static_cast<std::int64_t>(bitmap->rows)};
              for (unsigned r = 0; r < bitmap->rows; ++r) {
                // Row r starts r * pitch bytes past the buffer, and only `width` bytes of it are
                // copied, so padding at a row's end is left out.
                const unsigned char* row = bitmap->buffer + static_cast<std::ptrdiff_t>(r) * bitmap->pitch;
                placement.rows.emplace_back(row, row + bitmap->width);
              }
            } else {
              // A character without a bitmap, such as a space, gets an empty rectangle that holds
              // no pixel, so only its box can affect it.
              placement.bitmap = {position.x, position.y, position.x, position.y};
            }
            placements.push_back(std::move(placement));
          },
          text.box, text.hAlign, text.vAlign);
  return placements;
}

class TextPixelsTest : public ::testing::Test {
 protected:
  // The program's fonts must be in place before any text object lays out its text.
  void SetUp() override { text_test::UseProgramFonts(); }

  static PixelText Make(const std::u32string& text, VECTOR2<unsigned, unsigned> box, float size = 16, int hAlign = 0,
                        int vAlign = 0) {
    // Constructor order is box, size, text, hAlign, vAlign, truncate, given layout, line limit. An
    // empty layout and a limit of 0 make the object lay out the text itself.
    PixelText object(box, size, text, hAlign, vAlign, false, SharedPointer<Graphics::TextLayout_t>(), 0);
    // Upload runs here, so every object returned by Make already has its pixels.
    object.Upload(nullptr, nullptr);
    return object;
  }
};

TEST_F(TextPixelsTest, CoverageLiesExactlyWhereTheGlyphsAre) {
  // Glyphs with tall ascenders, descenders and a bar, centred both ways, so coverage reaches near
  // the box edges.
  PixelText text = Make(U"Wl|j Ag", {120, 40}, 24, 1, 1);
  // One byte per pixel: 120 * 40 = 4800.
  ASSERT_EQ(text.pixels.size(), 120u * 40u);
  const auto placements = Placements(text);
  std::uint64_t total = 0;
  for (unsigned y = 0; y < 40; ++y) {
    for (unsigned x = 0; x < 120; ++x) {
      // Each pixel is the OR of the coverage of the glyphs over it, their rows read with FreeType's pitch.
      std::uint8_t expected = 0;
      for (const Placement& placement : placements) {
        if (!placement.bitmap.Holds(x, y)) continue;
        // Where neighbouring bitmaps overlap, the expected value is the bitwise OR of both glyphs'
        // bytes at that point.
        expected |= placement.rows[y - placement.bitmap.top][x - placement.bitmap.left];
      }
      ASSERT_EQ(text.At(x, y), expected) << x << "," << y;
      total += text.At(x, y);
    }
  }
  // A nonzero total rules out an all-zero buffer passing because every expectation was also zero.
  EXPECT_GT(total, 0u);
}

TEST_F(TextPixelsTest, BitmapRowsAreReadWithTheirPitch) {
  // FreeType pads rows (mono bitmaps always, grey ones in some builds) and may store them bottom-up: the padding
  // bytes (0x99) must never reach the texture, and the rows must land in order.
  PixelText text = Make(U"", {6, 4});
  // Two rows of three grey values, each followed by one padding byte, so the pitch is 4.
  std::vector<unsigned char> grey = {10, 20, 30, 0x99, 40, 50, 60, 0x99};
  // Mono rows are read most significant bit first: 0b10100000 gives 255, 0, 255 and 0b01000000
  // gives 0, 255, 0, as the expected buffer below shows.
  std::vector<unsigned char> mono = {0b10100000, 0x99, 0b01000000, 0x99};
  struct Case {
    const char* name;
    unsigned char* buffer;
    int pitch;
    unsigned char mode;
    std::vector<std::uint8_t> expected;  // the 6 x 4 buffer after drawing at (1, 1)
  };
  // Drawn at (1, 1) into a 6-wide buffer, glyph row 0 fills bytes 7 to 9 and row 1 fills bytes 13
  // to 15. With a negative pitch the two rows swap places.
  const Case cases[] = {
      {"grey top-down", grey.data(), 4, FT_PIXEL_MODE_GRAY, {0, 0,  0,  0,  0, 0, 0, 10, 20, 30, 0, 0,
                                                             0, 40, 50, 60, 0, 0, 0, 0,  0,  0,  0, 0}},
      {"grey bottom-up", grey.data(), -4, FT_PIXEL_MODE_GRAY, {0, 0,  0,  0,  0, 0, 0, 40, 50, 60, 0, 0,
                                                               0, 10, 20, 30, 0, 0, 0, 0,  0,  0,  0, 0}},
      {"mono", mono.data(), 2, FT_PIXEL_MODE_MONO, {0, 0, 0,   0, 0, 0, 0, 255, 0, 255, 0, 0,
                                                    0, 0, 255, 0, 0, 0, 0, 0,   0, 0,   0, 0}},
  };
  for (const Case& c : cases) {
    FT_Bitmap bitmap{};
    bitmap.rows = 2;
    bitmap.width = 3;
    bitmap.pitch = c.pitch;
    bitmap.buffer = c.buffer;
    bitmap.pixel_mode = c.mode;
    bitmap.num_grays = 256;
    std::vector<std::uint8_t> pixels(24, 0);
    std::uint8_t* target = pixels.data();
    // DrawGlyph takes a pointer to the target pointer and clips to this object's 6 x 4 box.
    text.DrawGlyph(&bitmap, VECTOR2<int, int>(1, 1), FT_BBox{0, 0, 0, 0}, 0, &target);
    EXPECT_EQ(pixels, c.expected) << c.name;
  }

  // Placed partly outside the buffer: only the part inside is drawn.
  FT_Bitmap bitmap{};
  bitmap.rows = 2;
  bitmap.width = 3;
  bitmap.pitch = 4;
  bitmap.buffer = grey.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  std::vector<std::uint8_t> pixels(24, 0);
  std::uint8_t* target = pixels.data();
  // At (-1, 3), glyph column 0 falls left of the buffer and is dropped, so row 0 writes 20 and 30
  // to bytes 18 and 19. Row 1 would land on y = 4, below the 4-row box, so nothing is written for
  // it.
  text.DrawGlyph(&bitmap, VECTOR2<int, int>(-1, 3), FT_BBox{0, 0, 0, 0}, 0, &target);
  EXPECT_EQ(pixels,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 30, 0, 0, 0, 0}));
}

TEST_F(TextPixelsTest, SelectedCharactersAreInvertedBlocks) {
  const VECTOR2<unsigned, unsigned> box(140, 30);
  PixelText plain = Make(U"Select me", box);
  PixelText selected = Make(U"Select me", box);
  // Placements are taken before the selection is set; this works because changing only the
  // selection keeps the layout, as a later test checks.
  const auto placements = Placements(selected);
  // Both ends of the range are inclusive, so 0 to 8 covers all nine characters of "Select me".
  selected.selectionStart = 0;
  selected.selectionEnd = 8;
  selected.Upload(nullptr, nullptr);

  std::size_t blockPixels = 0;
  for (unsigned y = 0; y < box.y; ++y) {
    for (unsigned x = 0; x < box.x; ++x) {
      std::vector<std::size_t> boxes, bitmaps;  // the characters whose box / bitmap holds the pixel
      for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].box.Holds(x, y)) boxes.push_back(i);
        if (placements[i].bitmap.Holds(x, y)) bitmaps.push_back(i);
      }
      // Pixels outside every character stay 0. Pixels in a box but under no glyph are solid 255. A
      // pixel covered by exactly one glyph, lying in that same character's box alone, is that
      // glyph inverted. Pixels where characters overlap are not checked.
      if (boxes.empty() && bitmaps.empty()) {
        EXPECT_EQ(selected.At(x, y), 0) << "outside every character " << x << "," << y;
      } else if (bitmaps.empty()) {
        EXPECT_EQ(selected.At(x, y), 255) << x << "," << y;
        ++blockPixels;
      } else if (bitmaps.size() == 1 && boxes == bitmaps) {
        EXPECT_EQ(selected.At(x, y), 255 - plain.At(x, y)) << "the glyph is cut out of its block " << x << "," << y;
      }
    }
  }
  // More than 100 solid pixels shows that the blocks were really drawn and not just the glyphs.
  EXPECT_GT(blockPixels, 100u);
  // The blocks of neighbours meet: no empty column between the first and the last character on the line's rows.
  const std::int64_t row = (placements[0].box.top + placements[0].box.bottom) / 2;
  for (std::int64_t x = placements.front().box.left; x < placements.back().box.right; ++x) {
    bool covered = false;
    for (const Placement& placement : placements) covered |= placement.box.Holds(x, row);
    EXPECT_TRUE(covered) << "gap at column " << x;
  }
}

TEST_F(TextPixelsTest, OnlyTheSelectedRangeChanges) {
  const VECTOR2<unsigned, unsigned> box(140, 30);
  PixelText plain = Make(U"abcdef", box);
  PixelText text = Make(U"abcdef", box);
  const auto placements = Placements(text);
  text.selectionStart = 2;
  text.selectionEnd = 3;
  text.Upload(nullptr, nullptr);
  for (unsigned y = 0; y < box.y; ++y) {
    for (unsigned x = 0; x < box.x; ++x) {
      // Characters 2 and 3 make up the inclusive range 2 to 3, and both their boxes and their
      // bitmaps may change.
      bool inSelection = placements[2].box.Holds(x, y) || placements[3].box.Holds(x, y) ||
                         placements[2].bitmap.Holds(x, y) || placements[3].bitmap.Holds(x, y);
      if (!inSelection) {
        EXPECT_EQ(text.At(x, y), plain.At(x, y)) << x << "," << y;
      }
    }
  }
  // The selection must change something, or the check above would pass with no selection drawn at
  // all.
  EXPECT_NE(text.pixels, plain.pixels);

  // Start after end selects nothing.
  text.selectionStart = 4;
  text.selectionEnd = 1;
  text.Upload(nullptr, nullptr);
  // Start after end selects nothing, so the bytes equal the unselected text's bytes exactly.
  EXPECT_EQ(text.pixels, plain.pixels);
}

TEST_F(TextPixelsTest, EmptyOrOversizedBoxGivesNoPixels) {
  // Zero width, zero height, and a width one past MaxBoxSide with a small height: the side limit
  // applies to the width alone here.
  for (VECTOR2<unsigned, unsigned> box : {VECTOR2<unsigned, unsigned>(0, 20), VECTOR2<unsigned, unsigned>(20, 0),
                                          VECTOR2<unsigned, unsigned>(FreeTypeText_t::MaxBoxSide + 1, 2)}) {
    PixelText text = Make(U"abc", box);
    EXPECT_TRUE(text.pixels.empty()) << box.x << "x" << box.y;
  }
}

TEST_F(TextPixelsTest, RelayoutKeepsTheLayoutWhileItStillFits) {
  PixelText text = Make(U"Keep me", {200, 30});
  SharedPointer<Graphics::TextLayout_t> first = text.GetLayout();

  // Selection and box height alone keep the layout.
  text.selectionStart = 0;
  text.selectionEnd = 3;
  text.Update(nullptr, nullptr);
  EXPECT_EQ(text.GetLayout().Get(), first.Get());
  // A layout is built from the text, the width and the size, so a taller box keeps it.
  text.box.y = 60;
  text.Update(nullptr, nullptr);
  EXPECT_EQ(text.GetLayout().Get(), first.Get());

  // Width, text and font size make a new one.
  text.box.x = 150;
  text.Update(nullptr, nullptr);
  EXPECT_NE(text.GetLayout().Get(), first.Get());
  SharedPointer<Graphics::TextLayout_t> second = text.GetLayout();
  text.text = U"Changed";
  text.Update(nullptr, nullptr);
  EXPECT_NE(text.GetLayout().Get(), second.Get());
  // The new layout carries the changed text and is not just a fresh object for the old text.
  EXPECT_EQ(static_cast<FreeTypeTextLayout_t*>(text.GetLayout().Get())->Text(), U"Changed");
  SharedPointer<Graphics::TextLayout_t> third = text.GetLayout();
  text.fontSize = 20;
  text.Update(nullptr, nullptr);
  EXPECT_NE(text.GetLayout().Get(), third.Get());
}

TEST_F(TextPixelsTest, GivenLayoutIsKeptWhenItMeasuresTheBox) {
  SharedPointer<Graphics::TextLayout_t> measured(new FreeTypeTextLayout_t(U"Measured", 1000, 16));
  std::int32_t size[2];
  measured->GetSize(size);
  // The given layout is kept when the box is exactly the layout's measured size and the text and
  // size match.
  PixelText text(VECTOR2<unsigned, unsigned>(size[0], size[1]), 16, U"Measured", 0, 0, false, measured, 0);
  EXPECT_EQ(text.GetLayout().Get(), measured.Get());
  // The same box with different text makes the object build its own layout.
  PixelText other(VECTOR2<unsigned, unsigned>(size[0], size[1]), 16, U"Other", 0, 0, false, measured, 0);
  EXPECT_NE(other.GetLayout().Get(), measured.Get());
}

TEST_F(TextPixelsTest, LineLimitTruncatesWithoutTheTruncateFlag) {
  const std::u32string text = U"one two three four five six seven eight nine ten";
  // A line limit of 2 with truncate false: the object sets `truncate` itself and reports that it
  // cut the text.
  PixelText object(VECTOR2<unsigned, unsigned>(90, 500), 16, text, 0, 0, false, SharedPointer<Graphics::TextLayout_t>(),
                   2);
  EXPECT_TRUE(object.truncate);
  EXPECT_TRUE(object.truncated);
  std::uint32_t lines = 0;
  // A null buffer of capacity 0 still reports the line count through the third argument.
  object.GetLayout()->GetLineMetrics(nullptr, 0, &lines);
  EXPECT_EQ(lines, 2u);

  // A truncated text keeps its shortened layout while its text and width stay.
  SharedPointer<Graphics::TextLayout_t> layout = object.GetLayout();
  object.Update(nullptr, nullptr);
  EXPECT_EQ(object.GetLayout().Get(), layout.Get());
}

}  // namespace
