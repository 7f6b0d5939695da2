/*
 * Converts the layout units of margins, sizes and positions into pixels. Percent units take their
 * base from the parent's size (or the window when there is no parent) or from the window itself. A
 * size may instead be measured from a text layout, which ToPixels can hand back for reuse, and may
 * be capped by an aspect ratio. A position converts its offset as a size, adds the pixel offset,
 * then aligns inside the parent or beside a relativeTo object.
 */
#include "interface/units.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graphics/direct3d.h"
#include "graphics/text/text_layout.h"
#include "interface/interface.h"
#include "interface/object.h"

namespace {

// Truncation toward zero, kept inside int (requests are code constants, but a NaN or a huge value must not be
// undefined behaviour).
int Trunc(double value) {
  // NaN is the only value unequal to itself, and it maps to 0.
  if (!(value == value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Round half away from zero.
int Round(double value) { return Trunc(std::round(value)); }

// base % of value, with base passed through single precision first.
int Percent(int base, double percent) { return Round(static_cast<double>(static_cast<float>(base)) * percent / 100.0); }

// Margins take the parent's full size as the base, with no padding deducted: 10 in
// PercentParentWidth with a parent 300 wide gives Round(10 × 300 / 100) = 30. Any other unit is
// taken as pixels and rounded.
int MarginSide(const InterfaceMargin_t::Side_t& side, const VECTOR2<int, int>& parentSize) {
  double base;
  switch (side.unit) {
    case PercentParentWidth: base = parentSize.x; break;
    case PercentParentHeight: base = parentSize.y; break;
    case PercentWindowWidth: base = Interface::windowSize.width; break;
    case PercentWindowHeight: base = Interface::windowSize.height; break;
    default: return Round(side.value);
  }
  return Round(static_cast<double>(side.value) * base / 100.0);
}

// A layout of text at the given wrap width, limited to h lines when the height is text-sized with a line count.
SharedPointer<Graphics::TextLayout_t> MakeLayout(const InterfaceSize_t& size, int wrapWidth, const std::u32string& text,
                                                 const FontSize_t& font) {
  SharedPointer<Graphics::TextLayout_t> layout;
  if (!GraphicsDevice) return layout;
  // A fractional line count is truncated, so h = 2.7 allows at most 2 lines; below 1 the layout
  // has no line limit.
  const std::uint64_t maxLines =
      size.hUnit == TextHeight && size.h >= 1.0 ? static_cast<std::uint64_t>(size.h) : 0;
  if (maxLines != 0) {
    bool truncated = false;
    GraphicsDevice->CreateTextLayoutMaxLines(&layout, wrapWidth, text, font, maxLines, &truncated);
  } else {
    GraphicsDevice->CreateTextLayout(&layout, wrapWidth, text, font);
  }
  return layout;
}

VECTOR2<int, int> LayoutSize(const SharedPointer<Graphics::TextLayout_t>& layout) {
  std::int32_t size[2] = {0, 0};
  if (layout) layout->GetSize(size);
  return {size[0], size[1]};
}

}  // namespace

InterfaceMargin_t::InterfaceMargin_t(float value, int /*unit*/) {
  top.value = bottom.value = left.value = right.value = value;
}

InterfaceMargin_t::InterfaceMargin_t(float vertical, int /*unitV*/, float horizontal, int /*unitH*/) {
  top.value = bottom.value = vertical;
  left.value = right.value = horizontal;
}

// Without a parent the base is the window size; the result is ordered {top, left, bottom, right}.
VECTOR4<int, int, int, int> InterfaceMargin_t::ToPixels(const InterfaceObject* parent) const {
  const VECTOR2<int, int> base = parent ? parent->GetPixelSize()
                                        : VECTOR2<int, int>(Interface::windowSize.width, Interface::windowSize.height);
  return {MarginSide(top, base), MarginSide(left, base), MarginSide(bottom, base), MarginSide(right, base)};
}

InterfaceSize_t::InterfaceSize_t(const VECTOR2<float, float>& wh, int wUnit_, int hUnit_,
                                 const InterfaceMargin_t& padding_, const VECTOR2<float, float>& aspect_)
    : w(wh.x), h(wh.y), wUnit(wUnit_), hUnit(hUnit_), padding(padding_), aspect(aspect_) {}

InterfaceSize_t::InterfaceSize_t(double w_, double h_, int wUnit_, int hUnit_, const InterfaceMargin_t& padding_,
                                 const VECTOR2<float, float>& aspect_)
    : w(w_), h(h_), wUnit(wUnit_), hUnit(hUnit_), padding(padding_), aspect(aspect_) {}

VECTOR2<int, int> InterfaceSize_t::ToPixels(const InterfaceObject* parent, const VECTOR4<int, int, int, int>& m,
                                            bool ignoreParentPadding, const std::u32string* text,
                                            const FontSize_t* font, SharedPointer<Graphics::TextLayout_t>* layoutOut,
                                            const SharedPointer<Graphics::TextLayout_t>& layoutIn) const {
  SharedPointer<Graphics::TextLayout_t> localLayout;
  // layout refers to the caller's slot when one is given, so a layout built below is handed back;
  // otherwise it lives only for this call. It starts as layoutIn, which spares building a new one.
  SharedPointer<Graphics::TextLayout_t>& layout = layoutOut ? *layoutOut : localLayout;
  layout = layoutIn;
  int width = Trunc(w);
  int height = Trunc(h);

  const VECTOR2<int, int> base = parent ? parent->GetPixelSize()
                                        : VECTOR2<int, int>(Interface::windowSize.width, Interface::windowSize.height);
  VECTOR4<int, int, int, int> p{0, 0, 0, 0};
  if (parent && !ignoreParentPadding) p = parent->GetPaddingPixels();
  // {top, left, bottom, right} in x, y, z, w.
  const int availW = std::max(0, base.x - p.y - p.w - m.y - m.w);
  const int availH = std::max(0, base.y - p.x - p.z - m.x - m.z);

  // The width unit is read from the low three bits of wUnit; FitTextWidthFlag is tested separately
  // below.
  switch (wUnit & 7) {
    case PercentParentWidth: width = Percent(availW, w); break;
    case PercentParentHeight: width = Percent(availH, w); break;
    case PercentWindowWidth: width = Percent(Interface::windowSize.width, w); break;
    case PercentWindowHeight: width = Percent(Interface::windowSize.height, w); break;
    default: break;
  }

  // With the fit flag, the width computed so far serves only as the wrap width of a new layout (a
  // layout passed in is reused as it is). It is then replaced by the text's measured width, at
  // least 1.
  if (wUnit & FitTextWidthFlag) {
    if (text && font) {
      if (!layout) layout = MakeLayout(*this, width, *text, *font);
      width = LayoutSize(layout).x;
      if (width == 0) width = 1;
    } else {
      width = 1;
    }
  }

  switch (hUnit) {
    case PercentParentWidth: height = Percent(availW, h); break;
    case PercentParentHeight: height = Percent(availH, h); break;
    case PercentWindowWidth: height = Percent(Interface::windowSize.width, h); break;
    case PercentWindowHeight: height = Percent(Interface::windowSize.height, h); break;
    // An empty text takes the font's pixel size for the window height, so an empty field still
    // keeps a line's height. Otherwise the height is the layout's, built at the final width and
    // limited to h lines by MakeLayout.
    case TextHeight:
      if (!text || !font) {
        height = 1;
      } else if (text->empty()) {
        height = FontPixelSize(*font, Interface::windowSize.height);
      } else {
        if (!layout) layout = MakeLayout(*this, width, *text, *font);
        height = LayoutSize(layout).y;
      }
      break;
    default: break;
  }

  // Only the side that overshoots the ratio shrinks. With aspect 4:3 and width 200, a height of
  // 300 becomes 150, while a height of 120 stays and the width shrinks to Trunc(120 × 4 / 3) =
  // 160.
  if (aspect.x != 0.0f && aspect.y != 0.0f) {
    const int limitedHeight = Trunc(static_cast<float>(width) * aspect.y / aspect.x);
    if (limitedHeight < height) {
      height = limitedHeight;
    } else {
      const int limitedWidth = Trunc(static_cast<float>(height) * aspect.x / aspect.y);
      if (limitedWidth < width) width = limitedWidth;
    }
  }
  return {width, height};
}

InterfacePosition_t::InterfacePosition_t() : hAlign(Center), vAlign(Center), depthRelative(1), z(1) {}

InterfacePosition_t::InterfacePosition_t(int z_) : depthRelative(1), z(z_) {}

InterfacePosition_t::InterfacePosition_t(const VECTOR2<float, float>& xy, int z_, int /*xUnit*/, int /*yUnit*/,
                                         int depthRelative_, int hAlign_, int vAlign_, int relation_,
                                         const VECTOR2<int, int>& pixelOffset_, const InterfaceMargin_t& margin_)
    : InterfacePosition_t(static_cast<double>(xy.x), static_cast<double>(xy.y), z_, Pixels, Pixels, depthRelative_,
                          hAlign_, vAlign_, relation_, pixelOffset_, margin_) {}

// The x and y units are ignored: the offset is stored as a size in Pixels whatever the caller
// passes, and the float overload forwards here.
InterfacePosition_t::InterfacePosition_t(double x, double y, int z_, int /*xUnit*/, int /*yUnit*/, int depthRelative_,
                                         int hAlign_, int vAlign_, int relation_,
                                         const VECTOR2<int, int>& pixelOffset_, const InterfaceMargin_t& margin_)
    : margin(margin_),
      offset(x, y, Pixels, Pixels),
      hAlign(hAlign_),
      vAlign(vAlign_),
      depthRelative(depthRelative_),
      relation(relation_),
      pixelOffset(pixelOffset_),
      z(z_) {}

namespace {

// Start, centre or end of an extent along one axis inside the parent.
int AlignInside(int align, int origin, int extent, int padStart, int padEnd, int marginStart, int marginEnd, int own,
                int offset) {
  // Start and End skip the padding and margin on their own side, and Center centres the object in
  // what is left. An extent of 400 with paddings of 10, no margins and own 100 gives origin + 10 +
  // 140. An unknown alignment yields the bare origin, without even the offset.
  switch (align) {
    case Start: return origin + padStart + marginStart + offset;
    case Center:
      return origin + padStart + marginStart + (extent - padStart - padEnd - marginStart - marginEnd - own) / 2 +
             offset;
    case End: return origin + extent - padEnd - marginEnd - own + offset;
    default: return origin;
  }
}

}  // namespace

VECTOR2<int, int> InterfacePosition_t::ToPixels(const InterfaceObject* parent, const InterfaceObject* relativeTo,
                                                const VECTOR2<int, int>& own) const {
  // The offset is converted against the parent with no margins and without its padding, so percent
  // offsets refer to the parent's whole size.
  const VECTOR2<int, int> offsetPixels =
      offset.ToPixels(parent, {0, 0, 0, 0}, true, nullptr, nullptr, nullptr, SharedPointer<Graphics::TextLayout_t>());
  const VECTOR2<int, int> o{offsetPixels.x + pixelOffset.x, offsetPixels.y + pixelOffset.y};
  const VECTOR4<int, int, int, int> m = margin.ToPixels(parent);  // {top, left, bottom, right}

  // Inside the parent, or the whole window when there is none; relativeTo is not consulted.
  if (relation == InsideParent) {
    VECTOR2<int, int> origin{0, 0};
    VECTOR2<int, int> extent{Interface::windowSize.width, Interface::windowSize.height};
    VECTOR4<int, int, int, int> p{0, 0, 0, 0};
    if (parent) {
      origin = parent->GetPixelPosition();
      extent = parent->GetPixelSize();
      p = parent->GetPaddingPixels();
    }
    return {AlignInside(hAlign, origin.x, extent.x, p.y, p.w, m.y, m.w, own.x, o.x),
            AlignInside(vAlign, origin.y, extent.y, p.x, p.z, m.x, m.z, own.y, o.y)};
  }

  VECTOR2<int, int> rPos{0, 0}, rSize{0, 0};
  VECTOR4<int, int, int, int> rPadding{0, 0, 0, 0}, rMargin{0, 0, 0, 0};
  // Without relativeTo, all of its measures stay zero, so the object is placed from point 0,0.
  if (relativeTo) {
    rPos = relativeTo->GetPixelPosition();
    rSize = relativeTo->GetPixelSize();
    rPadding = relativeTo->GetPaddingPixels();
    rMargin = relativeTo->GetMarginPixels();
  }

  int x, y;
  switch (relation) {
    case Above:
    case Below:
      x = rPos.x + o.x;
      // Above ignores both margins; Below starts past relativeTo's bottom margin and this object's
      // top margin.
      y = relation == Above ? rPos.y - own.y + o.y : rPos.y + rSize.y + rMargin.z + m.x + o.y;
      switch (hAlign) {
        // Start shifts by this object's left margin, less relativeTo's left padding and left
        // margin.
        case Start: x += m.y - rPadding.y - rMargin.y; break;
        case Center: x += (rSize.x - own.x) / 2; break;
        case End: x += rSize.x - own.x; break;
        default: break;
      }
      return {x, y};
    case LeftOf:
    case RightOf:
      x = relation == LeftOf ? rPos.x - own.x + o.x : rPos.x + rSize.x + o.x;
      y = rPos.y + o.y;
      // Beside relativeTo only the vertical alignment applies, and Start keeps the tops level;
      // margins are not used here.
      switch (vAlign) {
        case Center: y += (rSize.y - own.y) / 2; break;
        case End: y += rSize.y - own.y; break;
        default: break;
      }
      return {x, y};
    default: return {0, 0};
  }
}
