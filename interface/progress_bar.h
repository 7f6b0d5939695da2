// ProgressBarWithColors: a horizontal bar of two colour rectangles, a background and a fill whose width follows a
// value between 0 and 1. The rectangles are members laid out against the bar, not children: the bar hands them
// layout, drawing, the hidden notice and its clip rectangle.
#pragma once

#include "graphics/vector.h"
#include "interface/color_rect.h"
#include "interface/object.h"

class ProgressBarWithColors : public InterfaceObject {
 public:
  // device and relativeTo are accepted for the callers' sake. progress is kept as given (not clamped); the fill's
  // requested width is that fraction of the bar, a value that is not a number counting as 0.
  ProgressBarWithColors(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                        const InterfaceSize_t& size, const InterfacePosition_t& position,
                        const VECTOR4<float, float, float, float>& backgroundColour,
                        const VECTOR4<float, float, float, float>& fillColour, float progress);

  int GetType() override { return static_cast<int>(EInterfaceType::ProgressBarWithColors); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnHidden() override;
  void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) override;

  // Shows value (kept within 0 to 1; a value that is not a number, as 0 of 0 bytes gives, counts as 0) at once:
  // the fill's quad covers that fraction of the bar's laid-out width, rounded half away from zero. The fill's
  // requested size stays, so a later layout of the fill draws the constructor's fraction until the next call.
  void SetProgress(Graphics::DeviceContext_t* context, float value);

  float progress;
  InterfaceColorRect background;
  InterfaceColorRect fill;  // one level above the background
};
