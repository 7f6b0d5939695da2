// Where the Direct3D 11 layer draws, and reading back what it drew.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dxgi.h"

namespace platform::d3d11 {

enum class Backend {
  Automatic,  // the window's when the swap chain has an output window (recording for a window of the headless
              // windowing layer), offscreen otherwise
  Window,     // OpenGL in the SDL window of the swap chain's HWND
  Offscreen,  // OpenGL without a window (EGL, Mesa's surfaceless platform), for rendering tests
  Recording,  // no GPU: calls are checked and recorded (platform/d3d11_testing.h), nothing is drawn
};

// Chooses the back end of the devices created from now on (process-wide; Automatic at start).
void UseBackend(Backend backend);
Backend SelectedBackend();

// Buffer 0 of the swap chain as RGBA bytes, rows top to bottom, as last drawn. Runs on the calling thread, which
// becomes the drawing thread. False for the recording back end or when OpenGL fails.
bool ReadBackBuffer(IDXGISwapChain* swapChain, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);

// What Present did with the frames of a swap chain's device since the device was made.
struct PresentStatistics {
  std::uint64_t presented = 0;   // frames shown
  std::uint64_t rasterised = 0;  // of them, frames drawn because they differed from the frame on screen
  std::uint64_t repainted = 0;   // unchanged frames shown again because the window asked to be painted
};

// False for the recording back end. With VORNAK_D3D11_STATISTICS set to a file name (read only in builds with
// tests), the OpenGL back ends also keep that file holding the three numbers of the last device that presented, for
// measuring a running program.
bool GetPresentStatistics(IDXGISwapChain* swapChain, PresentStatistics& statistics);

}  // namespace platform::d3d11
