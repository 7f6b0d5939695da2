// The Win32 windowing calls over the core.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "platform/window.h"
#include "platform/window/core.h"
#include "platform/window/keymap.h"
#include "platform/window/sdl_native.h"
#include "platform/window/testing.h"

using platform::window::Backend;
using platform::window::Core;
using platform::window::DeviceEvent;
using platform::window::FromWide;

namespace {

// Every call in this file goes through the one Core instance and its mutex.
Core& C() { return Core::Instance(); }

// Only the address matters: GetModuleHandleW(NULL) returns it as the program's HINSTANCE.
char gModule;  // the program's module handle points here

// Lets a call end with return Fail(code), giving FALSE with the last error set.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The answer of a box closed without a button, or cancelled: never one that goes on with what it asked about.
int CancelAnswer(UINT type) {
  // Icon and default-button bits are masked off first. For example, MB_YESNO | MB_ICONQUESTION
  // (0x24) gives type 4 and the answer IDNO. MB_OKCANCEL, MB_YESNOCANCEL and MB_RETRYCANCEL fall
  // to IDCANCEL.
  switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
  }
}

// VORNAK_TEST_MESSAGE_BOX_LOG: record the box instead of showing it (see platform/window/testing.h). It answers
// security questions, so only builds with tests compile it.
bool LogMessageBox(const std::u16string& text, const std::u16string& caption, UINT type, int* answer) {
#ifndef VORNAK_TEST_SEAMS
  return false;
#else
  const char* path = std::getenv("VORNAK_TEST_MESSAGE_BOX_LOG");
  // An unset or empty variable means the box is shown as usual.
  if (path == nullptr || *path == 0) return false;
  // If the log cannot be opened, the box is still answered from the script and not shown.
  if (FILE* f = std::fopen(path, "ab")) {
    std::string line = std::to_string(type) + "\t" + platform::window::ToUtf8(caption) + "\t" +
                       platform::window::ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  const char* scripted = std::getenv("VORNAK_TEST_MESSAGE_BOX_ANSWER");
  *answer = scripted != nullptr && *scripted != 0 ? std::atoi(scripted) : CancelAnswer(type);
  return true;
#endif
}

// The object is initialised with the same number as id, and SetCursor hands that number to the
// back end as the cursor's system id. The HCURSOR is the object's address.
struct SystemCursor {
  int id;
  CursorObject object;
};
SystemCursor gCursors[] = {
    {32512, {32512}}, {32513, {32513}}, {32514, {32514}}, {32515, {32515}}, {32644, {32644}},
    {32645, {32645}}, {32646, {32646}}, {32648, {32648}}, {32649, {32649}},
};
// Only the address is used, as the HICON for IDI_APPLICATION.
char gApplicationIcon;

// Runs on the main thread. visible is recorded before the back end is called, so IsWindowVisible
// reflects the command at once.
void ApplyShowNow(HWND window, int command) {
  Core& c = C();
  WindowObject* w;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    w = c.Find(window);
    if (w == nullptr || w->destroying) return;
    w->visible = command != SW_HIDE;
  }
  Backend* b = c.CurrentBackend();
  if (b == nullptr) return;
  // Minimised only when the window system says so: a window that stays on screen must keep taking input.
  const bool minimized = b->ApplyShow(w, command);
  std::lock_guard<std::mutex> lock(c.mutex);
  // The lock is not held while the back end runs, so the window is looked up again before the
  // result is stored.
  if (c.Find(window) != w) return;
  w->minimized = minimized;
  // A hidden or minimised window gives up both focus and foreground.
  if (!w->visible || w->minimized) {
    if (c.focus == w) c.focus = nullptr;
    if (c.foreground == w) c.foreground = nullptr;
  }
}

// The rect is stored before the back end moves the window, so GetWindowRect already reports the
// requested geometry. MoveWindow has clamped width and height to 0 or more.
void ApplyMoveNow(HWND window, int x, int y, int width, int height) {
  Core& c = C();
  WindowObject* w;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    w = c.Find(window);
    if (w == nullptr) return;
    w->rect = RECT{x, y, x + width, y + height};
  }
  if (Backend* b = c.CurrentBackend()) b->ApplyMove(w, x, y, width, height);
}

