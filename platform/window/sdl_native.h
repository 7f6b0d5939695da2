// The SDL window behind an HWND, for the other parts of the platform layer (the Direct3D 11 layer makes its OpenGL
// context on it). Platform-internal: nothing outside platform/ includes SDL.
#pragma once

#include "platform/types.h"

struct SDL_Window;

namespace platform::window {

// The SDL window of a window made by CreateWindowExW, or null (null or unknown handle, headless back end).
SDL_Window* SdlWindowOf(HWND window);

}  // namespace platform::window
