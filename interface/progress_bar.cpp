/*
 * Shows a horizontal progress bar as two colour rectangles that the bar owns as members, not as
 * children. The constructor builds a full-width background and a fill sized to the initial
 * progress. The On* overrides pass layout, drawing, the hidden notice and clipping on to both
 * rectangles. SetProgress later resizes only the fill's quad, and it does so directly in pixels.
 */
#include "interface/progress_bar.h"

#include <cmath>

namespace {

// A member rectangle over the whole inner area of the bar (widthPercent of its width), at its top-left corner.
InterfaceSize_t MemberSize(double widthPercent) {
  // Height is always the full parent height. Only the width share differs between the background
  // (100) and the fill.
  return InterfaceSize_t(widthPercent, 100.0, PercentParentWidth, PercentParentHeight);
}

// The two members get the same placement and differ only in z: 0 for the background and 1 for the
// fill.
InterfacePosition_t MemberPosition(int z) {
  return InterfacePosition_t(0.0, 0.0, z, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0}, InterfaceMargin_t());
}

// NaN gives 0, and other values are scaled without clamping: 0.25 gives 25.0, and 1.5 gives 150.0.
double FillPercent(float progress) { return std::isnan(progress) ? 0.0 : static_cast<double>(progress) * 100.0; }

}  // namespace

// The members are initialized in declaration order (progress, background, fill), after the base
// object, so `this` is already an InterfaceObject when it is given to them as parent. The
// relativeTo argument is unused.
ProgressBarWithColors::ProgressBarWithColors(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject*,
                                             const InterfaceSize_t& size, const InterfacePosition_t& position,
                                             const VECTOR4<float, float, float, float>& backgroundColour,
                                             const VECTOR4<float, float, float, float>& fillColour, float progress_)
    : InterfaceObject(InterfaceParent_t(parent, false), nullptr, size, position, false, false, {0, 0, 0, 0}),
      progress(progress_),
      background(device, InterfaceParent_t(this, false), nullptr, MemberSize(100.0), MemberPosition(0),
                 backgroundColour),
      fill(device, InterfaceParent_t(this, false), nullptr, MemberSize(FillPercent(progress_)), MemberPosition(1),
           fillColour) {}

// The fill is queued before the background. Render then reorders the queue by depth and kind.
void ProgressBarWithColors::OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) {
  fill.PushToRenderQueue();
  background.PushToRenderQueue();
}

void ProgressBarWithColors::OnUpdateLayout() {
  fill.UpdateLayout(true);
  background.UpdateLayout(true);
}

void ProgressBarWithColors::OnHidden() {
  fill.NotifyHidden();
  background.NotifyHidden();
}

void ProgressBarWithColors::OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  background.SetClipRect(clip, intersect);
  fill.SetClipRect(clip, intersect);
}

// The value is clamped first, so progress is always stored within 0 to 1.
void ProgressBarWithColors::SetProgress(Graphics::DeviceContext_t* context, float value) {
  // NaN fails both comparisons of a plain clamp and would reach the pixel width as an undefined conversion.
  if (!(value >= 0.0f)) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
  progress = value;
  // For example, a bar 200 pixels wide at 0.333 gives 66.6, which rounds to 67 pixels. The height
  // stays the bar's laid-out height.
  const int width = static_cast<int>(std::round(static_cast<float>(pixelSize.x) * value));
  fill.rect.Update(context, pixelPosition, {width, pixelSize.y}, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
}