// Raise (foreground) or focus a window on the main thread; the state follows when the back end grants it at once.
void ApplyForegroundNow(HWND window, bool focusOnly) {
  Core& c = C();
  WindowObject* w;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    w = c.Find(window);
    if (w == nullptr || w->destroying) return;
  }
  Backend* b = c.CurrentBackend();
  if (b == nullptr) return;
  // Focus, foreground and active move together, and only when the back end reports success and the
  // window is still known, visible and not minimised.
  if (focusOnly ? b->ApplyFocus(w) : b->ApplyRaise(w)) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.Find(window) == w && w->visible && !w->minimized) c.focus = c.foreground = c.active = w;
  }
}

// Open by the calling thread; any other thread gets ERROR_CLIPBOARD_NOT_OPEN from the calls that
// need it.
bool OwnsClipboard(Core& c) { return c.clipboardOpen && c.clipboardOwner == std::this_thread::get_id(); }

}  // namespace

// Module, class and window.

HINSTANCE GetModuleHandleW(LPCWSTR moduleName) {
  // Only NULL is known; every named module fails.
  if (moduleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HINSTANCE>(&gModule);
}

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // The class name must be a string: an atom passed as a name is refused, because classes are
  // looked up by name.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpfnWndProc == nullptr ||
      windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::u16string name = FromWide(windowClass->lpszClassName);
  if (c.classes.count(name) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // Only the style, procedure, instance and cursor are kept. Icons, background brush, menu and
  // extra byte counts are dropped.
  Core::WindowClass wc;
  wc.style = windowClass->style;
  wc.proc = windowClass->lpfnWndProc;
  wc.instance = windowClass->hInstance;
  wc.cursor = windowClass->hCursor;
  c.classes[name] = wc;
  // Atoms count up from 0xC000 and are never reused. The calls here look classes up by name, not
  // by atom.
  static ATOM next = 0xC000;
  return next++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  // Classes are keyed by name alone; instance is not compared.
  if (className == nullptr || IS_INTRESOURCE(className)) return Fail(ERROR_INVALID_PARAMETER);
  Core& c = C();
  std::u16string name = FromWide(className);
  auto released = std::make_shared<std::vector<std::unique_ptr<WindowObject>>>();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.classes.find(name);
    if (it == c.classes.end()) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // Refused while any live window of the class exists. Destroyed windows, which are kept in
    // retired, do not count.
    for (const auto& w : c.windows)
      if (w->className == name) return Fail(ERROR_CLASS_HAS_WINDOWS);
    c.classes.erase(it);
    // Retired windows of this class are taken out under the lock. The WindowObjects stay alive,
    // held by released, until the main-thread task has called ReleaseNative on each.
    for (auto r = c.retired.begin(); r != c.retired.end();) {
      if ((*r)->className == name) {
        released->push_back(std::move(*r));
        r = c.retired.erase(r);
      } else {
        ++r;
      }
    }
  }
  if (!released->empty()) {
    c.RunOnMainThread([released] {
      if (Backend* b = C().CurrentBackend())
        for (auto& w : *released) b->ReleaseNative(w.get());
    });
  }
  return TRUE;
}

