// Requested geometry of interface objects in relative units, and its conversion into whole window pixels.
//
// Pixel results are VECTOR2<int,int> {x, y} or {width, height}. Margins and paddings in pixels are
// VECTOR4<int,int,int,int> in the order {top, left, bottom, right} (x, y, z, w), which is not the order of the
// fields of InterfaceMargin_t.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/text/text_layout.h"
#include "graphics/vector.h"

class InterfaceObject;

// Unit of a size (bits 0 to 2 of InterfaceSize_t::wUnit, all of hUnit) or of a margin side (0 to 4 only).
enum EInterfaceUnit : std::int32_t {
  Pixels = 0,               // size: the value truncated; margin: the value rounded
  PercentParentWidth = 1,   // size: of the parent's inner width; margin: of the parent's pixel width
  PercentParentHeight = 2,  // size: of the parent's inner height; margin: of the parent's pixel height
  PercentWindowWidth = 3,
  PercentWindowHeight = 4,
  TextHeight = 5,  // height only: the laid-out text's height; h >= 1 is the maximum number of lines
};

// Flag in wUnit: the converted width is the text's wrap width, and the result is the laid-out text's width.
inline constexpr std::int32_t FitTextWidthFlag = 8;
inline constexpr std::int32_t FitTextWidth(std::int32_t unit) { return unit | FitTextWidthFlag; }

enum EInterfaceAlign : std::int32_t { Start = 0, Center = 1, End = 2 };

// InsideParent aligns within the parent's inner area (or the window); the others place the object against its
// relative-to object.
enum EInterfaceRelation : std::int32_t { InsideParent = 0, Above = 1, Below = 2, LeftOf = 3, RightOf = 4 };

struct InterfaceMargin_t {
  struct Side_t {
    float value = 0.0f;
    std::int32_t unit = Pixels;
    bool operator==(const Side_t&) const = default;
  };

  Side_t top, bottom, left, right;

  InterfaceMargin_t() = default;
  // All four sides. The unit arguments are accepted for the callers' sake but every side is stored in pixels.
  InterfaceMargin_t(float value, int unit);
  // Top and bottom = vertical, left and right = horizontal; stored in pixels like the above.
  InterfaceMargin_t(float vertical, int unitV, float horizontal, int unitH);

  // {top, left, bottom, right} in pixels. Percentages of the parent are of its full pixel size (the window's
  // without a parent).
  VECTOR4<int, int, int, int> ToPixels(const InterfaceObject* parent) const;

  bool operator==(const InterfaceMargin_t&) const = default;
};

struct InterfaceSize_t {
  double w = 100.0;
  double h = 100.0;
  std::int32_t wUnit = PercentParentWidth;  // EInterfaceUnit, plus FitTextWidthFlag
  std::int32_t hUnit = PercentParentHeight;
  InterfaceMargin_t padding;   // what the children see as the inset of this object
  VECTOR2<float, float> aspect{0.0f, 0.0f};  // width : height limit; none when either is 0

  // The whole inner area of the parent.
  InterfaceSize_t() = default;
  InterfaceSize_t(const VECTOR2<float, float>& wh, int wUnit, int hUnit, const InterfaceMargin_t& padding = {},
                  const VECTOR2<float, float>& aspect = {0.0f, 0.0f});
  InterfaceSize_t(double w, double h, int wUnit, int hUnit, const InterfaceMargin_t& padding = {},
                  const VECTOR2<float, float>& aspect = {0.0f, 0.0f});

  // {width, height} in pixels against parent (the window without one), with the object's own margin in pixels.
  // text and font may be null; layoutOut (may be null) receives the layout used for text sizes: layoutIn when it is
  // set, else a new one made through GraphicsDevice.
  VECTOR2<int, int> ToPixels(const InterfaceObject* parent, const VECTOR4<int, int, int, int>& ownMarginPixels,
                             bool ignoreParentPadding, const std::u32string* text, const FontSize_t* font,
                             SharedPointer<Graphics::TextLayout_t>* layoutOut,
                             const SharedPointer<Graphics::TextLayout_t>& layoutIn) const;

  bool operator==(const InterfaceSize_t&) const = default;
};

struct InterfacePosition_t {
  InterfaceMargin_t margin;
  InterfaceSize_t offset{0.0, 0.0, Pixels, Pixels};  // w holds x, h holds y; always pixels
  std::int32_t hAlign = Start;   // EInterfaceAlign
  std::int32_t vAlign = Start;   // EInterfaceAlign
  std::int32_t depthRelative = 0;  // non-zero: depth = the parent's depth + z
  std::int32_t relation = InsideParent;  // EInterfaceRelation
  VECTOR2<int, int> pixelOffset{0, 0};   // scrolling and dragging rewrite it
  std::int32_t z = 0;

  // Centred both ways inside the parent, one level above it.
  InterfacePosition_t();
  // Top-left inside the parent, z levels above it.
  explicit InterfacePosition_t(int z);
  // xUnit and yUnit are accepted for the callers' sake: the offset is always in pixels.
  InterfacePosition_t(const VECTOR2<float, float>& xy, int z, int xUnit, int yUnit, int depthRelative, int hAlign,
                      int vAlign, int relation, const VECTOR2<int, int>& pixelOffset, const InterfaceMargin_t& margin);
  InterfacePosition_t(double x, double y, int z, int xUnit, int yUnit, int depthRelative, int hAlign, int vAlign,
                      int relation, const VECTOR2<int, int>& pixelOffset, const InterfaceMargin_t& margin);

  // The top-left corner in window pixels of an object of pixel size own, placed in parent or against relativeTo.
  VECTOR2<int, int> ToPixels(const InterfaceObject* parent, const InterfaceObject* relativeTo,
                             const VECTOR2<int, int>& own) const;

  bool operator==(const InterfacePosition_t&) const = default;
};
