// The one table through which the libraries call what the launcher provides: the interface's entry points that
// the frame thread and start-up call (the frame, the layout and draw passes, the input handlers, the screens'
// start-up and shutdown) and the reports of received login-server packets. The launcher fills it at start; an
// entry left empty does nothing, so that until then a frame only clears the window and presents and a packet's
// report goes nowhere.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/directxmath.h"
#include "platform/types.h"

namespace Graphics {
class Device_t;
class DeviceContext_t;
}  // namespace Graphics

enum class ELoginError : int { EmailNotConfirmed = 0, WrongLogin = 1, OtherLoginError = 2 };

// An entry that may be replaced while another thread calls it: read and written whole, a handler already running
// finishes with the one it read. Copies take the value.
template <typename Function>
class AtomicHook_t {
 public:
  AtomicHook_t() = default;
  AtomicHook_t(Function* function) : function_(function) {}
  AtomicHook_t(const AtomicHook_t& other) : function_(other.function_.load()) {}
  AtomicHook_t& operator=(const AtomicHook_t& other) {
    function_.store(other.function_.load());
    return *this;
  }
  AtomicHook_t& operator=(Function* function) {
    function_.store(function);
    return *this;
  }
  Function* load() const { return function_.load(); }

 private:
  std::atomic<Function*> function_{nullptr};
};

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

  // What received login-server packets report. These run on the connection's receiver thread, take the interface
  // locks themselves, and may be installed while that thread runs.
  // NetworkPacketTokenSessionID: a session was established.
  AtomicHook_t<void(const std::uint8_t (&sessionId)[64], const std::uint8_t (&token)[64], bool steamLinked,
                    bool keepLoginFile, std::uint64_t accountValue)>
      onTokenSessionID;
  // Error codes 10, 11 and 18.
  AtomicHook_t<void(ELoginError error)> onLoginError;
  // Error codes 27 (false) and 28 (true).
  AtomicHook_t<void(bool wrongCode)> showLogin2FA;
  // Error code 14.
  AtomicHook_t<void()> onSessionEnded;
  // Each item of NetworkPacketGameIDs, in order.
  AtomicHook_t<void(unsigned productId)> addOwnedGame;
  // true after the last item of NetworkPacketGameIDs and on error code 13.
  AtomicHook_t<void(bool ok)> onOwnedGamesLoaded;
};

// Written before the frame thread starts, read-only afterwards, but for the login-server reports.
extern InterfaceHooks_t InterfaceHooks;