// The returned HWND is the WindowObject's address. The window is listed in c.windows before
// CreateNative, so the back end and the window procedure can already find it.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Core& c = C();
  if (className == nullptr || IS_INTRESOURCE(className)) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Creating the back end happens outside the lock. If the display cannot be opened, the call
  // fails with ERROR_GEN_FAILURE before any class lookup.
  Backend* b = c.EnsureBackend();
  if (b == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  auto window = std::make_unique<WindowObject>();
  WindowObject* w = window.get();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.classes.find(FromWide(className));
    if (it == c.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    w->className = it->first;
    w->classStyle = it->second.style;
    w->proc = it->second.proc;
    w->classCursor = it->second.cursor;
    w->title = FromWide(windowName);
    w->style = style;
    w->exStyle = exStyle;
    // CW_USEDEFAULT in x resets both x and y. CW_USEDEFAULT or a negative size means 640 by 480.
    // For example, x = CW_USEDEFAULT, y = 100, width = -5, height = 300 gives the rect {0, 0, 640,
    // 300}.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT || width < 0) width = 640;
    if (height == CW_USEDEFAULT || height < 0) height = 480;
    w->rect = RECT{x, y, x + width, y + height};
    w->owner = std::this_thread::get_id();
    c.windows.push_back(std::move(window));
    // The creating thread becomes the window's owner and is recorded as the layer's main thread.
    c.havePumpThread = true;
    c.mainThread = w->owner;
  }
  // A failed native window is unlisted again, so no handle to it escapes.
  if (!b->CreateNative(w)) {
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.windows.begin(); it != c.windows.end(); ++it) {
      if (it->get() == w) {
        c.windows.erase(it);
        break;
      }
    }
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  std::u16string name = FromWide(className);
  // The create struct carries the defaulted position and size. lpszName points into w->title, and
  // lpszClass into name, which lives until this call returns.
  CREATESTRUCTW create{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                       w->title.c_str(), name.c_str(), exStyle};
  // The procedure is called directly, without the lock. FALSE from WM_NCCREATE or -1 from
  // WM_CREATE destroys the window through DestroyWindow, so the procedure still sees WM_DESTROY
  // and WM_NCDESTROY.
  if (!w->proc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
      w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(w);
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  // WS_VISIBLE is applied through ShowWindow, after WM_CREATE has returned.
  if ((style & WS_VISIBLE) != 0) ShowWindow(w, SW_SHOW);
  return w;
}

BOOL DestroyWindow(HWND window) {
  Core& c = C();
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    WindowObject* w = c.Find(window);
    // The destroying flag makes a second DestroyWindow, made during WM_DESTROY, fail. It also
    // makes IsWindow false from that point on.
    if (w == nullptr || w->destroying) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (w->owner != std::this_thread::get_id()) return Fail(ERROR_ACCESS_DENIED);
    w->destroying = true;
    proc = w->proc;
  }
  // Both messages are sent without the lock, so the procedure may call back into the layer.
  proc(window, WM_DESTROY, 0, 0);
  proc(window, WM_NCDESTROY, 0, 0);
  WindowObject* w = nullptr;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.windows.begin(); it != c.windows.end(); ++it) {
      if (it->get() == window) {
        w = it->get();
        // The object moves to retired and is not freed, so the HWND stays valid memory for
        // SdlWindowOf and UnregisterClassW.
        c.retired.push_back(std::move(*it));
        c.windows.erase(it);
        break;
      }
    }
    // Every core reference to the window is cleared, so no later message or state query returns a
    // destroyed handle.
    if (c.focus == w) c.focus = nullptr;
    if (c.foreground == w) c.foreground = nullptr;
    if (c.active == w) c.active = nullptr;
    if (c.hover == w) c.hover = nullptr;
    if (c.capture == w) c.capture = nullptr;
    if (c.lastClick.window == w) c.lastClick.valid = false;
    if (c.rawKeyboardTarget == w) c.rawKeyboardTarget = nullptr;
    // A destroyed window's messages go with it.
    for (auto it = c.queue.begin(); it != c.queue.end();) {
      if (it->hwnd == window) {
        // A WM_INPUT's lParam is the key of its record. Dropping the record makes GetRawInputData
        // refuse that handle.
        if (it->message == WM_INPUT) c.rawRecords.erase(static_cast<std::uint64_t>(it->lParam));
        it = c.queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The native window is only hidden: other parts of the layer may still use it (a drawing context) until the
  // class is unregistered.
  if (Backend* b = c.CurrentBackend(); b != nullptr && w != nullptr) b->ApplyShow(w, SW_HIDE);
  return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // TRUE lets CreateWindowExW go on.
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETCURSOR: {
      // Only the client area gets the class cursor. FALSE tells the caller that no cursor was set.
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard<std::mutex> lock(C().mutex);
        if (WindowObject* w = C().Find(window)) cursor = w->classCursor;
      }
      if (cursor == nullptr) return FALSE;
      SetCursor(cursor);
      return TRUE;
    }
    default:
      return 0;
  }
}

