/*
 * Runs the main thread's message loop. After normal dispatch of each message, it queues input on
 * InputQueue with a timestamp and a window-relative cursor position, serves the private requests
 * of other threads, and moves the window during a drag. MouseLeaveTracked keeps WM_MOUSELEAVE
 * tracking armed. When GetMessageW stops, the loop sets the quit state, cancels any pending box
 * and waits for the frame thread.
 */
#include "process/message_loop.h"

#include <cstring>

#include "foundation/time.h"
#include "platform/kernel.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/input.h"
#include "process/window.h"

bool MouseLeaveTracked = false;

namespace {

// WM_MOUSEMOVE through WM_MOUSEWHEEL covers the button, double-click and wheel messages. WM_KEYUP
// is not among them; key releases arrive through WM_INPUT.
bool IsQueuedInput(UINT message) {
  return message == WM_KEYDOWN || message == WM_CHAR || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) ||
         message == WM_MOUSELEAVE;
}

}  // namespace

void HandleLoopMessage(const MSG& msg) {
  if (QuitState.load() != 0) {
    // Nothing is queued or shown once quitting has begun; a box asked for now is answered as cancelled, so that
    // its caller (perhaps holding the interface locks) does not wait for ever.
    if (msg.message == AppMessage::MessageBoxRequest) CancelMessageBoxRequest();
    return;
  }
  InputEvent_t event;
  event.message = msg;
  event.time = GetTimestamp();
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  RECT window{0, 0, 0, 0};
  GetWindowRect(MainWindow, &window);
  // GetWindowRect is the outer rectangle, so the position includes the window frame.
  event.x = cursor.x - window.left;
  event.y = cursor.y - window.top;

  if (msg.message == WM_INPUT) {
    RAWINPUT record{};
    UINT size = sizeof(record);
    const UINT got = GetRawInputData(reinterpret_cast<HRAWINPUT>(msg.lParam), RID_INPUT, &record, &size,
                                     sizeof(RAWINPUTHEADER));
    // The size returned is checked against both the header and the full RAWINPUT before copying.
    // Mouse and HID records leave raw null, but the event is still queued.
    if (got != static_cast<UINT>(-1) && got >= sizeof(RAWINPUTHEADER) && got <= sizeof(RAWINPUT) &&
        record.header.dwType == RIM_TYPEKEYBOARD) {
      event.raw = std::make_unique<RAWINPUT>();
      std::memcpy(event.raw.get(), &record, got);
    }
    AppendInputEvent(std::move(event));
  } else if (IsQueuedInput(msg.message)) {
    // TrackMouseEvent arms for a single WM_MOUSELEAVE, so the next input after a leave arms it
    // again.
    if (!MouseLeaveTracked) {
      TRACKMOUSEEVENT track{};
      track.cbSize = sizeof(track);
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = MainWindow;
      track.dwHoverTime = 0;
      TrackMouseEvent(&track);
      MouseLeaveTracked = true;
    }
    if (msg.message == WM_MOUSELEAVE) MouseLeaveTracked = false;
    AppendInputEvent(std::move(event));
  } else if (msg.message == AppMessage::CursorRefresh) {
    // Moving the cursor makes the window system ask for the cursor again (WM_SETCURSOR).
    SetCursorPos(cursor.x + 1, cursor.y);
    SetCursorPos(cursor.x, cursor.y);
  } else if (msg.message == AppMessage::MessageBoxRequest) {
    ServeMessageBoxRequest();
  }

  // WindowMove is posted after every frame, so a drag follows the cursor even without mouse
  // messages.
  if (msg.message == WM_MOUSEMOVE || msg.message == AppMessage::WindowMove) ApplyWindowDrag(cursor);
}

void MessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    HandleLoopMessage(msg);
  }
  RequestQuit();
  // The box is answered before the wait, so a frame thread waiting on it can finish.
  CancelMessageBoxRequest();
  if (FrameThreadHandle != nullptr) {
    WaitForSingleObject(FrameThreadHandle, INFINITE);
    CloseHandle(FrameThreadHandle);
    FrameThreadHandle = nullptr;
  }
}
