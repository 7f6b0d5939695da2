/*
 * Turns each test call either into a DeviceEvent injected into the headless back end or into a
 * direct read or write of that back end's state: clipboard, scripted message boxes, cursor and Num
 * Lock. Every function reaches the back end through H(), which aborts when the headless back end
 * was not chosen. Events are stamped with the headless clock unless the caller passes a time. The
 * back end's plain fields (Num Lock, cursor) are read and written only under its mutex.
 */
#include "platform/window/testing.h"

#include <cstdlib>

#include "platform/window/core.h"
#include "platform/window/headless_backend.h"

namespace platform::window::testing {

namespace {

// Fetches the back end from the core singleton and aborts instead of returning null, so every
// caller may use the reference without checking.
HeadlessBackend& H() {
  HeadlessBackend* h = Core::Instance().Headless();
  if (h == nullptr) {
    // A test that drives the headless devices without having chosen them: nothing sensible can follow.
    std::fputs("platform::window::testing used without the headless back end (call UseHeadless first)\n", stderr);
    std::abort();
  }
  return *h;
}

void Inject(DeviceEvent event) { H().Inject(std::move(event)); }

}  // namespace

void Reset() {
  H();  // starts the headless back end when requested
  // Runs only after H() has confirmed the headless back end, so Reset under another back end
  // aborts rather than clearing that back end's state.
  Core::Instance().ResetForTests();
}

DWORD Now() { return H().NowMs(); }

void SetScreenSize(int width, int height) { H().SetScreen(width, height); }

void SetWindowManager(bool present) { H().SetWindowManager(present); }

// Stamps the move with the current headless time; the overload below lets a test place events at
// chosen times.
void MovePointer(int x, int y) { MovePointer(x, y, Now()); }

void MovePointer(int x, int y, DWORD timeMs) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PointerMove;
  e.time = timeMs;
  e.x = x;
  e.y = y;
  Inject(std::move(e));
}

void LeavePointer() {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PointerLeave;
  e.time = Now();
  Inject(std::move(e));
}

void PressButton(int button, bool down) { PressButton(button, down, Now()); }

void PressButton(int button, bool down, DWORD timeMs) {
  // Where the pointer is when the event is turned into a message: after the moves injected before it.
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Button;
  e.time = timeMs;
  e.button = button;
  e.down = down;
  e.atPointer = true;
  Inject(std::move(e));
}

void Wheel(int delta) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Wheel;
  e.time = Now();
  e.wheel = delta;
  Inject(std::move(e));
}

void Key(std::uint16_t usage, bool down, bool repeat) {
  HeadlessBackend& h = H();
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Key;
  e.time = h.NowMs();
  e.usage = usage;
  e.down = down;
  e.repeat = repeat;
  {
    std::lock_guard<std::mutex> lock(h.Mutex());
    // Num Lock is copied into the event at injection, so a later SetNumLock does not change how
    // this key's keypad virtual key is chosen.
    e.numLock = h.numLock;
  }
  h.Inject(std::move(e));
}

void SetNumLock(bool on) {
  HeadlessBackend& h = H();
  std::lock_guard<std::mutex> lock(h.Mutex());
  h.numLock = on;
}

void Type(const std::u32string& text) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::Text;
  e.time = Now();
  e.text = text;
  Inject(std::move(e));
}

void FocusWindow(HWND window, bool gained) {
  DeviceEvent e;
  e.kind = gained ? DeviceEvent::Kind::FocusGained : DeviceEvent::Kind::FocusLost;
  e.time = Now();
  e.window = window;
  Inject(std::move(e));
}

void RequestClose(HWND window) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::CloseRequest;
  e.time = Now();
  e.window = window;
  Inject(std::move(e));
}

void SetClipboardText(const std::u16string& text) { H().SetClipboard(text); }
// Stores nullopt, so ClipboardText then returns an empty optional, unlike an empty string set
// through SetClipboardText.
void ClearClipboard() { H().SetClipboard(std::nullopt); }
std::optional<std::u16string> ClipboardText() { return H().Clipboard(); }

void ScriptMessageBox(const std::u16string& text, int answer) { H().Script(text, answer); }
void SetMessageBoxHandler(std::function<int(const ShownMessageBox&)> handler) { H().SetHandler(std::move(handler)); }
std::vector<ShownMessageBox> ShownMessageBoxes() { return H().Shown(); }

HCURSOR DisplayedCursor() {
  HeadlessBackend& h = H();
  int id;
  {
    std::lock_guard<std::mutex> lock(h.Mutex());
    id = h.displayedCursor;
  }
  // A cursor id of 0 means the program set none and gives null; any other id is turned back into a
  // handle through LoadCursorW.
  return id != 0 ? LoadCursorW(nullptr, MAKEINTRESOURCEW(id)) : nullptr;
}

bool CursorVisible() {
  HeadlessBackend& h = H();
  std::lock_guard<std::mutex> lock(h.Mutex());
  return h.cursorVisible;
}

}  // namespace platform::window::testing