// The return value is the visibility recorded before this command. The change itself is made by
// ApplyShowNow on the main thread.
BOOL ShowWindow(HWND window, int command) {
  Core& c = C();
  bool wasVisible;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    WindowObject* w = c.Find(window);
    if (w == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    wasVisible = w->visible;
  }
  // From another thread (the frame thread minimising) this never waits for the main thread.
  c.RunOnMainThread([window, command] { ApplyShowNow(window, command); });
  return wasVisible ? TRUE : FALSE;
}

// Only the core's record changes; no back-end call and no message follow.
HWND SetActiveWindow(HWND window) {
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  WindowObject* w = c.Find(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous = c.active;
  c.active = w;
  return previous;
}

// TRUE means only that the request was queued. Whether it was granted shows later in
// GetForegroundWindow.
BOOL SetForegroundWindow(HWND window) {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.Find(window) == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  c.RunOnMainThread([window] { ApplyForegroundNow(window, false); });
  return TRUE;
}

HWND SetFocus(HWND window) {
  Core& c = C();
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    previous = c.focus;
    // NULL clears focus at once, without a back-end call.
    if (window == nullptr) {
      c.focus = nullptr;
      return previous;
    }
    if (c.Find(window) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  // The previous focus is returned before the new focus is granted. The focus changes only if
  // ApplyFocus succeeds.
  c.RunOnMainThread([window] { ApplyForegroundNow(window, true); });
  return previous;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(C().mutex);
  return C().foreground;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(C().mutex);
  return C().focus;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(C().mutex);
  WindowObject* w = C().Find(window);
  if (w == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  *rect = w->rect;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.Find(window) == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  c.RunOnMainThread([=] { ApplyMoveNow(window, x, y, width, height); });
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::mutex> lock(C().mutex);
  WindowObject* w = C().Find(window);
  // False once DestroyWindow has begun, even while WM_DESTROY is still running.
  return w != nullptr && !w->destroying;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> lock(C().mutex);
  WindowObject* w = C().Find(window);
  return w != nullptr && w->visible;
}

BOOL IsIconic(HWND window) {
  std::lock_guard<std::mutex> lock(C().mutex);
  WindowObject* w = C().Find(window);
  return w != nullptr && w->minimized;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      // Asking for the screen size may create the back end. The result is 0 without a display.
      Backend* b = C().EnsureBackend();
      if (b == nullptr) return 0;
      int width = 0, height = 0;
      b->ScreenSize(&width, &height);
      return index == SM_CXSCREEN ? width : height;
    }
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      // The double-click rectangle is 4 pixels wide and high.
      return 4;
    default:
      return 0;
  }
}

// 500 milliseconds between clicks.
UINT GetDoubleClickTime() { return 500; }

HGDIOBJ GetStockObject(int object) {
  // The two addresses tell the white and black brushes apart; other stock objects are NULL.
  static char brushes[2];
  if (object == WHITE_BRUSH) return reinterpret_cast<HGDIOBJ>(&brushes[0]);
  if (object == BLACK_BRUSH) return reinterpret_cast<HGDIOBJ>(&brushes[1]);
  return nullptr;
}

// The message queue.

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  // Returns -1 through the BOOL. Each pass runs queued main-thread tasks, takes a matching
  // message, else converts one device event and retries, else delivers a pending quit, else sleeps
  // in WaitEvent.
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Core& c = C();
  Backend* b = c.EnsureBackend();
  if (b == nullptr) {
    SetLastError(ERROR_GEN_FAILURE);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // loopEnded is false while a GetMessageW loop runs, and set true when it returns WM_QUIT.
    c.loopEnded = false;
  }
  for (;;) {
    c.RunTasks();
    if (c.Take(msg, window, filterMin, filterMax, true)) {
      // A posted WM_QUIT ends the loop just as PostQuitMessage does.
      if (msg->message != WM_QUIT) return TRUE;
      std::lock_guard<std::mutex> lock(c.mutex);
      c.loopEnded = true;
      return FALSE;
    }
    DeviceEvent event;
    if (b->NextEvent(&event)) {
      c.Convert(event);
      continue;
    }
    {
      // WM_QUIT comes once the queue is otherwise empty.
      std::lock_guard<std::mutex> lock(c.mutex);
      // PostQuitMessage's quit is handed out only when no matching message is queued and no device
      // event is waiting.
      if (c.quitPending) {
        c.quitPending = false;
        c.loopEnded = true;
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(c.quitCode);
        msg->time = b->NowMs();
        msg->pt = c.cursor;
        return FALSE;
      }
    }
    bool tasksWaiting;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      tasksWaiting = !c.tasks.empty();
    }
    // Skips the wait when a task arrived during this pass. PostMessageW and PostQuitMessage call
    // Wake to end a wait.
    if (!tasksWaiting) b->WaitEvent();
  }
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (msg == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Core& c = C();
  Backend* b = c.EnsureBackend();
  if (b == nullptr) return Fail(ERROR_GEN_FAILURE);
  const bool remove = (removeFlags & PM_REMOVE) != 0;
  // Tasks run once per call, and the loop never waits: it ends as soon as the queue and the device
  // events are both empty.
  c.RunTasks();
  for (;;) {
    if (c.Take(msg, window, filterMin, filterMax, remove)) return TRUE;
    DeviceEvent event;
    if (b->NextEvent(&event)) {
      c.Convert(event);
      continue;
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.quitPending) return FALSE;
    // Under PM_NOREMOVE the quit stays pending, so the next call reports it again. Unlike
    // GetMessageW this returns TRUE for WM_QUIT and leaves pt zero.
    if (remove) c.quitPending = false;
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(c.quitCode);
    msg->time = b->NowMs();
    return TRUE;
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  // Key-ups are accepted and queue nothing.
  if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // lPrivate bit 0 marks Control held and bit 1 Alt held.
  const bool control = (msg->lPrivate & 1u) != 0;
  const bool alt = (msg->lPrivate & 2u) != 0;
  if (alt && !control) return TRUE;  // system keys make no WM_CHAR here
  // Printable characters come from the text input of the window system; the control characters that the
  // keyboard layout gives for these keys are made here.
  WPARAM ch = 0;
  // For example, Ctrl+C (wParam 0x43) gives 0x43 - 0x41 + 1 = 3, Ctrl+Backspace gives 0x7F, and
  // Ctrl+Tab gives 0, which queues nothing. With Control and Alt both held, letters give nothing,
  // because the letter rule needs Alt up.
  switch (msg->wParam) {
    case VK_BACK: ch = control ? 0x7F : 0x08; break;
    case VK_TAB: ch = control ? 0 : 0x09; break;
    case VK_RETURN: ch = control ? 0x0A : 0x0D; break;
    case VK_ESCAPE: ch = 0x1B; break;
    default:
      if (control && !alt && msg->wParam >= 'A' && msg->wParam <= 'Z') ch = msg->wParam - 'A' + 1;
      break;
  }
  if (ch != 0) {
    MSG m = *msg;
    m.message = WM_CHAR;
    m.wParam = ch;
    // lPrivate is cleared so the character is not read as a key message with modifier bits.
    m.lPrivate = 0;
    std::lock_guard<std::mutex> lock(C().mutex);
    C().queue.push_front(m);  // the character is the next message, as on Windows
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  // Thread messages (hwnd NULL) have no procedure and return 0.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(C().mutex);
    WindowObject* w = C().Find(msg->hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  // The procedure was copied under the lock and is called without it, so it may call back into the
  // layer.
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // A NULL window posts a thread message.
    if (window != nullptr && c.Find(window) == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    c.Post(window, message, wParam, lParam);
  }
  if (Backend* b = c.CurrentBackend()) b->Wake();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only a flag: several calls give one WM_QUIT carrying the last exit code.
    c.quitPending = true;
    c.quitCode = exitCode;
  }
  if (Backend* b = c.CurrentBackend()) b->Wake();
}

// Raw input.

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size) {
  // Every entry is checked before any is applied, so one bad entry changes nothing.
  if (devices == nullptr || count == 0 || size != sizeof(RAWINPUTDEVICE)) return Fail(ERROR_INVALID_PARAMETER);
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (UINT i = 0; i < count; ++i) {
    const RAWINPUTDEVICE& d = devices[i];
    // Only the keyboard, in the foreground: SDL reports keys only to the focused window.
    if (d.usUsagePage != 1 || d.usUsage != 6) return Fail(ERROR_NOT_SUPPORTED);
    // Any flag besides RIDEV_REMOVE, RIDEV_INPUTSINK included, is refused.
    if ((d.dwFlags & ~RIDEV_REMOVE) != 0) return Fail(ERROR_NOT_SUPPORTED);
    // A removal must name no target. A registration may name NULL or a known window.
    if ((d.dwFlags & RIDEV_REMOVE) != 0 ? d.hwndTarget != nullptr
                                        : d.hwndTarget != nullptr && c.Find(d.hwndTarget) == nullptr)
      return Fail(ERROR_INVALID_PARAMETER);
  }
  for (UINT i = 0; i < count; ++i) {
    // Entries are applied in order, so the last one decides whether the keyboard is registered and
    // where it goes.
    c.rawKeyboard = (devices[i].dwFlags & RIDEV_REMOVE) == 0;
    c.rawKeyboardTarget = c.rawKeyboard ? devices[i].hwndTarget : nullptr;
  }
  return TRUE;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize) {
  constexpr UINT kError = static_cast<UINT>(-1);
  if (size == nullptr || headerSize != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kError;
  }
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  // The handle's value is the record's key in rawRecords.
  auto it = c.rawRecords.find(reinterpret_cast<std::uint64_t>(input));
  if (it == c.rawRecords.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return kError;
  }
  // RID_HEADER copies the 24-byte header; RID_INPUT copies header.dwSize bytes. For example, with
  // data NULL, *size becomes 40 and 0 is returned. With *size at 32, the call gives -1 and *size
  // becomes 40.
  const UINT needed = command == RID_HEADER ? sizeof(RAWINPUTHEADER) : it->second.header.dwSize;
  if (data == nullptr) {
    *size = needed;
    return 0;
  }
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return kError;
  }
  std::memcpy(data, &it->second, needed);
  return needed;
}

