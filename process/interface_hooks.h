// The interface's entry points that the application shell calls (the frame, the layout and draw passes, the input
// handlers). The interface installs them when it starts, before the frame thread runs; an entry left empty does
// nothing, so that until then a frame only clears the window and presents.
#pragma once

#include <cstdint>

#include "platform/directxmath.h"
#include "platform/types.h"

namespace Graphics {
class Device_t;
class DeviceContext_t;
}  // namespace Graphics

struct InterfaceHooks_t {
  // Interface::Frame, called with InterfaceMutex held.
  void (*frame)() = nullptr;
  // Interface::UpdateLayout.
  void (*updateLayout)() = nullptr;
  // Interface::Render; false fails the frame (nothing is presented).
  bool (*render)(Graphics::DeviceContext_t* context) = nullptr;

  // Mouse, at window positions; (-100000, -100000) is no position.
  void (*onMouseMove)(int x, int y) = nullptr;
  bool (*onLeftButtonDown)(int x, int y) = nullptr;
  void (*onLeftButtonUp)(int x, int y) = nullptr;
  bool (*onLeftDoubleClick)(int x, int y) = nullptr;
  bool (*onRightButtonDown)(int x, int y) = nullptr;
  // The right-button release: MousePosition, a move first when the position changed, then RightButtonUp on every
  // root object in a dispatch frame. Called with InterfaceMutex, FocusMutex and RootObjectsMutex held.
  void (*onRightButtonUp)(int x, int y) = nullptr;
  void (*onMouseWheel)(int x, int y, int delta) = nullptr;

  // Keyboard.
  void (*onKeyDown)(std::uint32_t virtualKey) = nullptr;
  // A typed character (a UTF-16 unit) for the focused text area, when there is one and it is enabled.
  void (*onChar)(std::uint32_t character) = nullptr;
  // Interface::HandleTextAreaCommand (key, action, extra, mode); takes the interface locks itself.
  void (*handleTextAreaCommand)(int key, int action, const void* extra, int mode) = nullptr;
  // The window lost the foreground: every root object hears that the mouse left and LastMousePosition becomes no
  // position, in a dispatch frame. Called with InterfaceMutex, FocusMutex and RootObjectsMutex held.
  void (*onMouseLeftWindow)() = nullptr;

  // The screens' start-up and shutdown, installed before StartUp runs. Left empty, there are no screens to build or
  // release: the start-up's interface step then has nothing more to do, and no failure to report.
  // Interface::Initialize (device, context, window, width, height, projection): builds every screen; false fails
  // the start-up with the box "Could not initialize the GUI.".
  bool (*initialize)(Graphics::Device_t* device, Graphics::DeviceContext_t* context, HWND window, int width,
                     int height, const DirectX::XMMATRIX& projection) = nullptr;
  // Interface::Stop: the interface's other threads (downloads, news, web answers) stop touching the screens and the
  // graphics device; called at shutdown before the device is released.
  void (*stop)() = nullptr;
  // Interface::Shutdown: releases the screens; called after the graphics device is gone.
  void (*shutdown)() = nullptr;
};

// Written before the frame thread starts, read-only afterwards.
extern InterfaceHooks_t InterfaceHooks;
