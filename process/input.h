// The input queue between the message loop (main thread) and the frame thread, and the private window messages.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/window.h"

// One queued input message.
struct InputEvent_t {
  MSG message{};            // as taken from the window's queue
  std::int64_t time = 0;    // GetTimestamp when it was taken, in 100 ns units
  std::int32_t x = 0;       // cursor position then, relative to the window's top-left corner
  std::int32_t y = 0;
  std::unique_ptr<RAWINPUT> raw;  // WM_INPUT with keyboard data: a copy of the record; null otherwise
};

// Guarded by InputQueueMutex (foundation/locks.h), which is held only while events go in or out.
extern std::deque<InputEvent_t> InputQueue;

// Appends under InputQueueMutex (the message loop).
void AppendInputEvent(InputEvent_t event);
// Moves every queued event out under InputQueueMutex, oldest first (the frame thread); the queue is empty after.
std::deque<InputEvent_t> TakeInputEvents();

// Private messages posted to MainWindow with wParam and lParam 0.
namespace AppMessage {
constexpr UINT WindowMove = 0x8002;         // after every frame: apply WindowDrag
constexpr UINT CursorRefresh = 0x8003;      // SetCursorKind: make Windows send WM_SETCURSOR
constexpr UINT MessageBoxRequest = 0x8004;  // ShowMessageBox: show the requested box
}  // namespace AppMessage

// The position that stands for no pointer position.
constexpr int NoPositionCoordinate = -100000;