UINT MapVirtualKeyW(UINT code, UINT mapType) { return platform::window::MapVirtualKeyImpl(code, mapType); }

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) return Fail(ERROR_INVALID_PARAMETER);
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if ((track->dwFlags & TME_QUERY) != 0) {
      // With several windows armed, the last one in c.windows is reported.
      WindowObject* armed = nullptr;
      for (const auto& w : c.windows)
        if (w->leaveArmed) armed = w.get();
      track->dwFlags = armed != nullptr ? TME_LEAVE : 0;
      track->hwndTrack = armed;
      track->dwHoverTime = 0;
      return TRUE;
    }
    if ((track->dwFlags & TME_HOVER) != 0) return Fail(ERROR_NOT_SUPPORTED);
    WindowObject* w = c.Find(track->hwndTrack);
    if (w == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // Without TME_LEAVE, a known window is accepted and nothing changes.
    if ((track->dwFlags & TME_LEAVE) == 0) return TRUE;
    if ((track->dwFlags & TME_CANCEL) != 0) {
      w->leaveArmed = false;
      return TRUE;
    }
    // hover is the window the pointer was last seen in. The leave arms only while the pointer is
    // there.
    if (c.hover == w) {
      w->leaveArmed = true;
      return TRUE;
    }
    // The pointer is not in the window: the leave is due now.
    w->leaveArmed = false;
    c.Post(w, WM_MOUSELEAVE, 0, 0);
  }
  if (Backend* b = c.CurrentBackend()) b->Wake();
  return TRUE;
}

