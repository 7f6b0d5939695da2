// Text objects: a piece of text rendered into its own one-byte-per-pixel coverage texture the size of its box,
// with the selected characters drawn as solid blocks with their glyphs cut out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/text_layout.h"
#include "platform/d3d11.h"

struct TextureEntry_t;

namespace Graphics {

class Device_t;
class DeviceContext_t;

// A range of characters of a multi-colour text and the colour (an index into its colour map) they are drawn in.
struct TextColorRange_t {
  std::size_t start = 0;
  std::size_t end = 0;  // inclusive
  std::uint32_t colorIndex = 0;
};

inline constexpr std::size_t NoSelection = static_cast<std::size_t>(-1);

class Text_t {
 public:
  virtual ~Text_t() = default;
  virtual ID3D11ShaderResourceView** GetShaderResourceView() = 0;
  virtual SharedPointer<TextLayout_t> GetLayout() = 0;
  virtual bool IsMultiColor() = 0;
  virtual void SetColorRanges(Device_t* device, DeviceContext_t* context, const std::vector<TextColorRange_t>& ranges) {
  }
  virtual bool MoveTextureTo(TextureEntry_t* entry) { return false; }
  // Renders the text and hands the pixels to the texture: an update of the existing texture through the context,
  // or a new texture.
  virtual bool Upload(Device_t* device, DeviceContext_t* context) = 0;
  // Lays the text out again when text, box or font size changed, then uploads it.
  virtual void Update(Device_t* device, DeviceContext_t* context) = 0;

  bool truncated = false;      // the last layout shortened the text with "..."
  float fontSize = 0;          // pixels
  std::uint64_t maxLines = 0;  // line limit for truncation, 0 = none
  std::u32string text;
  VECTOR2<unsigned, unsigned> box;  // texture size in pixels
  std::int32_t hAlign = 0, vAlign = 0;
  bool truncate = false;  // shorten to fit; also set whenever maxLines is not 0
  std::size_t selectionStart = NoSelection, selectionEnd = NoSelection;  // inclusive at both ends
};

}  // namespace Graphics

// The processor side of a text object: layout and coverage pixels.
class FreeTypeText_t : public Graphics::Text_t {
 public:
  FreeTypeText_t(const VECTOR2<unsigned, unsigned>& box, float fontSize, const std::u32string& text, int hAlign,
                 int vAlign, bool truncate, SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines);

  SharedPointer<Graphics::TextLayout_t> GetLayout() override { return layout; }
  bool IsMultiColor() override { return false; }
  void Update(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override { Relayout(); }

  // Keeps the layout while it still holds this text at this box width and font size; makes a new one otherwise.
  bool Relayout();

  // Puts one character's coverage into the box-sized buffer at *pixels.
  virtual void DrawGlyph(const FT_Bitmap* bitmap, const VECTOR2<int, int>& position, const FT_BBox& box,
                         std::size_t index, std::uint8_t** pixels);
  virtual std::uint8_t GetBytesPerPixel() { return 1; }

  // Largest box side a text object renders; larger boxes give an empty buffer (and no texture).
  static constexpr unsigned MaxBoxSide = 16384;

 protected:
  // The box's pixels, rows top to bottom, box width bytes apart; empty for a box with a zero or oversized side.
  std::vector<unsigned char> Draw();

  SharedPointer<Graphics::TextLayout_t> layout;
  std::u32string layoutText;  // the text the layout was made from, before any ellipsis
};
