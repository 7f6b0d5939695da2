// The launcher's window: its creation, window procedure, cursor, title-bar drag, and the message boxes and cursor
// changes that other threads ask the main thread for.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "platform/window.h"

// The window class and title.
inline constexpr const char16_t* MainWindowClassName = u"Vornak Launcher";

// The thread that created MainWindow and runs the message loop; 0 before.
extern DWORD MainThreadId;
// The module handle the class was registered with; cleared when the class is unregistered.
extern HINSTANCE ModuleInstance;

// Registers the class and creates MainWindow: borderless, width x height, centred on the primary screen, shown
// and brought to the foreground. False when no window could be made.
bool CreateMainWindow(int width, int height);
// Shutdown's part: shows the cursor again and unregisters the class.
void ReleaseMainWindowClass();

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The cursor: 0 arrow, 1 hand, any other value the id of a cursor resource of the program.
extern std::atomic<std::uint32_t> CursorKind;
extern std::map<std::uint32_t, HCURSOR> CursorCache;  // guarded by CursorMutex
// Any thread: asks the main thread to show this cursor.
void SetCursorKind(std::uint32_t kind);

// A title-bar drag, guarded by WindowMoveMutex: the screen cursor position when the drag started ((-100000,
// -100000) while no drag is under way) and the window's position then.
struct WindowDrag_t {
  std::int32_t anchorX = -100000;
  std::int32_t anchorY = -100000;
  std::int32_t originLeft = 0;
  std::int32_t originTop = 0;
};
extern WindowDrag_t WindowDrag;
// Main thread: moves the window by the cursor's movement since the drag started, when a drag is under way.
void ApplyWindowDrag(POINT cursor);

// A message box asked for by another thread, guarded by MessageBoxMutex.
namespace MessageBoxState {
constexpr int Free = 0;
constexpr int Requested = 1;
constexpr int Answered = 2;
constexpr int Showing = 3;  // the main thread shows it; the lock is not held meanwhile
}  // namespace MessageBoxState
struct MessageBoxRequest_t {
  int state = MessageBoxState::Free;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  int result = 0;
};
extern MessageBoxRequest_t MessageBoxRequest;

// Shows a box on the main thread for the calling thread and returns the pressed button (IDOK, IDYES, IDNO...).
// One box at a time; further callers wait their turn. Once quitting has begun, or when the box cannot be shown,
// the answer is the box's cancelling button (IDNO for Yes/No boxes), never one that goes on. Called on the main
// thread, it shows the box directly.
int ShowMessageBox(const std::u16string& text, const std::u16string& caption, UINT type);
// The answer of a cancelled box of this type: Cancel, else No, else Abort, else OK.
int CancelledMessageBoxAnswer(UINT type);
// Main thread: shows the requested box and stores the answer.
void ServeMessageBoxRequest();
// Main thread, once quitting has begun: a requested box is answered as cancelled.
void CancelMessageBoxRequest();