// Cursor.

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Core& c = C();
  Backend* b = c.CurrentBackend();
  // Only the main thread asks the back end for the live position. Other threads, or a failed
  // query, get the last recorded position.
  if (b != nullptr && c.IsMainThread() && b->QueryCursor(point)) return TRUE;
  std::lock_guard<std::mutex> lock(c.mutex);
  *point = c.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Core& c = C();
  if (c.EnsureBackend() == nullptr) return Fail(ERROR_GEN_FAILURE);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // The position is recorded at once, so GetCursorPos from other threads reports it before the
    // warp has happened.
    c.cursor = POINT{x, y};
  }
  c.RunOnMainThread([x, y] {
    if (Backend* b = C().CurrentBackend()) b->Warp(x, y);
  });
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only NULL instances with an IDC_ number from gCursors succeed.
  if (instance == nullptr && IS_INTRESOURCE(name)) {
    const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    for (SystemCursor& cursor : gCursors)
      if (cursor.id == id) return &cursor.object;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  // The pointer must equal IDI_APPLICATION. It shares the number 32512 with IDC_ARROW, but icons
  // do not use the cursor table.
  if (instance == nullptr && name == IDI_APPLICATION) return reinterpret_cast<HICON>(&gApplicationIcon);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  Core& c = C();
  HCURSOR previous;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    previous = c.currentCursor;
    c.currentCursor = cursor;
  }
  // The back end is told only when the cursor changes. NULL becomes system id 0.
  if (previous != cursor) {
    const int id = cursor != nullptr ? cursor->systemId : 0;
    c.RunOnMainThread([id] {
      if (Backend* b = C().CurrentBackend()) b->ApplyCursor(id);
    });
  }
  return previous;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(C().mutex);
  return C().currentCursor;
}

