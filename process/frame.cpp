/*
 * Runs the launcher's frame thread. Each iteration holds FrameThreadMutex, takes the queued input
 * and passes it to the InterfaceHooks callbacks under InterfaceMutex, then runs one paced frame.
 * After releasing the locks it posts AppMessage::WindowMove to the main window. QuitState is
 * shared with the rest of the process: the loop runs while it is 0 and then posts WM_CLOSE.
 * StartFrameTimer must succeed before frames can run; until then RunFrame returns false and, with
 * the window in front, requests quit.
 */
#include "process/frame.h"

#include "foundation/locks.h"
#include "platform/https.h"
#include "platform/window.h"
#include "process/globals.h"
#include "process/interface_hooks.h"
#include "process/keyboard.h"

std::atomic<std::uint8_t> QuitState{0};
// The HTTPS requests of the platform layer (the workers', the URL downloads') end once the launcher quits.
[[maybe_unused]] static const bool quitHandedToHttps =
    (platform::https::SetQuitCheck([] { return QuitState.load() != 0; }), true);
HANDLE FrameThreadHandle = nullptr;
FrameTimer_t* FrameTimer = nullptr;

void RequestQuit() {
  std::uint8_t running = 0;
  // Only a 0 becomes 1, so a pending quit of 2 is kept.
  QuitState.compare_exchange_strong(running, 1);
}

bool StartFrameTimer() {
  if (FrameTimer == nullptr) FrameTimer = new FrameTimer_t();
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  FrameTimer->frequency = frequency.QuadPart;
  // Returns before ticksPerMs is set, so a newly made timer keeps RunFrame refusing.
  if (frequency.QuadPart == 0) return false;
  FrameTimer->ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  FrameTimer->lastCounter = now.QuadPart;
  FrameTimer->lastFrameMs = 0;
  return true;
}

void FreeFrameTimer() {
  delete FrameTimer;
  FrameTimer = nullptr;
}

DWORD FramePacingSleepMs(double lastFrameMs) {
  // A NaN also fails the comparison and gives no sleep.
  if (!(lastFrameMs < 33.0)) return 0;  // 33 ms or more (or no number at all)
  if (lastFrameMs <= 0.0) return 33;
  // For example, a 20.7 ms frame truncates to 20 and sleeps 13 ms.
  return 33 - static_cast<DWORD>(lastFrameMs);  // truncated: 0 to 32
}

bool RunFrame() {
  // The interface re-evaluates hover at the last known position.
  if (InterfaceHooks.onMouseMove != nullptr) InterfaceHooks.onMouseMove(NoPositionCoordinate, NoPositionCoordinate);
  FrameTimer_t* timer = FrameTimer;
  // Without a started timer no frame is drawn.
  if (timer == nullptr || timer->ticksPerMs <= 0) return false;
  const DWORD sleep = FramePacingSleepMs(timer->lastFrameMs);
  if (sleep != 0) Sleep(sleep);
  if (InterfaceHooks.updateLayout != nullptr) InterfaceHooks.updateLayout();
  if (!RenderFrame()) return false;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // The interval includes the pacing sleep. For example, with a frequency of 10,000,000 ticks per
  // second, ticksPerMs is 10,000, and 250,000 ticks give 25 ms.
  timer->lastFrameMs = static_cast<double>(now.QuadPart - timer->lastCounter) / timer->ticksPerMs;
  timer->lastCounter = now.QuadPart;
  return true;
}

void DispatchMouseEvent(const InputEvent_t& event) {
  const int x = event.x;
  const int y = event.y;
  const InterfaceHooks_t& h = InterfaceHooks;
  switch (event.message.message) {
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      if (h.onMouseMove != nullptr) h.onMouseMove(x, y);
      break;
    case WM_LBUTTONDOWN:
      if (h.onLeftButtonDown != nullptr) h.onLeftButtonDown(x, y);
      break;
    case WM_LBUTTONUP:
      if (h.onLeftButtonUp != nullptr) h.onLeftButtonUp(x, y);
      break;
    case WM_LBUTTONDBLCLK:
      if (h.onLeftDoubleClick != nullptr) h.onLeftDoubleClick(x, y);
      break;
    case WM_RBUTTONDOWN:
    // A right double-click is handled as another press.
    case WM_RBUTTONDBLCLK:
      if (h.onRightButtonDown != nullptr) h.onRightButtonDown(x, y);
      break;
    case WM_RBUTTONUP: {
      // The handler runs holding the interface, focus and root-object locks, taken in that order.
      LOCK interfaceLock(&InterfaceMutex);
      LOCK focusLock(&FocusMutex);
      LOCK rootsLock(&RootObjectsMutex);
      if (h.onRightButtonUp != nullptr) h.onRightButtonUp(x, y);
      break;
    }
    case WM_MOUSEWHEEL:
      if (h.onMouseWheel != nullptr) h.onMouseWheel(x, y, GET_WHEEL_DELTA_WPARAM(event.message.wParam));
      break;
    default:  // middle button
      break;
  }
}

void DispatchInputEvent(InputEvent_t& event) {
  const UINT message = event.message.message;
  if (message == WM_INPUT) {
    // An event without a keyboard copy (other raw input) is dropped.
    if (event.raw != nullptr && event.raw->header.dwType == RIM_TYPEKEYBOARD)
      DecodeRawKeyboard(event.raw->data.keyboard, event);
    // The raw input buffer is released whether or not it was decoded.
    event.raw.reset();
  } else if (message == WM_KEYDOWN) {
    if (InterfaceHooks.onKeyDown != nullptr) InterfaceHooks.onKeyDown(static_cast<std::uint32_t>(event.message.wParam));
  } else if (message == WM_CHAR) {
    // Only the low 16 bits are passed: one UTF-16 code unit.
    if (InterfaceHooks.onChar != nullptr) InterfaceHooks.onChar(static_cast<std::uint32_t>(event.message.wParam & 0xFFFF));
  } else if ((message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_MOUSELEAVE) {
    DispatchMouseEvent(event);
  }
}

void FrameThreadIteration() {
  {
    LOCK frameLock(&FrameThreadMutex);
    {
      LOCK interfaceLock(&InterfaceMutex);
      // The queue lock is held only while the events are moved out: a handler may wait in ShowMessageBox for the
      // main thread, which must still be able to queue input.
      std::deque<InputEvent_t> events = TakeInputEvents();
      for (InputEvent_t& event : events) DispatchInputEvent(event);
    }
    // Only a failed frame in the foreground ends the launcher.
    if (GetForegroundWindow() == MainWindow) {
      if (!RunFrame()) RequestQuit();
    } else {
      RunFrame();  // the result does not matter in the background
      // In the background, keys are released so none stays held, and the loop slows to about ten
      // iterations a second.
      ReleaseAllKeys(true);
      Sleep(100);
    }
  }
  // Posted after FrameThreadMutex is released.
  PostMessageW(MainWindow, AppMessage::WindowMove, 0, 0);
}

DWORD FrameThread(void*) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  while (QuitState.load() == 0) FrameThreadIteration();
  // Tells the main thread's message loop that the frame thread has ended.
  PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  return 0;
}
