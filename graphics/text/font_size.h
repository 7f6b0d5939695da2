// Font sizes as the interface asks for them: fixed pixels, or scaled with the window's height.
#pragma once

#include <cstdint>

struct FontSize_t {
  std::uint16_t size = 0;
  std::int32_t scaleWithWindow = 0;

  FontSize_t() = default;
  // A size alone never scales with the window.
  FontSize_t(std::uint16_t size_) : size(size_) {}  // NOLINT: sizes are written as plain numbers
  FontSize_t(std::uint16_t size_, std::int32_t scaleWithWindow_) : size(size_), scaleWithWindow(scaleWithWindow_) {}
};

// The window height that scaled font sizes refer to. Interface::Initialize sets it from Interface::windowSize;
// until then it is the launcher window's 500 pixels.
void SetFontScaleWindowHeight(std::int32_t height);
std::int32_t GetFontScaleWindowHeight();

// The size in pixels: size itself, or window height × size / 1200 in single precision, rounded half away from
// zero and truncated to 16 bits.
std::uint16_t FontPixelSize(const FontSize_t& font);
std::uint16_t FontPixelSize(const FontSize_t& font, std::int32_t windowHeight);