int ShowCursor(BOOL show) {
  Core& c = C();
  int count;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Each call moves the count by one and queues the visibility the new count implies. From 0,
    // ShowCursor(FALSE) gives -1 and hides the cursor; a following ShowCursor(TRUE) gives 0 and
    // shows it again.
    count = c.cursorCount += show ? 1 : -1;
  }
  c.RunOnMainThread([count] {
    if (Backend* b = C().CurrentBackend()) b->ApplyCursorVisible(count >= 0);
  });
  return count;
}

// Message boxes.

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::u16string t = FromWide(text);
  // A NULL caption becomes "Error".
  const std::u16string cap = caption != nullptr ? FromWide(caption) : std::u16string(u"Error");
  int answer = 0;
  if (LogMessageBox(t, cap, type, &answer)) return answer;
  Core& c = C();
  Backend* b = c.EnsureBackend();
  WindowObject* o;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // An unknown owner gives NULL, and the box is then shown without an owner.
    o = c.Find(owner);
  }
  answer = b != nullptr ? b->ShowBox(o, t, cap, type) : 0;
  // -1 from the back end means the box was closed without a button.
  if (answer == -1) answer = CancelAnswer(type);
  if (answer == 0) {
    // Nothing could be shown (no display): the text at least reaches a terminal.
    std::string line = platform::window::ToUtf8(cap) + ": " + platform::window::ToUtf8(t) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  return answer;
}

// Clipboard.

BOOL IsClipboardFormatAvailable(UINT format) {
  // Only CF_UNICODETEXT can be available.
  if (format != CF_UNICODETEXT) return FALSE;
  Core& c = C();
  bool open;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    open = c.clipboardOpen;
  }
  // The system clipboard is read again only while no thread has it open, so an open clipboard's
  // data is not replaced under its owner.
  if (!open) c.RefreshClipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.clipboardData != nullptr;
}

BOOL OpenClipboard(HWND owner) {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Opening again from the owning thread succeeds; any other thread is refused.
    if (c.clipboardOpen) return c.clipboardOwner == std::this_thread::get_id() ? TRUE : Fail(ERROR_ACCESS_DENIED);
  }
  c.RefreshClipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Checked again because the lock was released during the refresh, and another thread may have
  // opened the clipboard meanwhile.
  if (c.clipboardOpen) return Fail(ERROR_ACCESS_DENIED);
  c.clipboardOpen = true;
  c.clipboardOwner = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!OwnsClipboard(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
  c.clipboardOpen = false;
  c.clipboardOwner = std::thread::id();
  return TRUE;
}

