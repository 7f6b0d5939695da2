// Reading back the swap chain's buffer and comparing it with what a test expects.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

#include "graphics/dx11.h"
#include "platform/d3d11_backend.h"

namespace graphics_test {

using Pixel = std::array<int, 4>;

struct Image {
  UINT width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  Pixel At(UINT x, UINT y) const {
    // Pixels are stored row by row, four bytes each, with no row padding. With width 4, pixel
    // (1,2) starts at byte (2*4+1)*4 = 36.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

inline Image ReadBack(Graphics::SwapChain_t* swapChain) {
  Image image;
  // EXPECT records a failed read but still returns the image, so the test goes on.
  EXPECT_TRUE(platform::d3d11::ReadBackBuffer(static_cast<Dx11SwapChain_t*>(swapChain)->object, image.rgba,
                                              image.width, image.height));
  return image;
}

// Every pixel within `tolerance` of expected(x, y) in each channel; reports the count and the first misfit.
inline ::testing::AssertionResult Matches(const Image& image, const std::function<Pixel(UINT, UINT)>& expected,
                                          int tolerance = 0) {
  std::size_t misfits = 0;
  std::ostringstream first;
  for (UINT y = 0; y < image.height; ++y) {
    for (UINT x = 0; x < image.width; ++x) {
      const Pixel got = image.At(x, y), want = expected(x, y);
      bool same = true;
      // All four channels count, including alpha; one channel off by more than tolerance makes the
      // pixel a misfit.
      for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - want[c]) <= tolerance;
      if (same) continue;
      // The post-increment counts every misfit, but only the first one is described.
      if (misfits++ == 0) {
        first << "(" << x << "," << y << ") is " << got[0] << "," << got[1] << "," << got[2] << "," << got[3]
              << " instead of " << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
      }
    }
  }
  if (misfits == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << misfits << " pixels differ; first " << first.str();
}

// A half-open rectangle: left and top are inside, right and bottom are not. With left 10 and right
// 20, x runs from 10 to 19.
inline bool Inside(UINT x, UINT y, int left, int top, int right, int bottom) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  return ix >= left && ix < right && iy >= top && iy < bottom;
}

}  // namespace graphics_test
