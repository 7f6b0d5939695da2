// The windowing layer's test seam: the headless back end (no display), its scripted devices and message boxes.
//
// The headless back end is chosen by UseHeadless() before the layer's first call, or by the environment variable
// VORNAK_WINDOW_BACKEND=headless. It behaves like the SDL one as far as the message queue goes: injected device
// events become the same messages (raw keyboard records, key messages, WM_CHAR, mouse messages with double clicks
// and WM_MOUSELEAVE) when the queue runs dry, windows move, show and take the focus at once, and message boxes are
// answered by a script instead of a person. The thread that creates a window is its main thread.
//
// For end-to-end tests of a started program (any back end): when the environment variable
// VORNAK_TEST_MESSAGE_BOX_LOG names a file, MessageBoxW shows nothing; it appends one line per box to that file
// (type in decimal, a tab, the caption, a tab, the text, all UTF-8) and answers VORNAK_TEST_MESSAGE_BOX_ANSWER when
// that holds a number, else the box's cancelling button (Cancel, else No, else OK).
//
// Only builds with tests (VORNAK_TEST_SEAMS) hold the headless back end and read these environment variables.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace platform::window {

#ifdef VORNAK_TEST_SEAMS
// Before the layer's first call: use the headless back end.
void UseHeadless();
#endif
bool IsHeadless();

}  // namespace platform::window

#ifdef VORNAK_TEST_SEAMS
namespace platform::window::testing {

// Headless only. Forgets every window, class, queued message, scripted answer and input state, as in a new process.
void Reset();

// The headless clock (milliseconds), the time of messages and of injected events by default.
DWORD Now();

void SetScreenSize(int width, int height);

// Whether a window manager carries out minimise and restore requests at once (the default). Without one, as on a
// bare X server, a window asked to minimise stays on screen and is not minimised.
void SetWindowManager(bool present);

// Pointer, in screen coordinates. A move into a window makes WM_SETCURSOR and WM_MOUSEMOVE; a move out of it
// WM_MOUSELEAVE when armed.
void MovePointer(int x, int y);
void MovePointer(int x, int y, DWORD timeMs);
// The pointer left every window of the program (the window system's leave notice).
void LeavePointer();
// Button 0 left, 1 right, 2 middle, at the pointer's position.
void PressButton(int button, bool down);
void PressButton(int button, bool down, DWORD timeMs);
void Wheel(int delta);  // WHEEL_DELTA units, positive away from the user

// Keyboard, by USB HID usage (the key's place, not its layout). NumLock decides the keypad's virtual keys.
namespace usage {
constexpr std::uint16_t A = 4, C = 6, V = 25, Digit1 = 30, Enter = 40, Escape = 41, Backspace = 42, Tab = 43,
                        Space = 44, Insert = 73, Home = 74, PageUp = 75, Delete = 76, End = 77, PageDown = 78,
                        Right = 79, Left = 80, Down = 81, Up = 82, KeypadEnter = 88, Keypad1 = 89, Keypad5 = 93,
                        Keypad7 = 95, Keypad0 = 98, KeypadPeriod = 99, LeftControl = 224, LeftShift = 225,
                        LeftAlt = 226, RightControl = 228, RightShift = 229, RightAlt = 230;
}
void Key(std::uint16_t usage, bool down, bool repeat = false);
void SetNumLock(bool on);
void Type(const std::u32string& text);  // text input after a key (WM_CHAR per UTF-16 unit)

// The window system gives or takes the focus (the window then is, or is no longer, the foreground window).
void FocusWindow(HWND window, bool gained);
// The user closes the window through the window system (WM_CLOSE).
void RequestClose(HWND window);

// Clipboard of the headless "system".
void SetClipboardText(const std::u16string& text);
void ClearClipboard();
std::optional<std::u16string> ClipboardText();

// Message boxes.
struct ShownMessageBox {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
};
// The answer to boxes whose text is exactly this one (the last script for a text wins).
void ScriptMessageBox(const std::u16string& text, int answer);
// Called for boxes without a scripted answer (on the thread that shows the box); without one, such a box is
// answered by its cancelling button.
void SetMessageBoxHandler(std::function<int(const ShownMessageBox&)> handler);
std::vector<ShownMessageBox> ShownMessageBoxes();

// The cursor that the program shows (null when it set none) and whether it is visible.
HCURSOR DisplayedCursor();
bool CursorVisible();

}  // namespace platform::window::testing
#endif