BOOL EmptyClipboard() {
  Core& c = C();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!OwnsClipboard(c)) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
    // The clipboard owns the block it holds, so emptying frees it.
    if (c.clipboardData != nullptr) delete platform::window::BlockOf(c.clipboardData);
    c.clipboardData = nullptr;
  }
  Backend* b = c.EnsureBackend();
  if (b != nullptr) {
    // An empty string goes to the system clipboard, directly or through a main-thread task, as the
    // back end allows.
    if (b->ClipboardFromAnyThread())
      b->WriteClipboard(std::u16string());
    else
      c.RunOnMainThread([b] { b->WriteClipboard(std::u16string()); });
  }
  return TRUE;
}

HANDLE GetClipboardData(UINT format) {
  Core& c = C();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!OwnsClipboard(c)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (format != CF_UNICODETEXT) return nullptr;
  // The handle stays owned by the clipboard; the caller must not free it.
  return c.clipboardData;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  Core& c = C();
  // Any handle that BlockOf rejects is refused with ERROR_INVALID_PARAMETER.
  platform::window::GlobalBlock* block = platform::window::BlockOf(memory);
  if (format != CF_UNICODETEXT || block == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string text;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!OwnsClipboard(c)) {
      SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
      return nullptr;
    }
    const auto* units = reinterpret_cast<const char16_t*>(block->bytes.data());
    // Text ends at the first NUL or at the end of the block, and an odd last byte is dropped. For
    // example, a 7-byte block with no NUL gives 3 units.
    const std::size_t count = block->bytes.size() / sizeof(char16_t);
    std::size_t n = 0;
    while (n < count && units[n] != 0) ++n;
    text.assign(units, n);
    // The previous block is freed unless the same handle is set again. From here on, the clipboard
    // owns memory.
    if (c.clipboardData != nullptr && c.clipboardData != memory) delete platform::window::BlockOf(c.clipboardData);
    c.clipboardData = memory;
  }
  Backend* b = c.EnsureBackend();
  if (b != nullptr) {
    if (b->ClipboardFromAnyThread())
      b->WriteClipboard(text);
    else
      c.RunOnMainThread([b, text] { b->WriteClipboard(text); });
  }
  return memory;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  auto* block = new platform::window::GlobalBlock();
  // Every block is zero-filled whatever the flags. The handle is the block's address.
  block->bytes.assign(bytes, 0);
  return reinterpret_cast<HGLOBAL>(block);
}

LPVOID GlobalLock(HGLOBAL memory) {
  platform::window::GlobalBlock* block = platform::window::BlockOf(memory);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  // A zero-byte block is locked but gives NULL.
  return block->bytes.empty() ? nullptr : block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory) {
  platform::window::GlobalBlock* block = platform::window::BlockOf(memory);
  if (block == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Unlocking an unlocked block leaves the count at 0.
  if (block->locks > 0) --block->locks;
  if (block->locks == 0) {
    // FALSE with ERROR_SUCCESS marks the last unlock, so callers can tell it from a failure.
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  platform::window::GlobalBlock* block = platform::window::BlockOf(memory);
  return block != nullptr ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  platform::window::GlobalBlock* block = platform::window::BlockOf(memory);
  // A handle BlockOf rejects is returned unchanged, and only a successful free gives NULL.
  if (block == nullptr) return memory;
  block->magic = 0;
  delete block;
  return nullptr;
}

// Layer functions.

namespace platform::window {

#ifdef VORNAK_TEST_SEAMS
void UseHeadless() { Core::Instance().RequestHeadless(); }
#endif

// Asking may create the back end; no back end counts as not headless.
bool IsHeadless() {
  Backend* b = Core::Instance().EnsureBackend();
  return b != nullptr && b->Headless();
}

SDL_Window* SdlWindowOf(HWND window) {
  Core& c = Core::Instance();
  Backend* b = c.CurrentBackend();
  if (b == nullptr || b->Headless() || window == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(c.mutex);
  // Retired windows are searched too, because DestroyWindow only hides the native window, which
  // lives until its class is unregistered.
  for (const auto& w : c.windows)
    if (w.get() == window) return static_cast<SDL_Window*>(w->native);
  for (const auto& w : c.retired)
    if (w.get() == window) return static_cast<SDL_Window*>(w->native);
  return nullptr;
}

}  // namespace platform::window
