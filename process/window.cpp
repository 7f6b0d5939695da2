/*
 * Creates the launcher's borderless main window and lets other threads use it through locked
 * shared state. CreateMainWindow records the creating thread, on which WindowProc,
 * ServeMessageBoxRequest and CancelMessageBoxRequest run. Other threads change CursorKind through
 * SetCursorKind, which WM_SETCURSOR reads, or queue one message box at a time in
 * MessageBoxRequest. A request goes Free, Requested, Showing, Answered, then Free again when its
 * asker takes the answer; a Requested one that is never served can also be withdrawn straight back
 * to Free.
 */
#include "process/window.h"

#include "foundation/locks.h"
#include "platform/kernel.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/input.h"

DWORD MainThreadId = 0;
HINSTANCE ModuleInstance = nullptr;
std::atomic<std::uint32_t> CursorKind{0};
std::map<std::uint32_t, HCURSOR> CursorCache;
WindowDrag_t WindowDrag;
MessageBoxRequest_t MessageBoxRequest;

namespace {

// Kept by CreateMainWindow so that ApplyWindowDrag moves the window without resizing it.
int MainWindowWidth = 1000;
int MainWindowHeight = 500;

// The cursor of a kind, loaded once; a kind that cannot be loaded shows the arrow. CursorMutex held.
HCURSOR CursorOfKind(std::uint32_t kind) {
  auto it = CursorCache.find(kind);
  if (it != CursorCache.end()) return it->second;
  HCURSOR cursor = kind == 0   ? LoadCursorW(nullptr, IDC_ARROW)
                   : kind == 1 ? LoadCursorW(nullptr, IDC_HAND)
                               : LoadCursorW(ModuleInstance, MAKEINTRESOURCEW(kind));
  // A kind that fails falls back to the arrow, which is then cached under that kind so the load is
  // not retried; if the arrow fails too, nothing is cached.
  if (cursor == nullptr && kind != 0) cursor = CursorOfKind(0);
  if (cursor != nullptr) CursorCache[kind] = cursor;
  return cursor;
}

}  // namespace

bool CreateMainWindow(int width, int height) {
  ModuleInstance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = ModuleInstance;
  windowClass.hIcon = LoadIconW(ModuleInstance, MAKEINTRESOURCEW(102));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = MainWindowClassName;
  RegisterClassExW(&windowClass);

  MainWindowWidth = width;
  MainWindowHeight = height;
  // A 1000 x 500 window on a 1920 x 1080 screen starts at (460, 290).
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  MainWindow = CreateWindowExW(WS_EX_APPWINDOW, MainWindowClassName, u"Vornak Launcher",
                               WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr,
                               ModuleInstance, nullptr);
  if (MainWindow == nullptr) return false;
  // Set only after a window exists; until then ShowMessageBox shows boxes on the calling thread.
  MainThreadId = GetCurrentThreadId();
  ShowWindow(MainWindow, SW_SHOW);
  SetActiveWindow(MainWindow);
  SetForegroundWindow(MainWindow);
  SetFocus(MainWindow);
  return true;
}

void ReleaseMainWindowClass() {
  ShowCursor(TRUE);
  UnregisterClassW(MainWindowClassName, ModuleInstance);
  ModuleInstance = nullptr;
}

LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETCURSOR: {
      HCURSOR cursor;
      {
        LOCK lock(&CursorMutex);
        cursor = CursorOfKind(CursorKind.load());
      }
      if (cursor != nullptr) SetCursor(cursor);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void SetCursorKind(std::uint32_t kind) {
  {
    LOCK lock(&CursorMutex);
    CursorKind.exchange(kind);
  }
  // Posted, not sent, so the caller never waits for the main thread.
  PostMessageW(MainWindow, AppMessage::CursorRefresh, 0, 0);
}

void ApplyWindowDrag(POINT cursor) {
  LOCK lock(&WindowMoveMutex);
  // (-100000, -100000) marks no drag. Example: anchor (500, 300), origin (100, 50) and cursor
  // (520, 310) put the window at (120, 60).
  if (WindowDrag.anchorX == -100000 && WindowDrag.anchorY == -100000) return;
  MoveWindow(MainWindow, WindowDrag.originLeft + cursor.x - WindowDrag.anchorX,
             WindowDrag.originTop + cursor.y - WindowDrag.anchorY, MainWindowWidth, MainWindowHeight, FALSE);
}

int CancelledMessageBoxAnswer(UINT type) {
  // Only the button bits count: MB_YESNO | MB_ICONQUESTION gives IDNO.
  switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

int ShowMessageBox(const std::u16string& text, const std::u16string& caption, UINT type) {
  if (MainWindow == nullptr || MainThreadId == 0 || GetCurrentThreadId() == MainThreadId) {
    // No message loop to ask, or this is it: waiting would wait for ever.
    const int answer = MessageBoxW(MainWindow, text.c_str(), caption.c_str(), type);
    return answer != 0 ? answer : CancelledMessageBoxAnswer(type);
  }
  // One request at a time.
  for (;;) {
    // Polls every 50 ms while another thread's box is pending.
    if (QuitState.load() != 0) return CancelledMessageBoxAnswer(type);
    {
      LOCK lock(&MessageBoxMutex);
      if (MessageBoxRequest.state == MessageBoxState::Free) {
        MessageBoxRequest.text = text;
        MessageBoxRequest.caption = caption;
        MessageBoxRequest.type = type;
        MessageBoxRequest.result = 0;
        MessageBoxRequest.state = MessageBoxState::Requested;
        break;
      }
    }
    Sleep(50);
  }
  // A failed post, for instance with no window, is remembered so that the wait below can withdraw
  // the request.
  const bool posted = PostMessageW(MainWindow, AppMessage::MessageBoxRequest, 0, 0) != FALSE;
  for (;;) {
    {
      LOCK lock(&MessageBoxMutex);
      // A Showing box is never withdrawn: its asker waits for the user to close it, even once
      // quitting has begun.
      if (MessageBoxRequest.state == MessageBoxState::Answered) {
        MessageBoxRequest.state = MessageBoxState::Free;
        return MessageBoxRequest.result;
      }
      // Not yet taken by the main thread, and it never will be: the window is gone or quitting has begun (the
      // message loop shows nothing then). Withdraw it.
      if (MessageBoxRequest.state == MessageBoxState::Requested && (!posted || QuitState.load() != 0)) {
        MessageBoxRequest.state = MessageBoxState::Free;
        return CancelledMessageBoxAnswer(type);
      }
    }
    Sleep(50);
  }
}

void ServeMessageBoxRequest() {
  std::u16string text;
  std::u16string caption;
  UINT type;
  {
    LOCK lock(&MessageBoxMutex);
    // A withdrawn, answered or already showing request is left alone, so an extra message never
    // shows a box twice.
    if (MessageBoxRequest.state != MessageBoxState::Requested) return;
    text = MessageBoxRequest.text;
    caption = MessageBoxRequest.caption;
    type = MessageBoxRequest.type;
    // Marked Showing and copied before unlocking, because MessageBoxW blocks until the user
    // answers and other threads must still be able to take the lock meanwhile.
    MessageBoxRequest.state = MessageBoxState::Showing;
  }
  int answer = MessageBoxW(MainWindow, text.c_str(), caption.c_str(), type);
  if (answer == 0) answer = CancelledMessageBoxAnswer(type);
  LOCK lock(&MessageBoxMutex);
  MessageBoxRequest.result = answer;
  MessageBoxRequest.state = MessageBoxState::Answered;
}

void CancelMessageBoxRequest() {
  LOCK lock(&MessageBoxMutex);
  // A Showing box keeps the answer it gets from ServeMessageBoxRequest.
  if (MessageBoxRequest.state != MessageBoxState::Requested) return;
  MessageBoxRequest.result = CancelledMessageBoxAnswer(MessageBoxRequest.type);
  MessageBoxRequest.state = MessageBoxState::Answered;
}
