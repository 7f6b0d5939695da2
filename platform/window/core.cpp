/*
 * Turns device events from a window back end into Win32-style messages for emulated windows, and
 * adds text helpers for line wrapping, UTF conversion and clipboard blocks. A process-wide Core
 * picks its back end once, on first use: SDL, or in test builds a headless one. Under one mutex it
 * keeps the message queue, the queue of tasks for the main thread, and the pointer, hover,
 * capture, double-click, focus and modifier state. Convert feeds events in, Take hands queued
 * messages out, and RunTasks runs queued work on the pump thread. The back end's Wake makes the
 * pump notice new tasks.
 */
#include "platform/window/core.h"
#include "platform/kernel/utf.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/window/keymap.h"
#ifdef VORNAK_TEST_SEAMS
#include "platform/window/headless_backend.h"
#endif

namespace platform::window {

namespace {

// A second press counts as a double click only within this many milliseconds of the first, and
// only for the same button and window.
constexpr DWORD kDoubleClickTimeMs = 500;
constexpr int kDoubleClickDistance = 2;  // half of SM_CXDOUBLECLK / SM_CYDOUBLECLK

// Returns milliseconds since the first call. The static start is set on that first call. The
// 32-bit DWORD wraps after about 49.7 days.
DWORD SteadyNowMs() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

// Only builds with tests hold the headless back end; the shipped program always opens a real window.
#ifdef VORNAK_TEST_SEAMS
bool EnvironmentWantsHeadless() {
  // Only an exact match selects headless; an unset variable or any other value keeps SDL.
  const char* value = std::getenv("VORNAK_WINDOW_BACKEND");
  return value != nullptr && std::strcmp(value, "headless") == 0;
}
#endif

// Converts screen coordinates to client coordinates by subtracting the window's top-left corner.
// With rect.left 100 and screen x 130, client x is 30. MAKELPARAM packs x in the low 16 bits and y
// in the high 16 bits.
LPARAM ClientPoint(const WindowObject* window, POINT screen) {
  return MAKELPARAM(screen.x - window->rect.left, screen.y - window->rect.top);
}

}  // namespace

// Function-local static initialization is thread-safe, so exactly one Core is created, by
// whichever thread calls first.
Core& Core::Instance() {
  // Never destroyed: other threads may still post while the process ends.
  static Core* core = new Core();
  return *core;
}

// Double-checked creation: the fast path reads the atomic without locking. backendTried_ makes the
// factory run at most once, so a factory that returned null keeps returning null. The release
// store pairs with the acquire loads, so other threads see a fully built back end.
Backend* Core::EnsureBackend() {
  if (Backend* b = backendPointer_.load(std::memory_order_acquire)) return b;
  std::lock_guard<std::mutex> lock(backendMutex_);
  if (!backendTried_) {
    backendTried_ = true;
#ifdef VORNAK_TEST_SEAMS
    // Setting headlessRequested_ here fixes the choice for HeadlessRequested and ResetForTests,
    // even if the variable changes later.
    if (headlessRequested_ || EnvironmentWantsHeadless()) {
      headlessRequested_ = true;
      backend_ = MakeHeadlessBackend();
    } else {
      backend_ = MakeSdlBackend();
    }
#else
    backend_ = MakeSdlBackend();
#endif
    backendPointer_.store(backend_.get(), std::memory_order_release);
  }
  return backend_.get();
}

// Never creates a back end and returns null until EnsureBackend has run, so posting and waking
// cannot trigger creation.
Backend* Core::CurrentBackend() { return backendPointer_.load(std::memory_order_acquire); }

#ifdef VORNAK_TEST_SEAMS
// Has no effect once a back end has been chosen.
void Core::RequestHeadless() {
  std::lock_guard<std::mutex> lock(backendMutex_);
  if (!backendTried_) headlessRequested_ = true;
}

bool Core::HeadlessRequested() {
  std::lock_guard<std::mutex> lock(backendMutex_);
  // Before the choice is made, the environment variable also counts, so asking does not force a
  // back end into existence.
  return headlessRequested_ || (!backendTried_ && EnvironmentWantsHeadless());
}

HeadlessBackend* Core::Headless() {
  if (!HeadlessRequested()) return nullptr;
  Backend* b = EnsureBackend();
  // Creates the back end if needed, and returns null whenever the back end is not headless.
  return b != nullptr && b->Headless() ? static_cast<HeadlessBackend*>(b) : nullptr;
}

// Swaps in a fresh headless back end and returns all shared state to its start values.
void Core::ResetForTests() {
  std::unique_ptr<Backend> old;
  {
    std::lock_guard<std::mutex> lock(backendMutex_);
    if (!headlessRequested_) return;  // never on a real display
    old = std::move(backend_);
    backend_ = MakeHeadlessBackend();
    backendTried_ = true;
    backendPointer_.store(backend_.get(), std::memory_order_release);
  }
  // The back-end lock was released first, so the two mutexes are never held together here.
  std::lock_guard<std::mutex> lock(mutex);
  classes.clear();
  windows.clear();
  retired.clear();
  havePumpThread = false;
  mainThread = std::thread::id();
  queue.clear();
  quitPending = false;
  quitCode = 0;
  loopEnded = false;
  tasks.clear();
  rawKeyboard = false;
  rawKeyboardTarget = nullptr;
  rawRecords.clear();
  currentRaw = 0;
  cursor = POINT{0, 0};
  hover = nullptr;
  pointerOutside = true;
  buttons = 0;
  capture = nullptr;
  lastClick = Click{};
  for (int i = 0; i < 2; ++i) shiftDown[i] = controlDown[i] = altDown[i] = false;
  // Repeat count 1 with no scan code: the lParam that WM_CHAR uses before any key has gone down.
  lastKeyLParam = 1;
  focus = foreground = active = nullptr;
  currentCursor = nullptr;
  cursorCount = 0;
  clipboardOpen = false;
  clipboardOwner = std::thread::id();
  // BlockOf gives null for a handle that is not a block, and deleting null does nothing.
  if (clipboardData != nullptr) delete BlockOf(clipboardData);
  clipboardData = nullptr;
  // The old back end is released last: nothing refers to it any more. A thread still inside one of its calls
  // would be a test's fault.
  old.reset();
}
#endif

bool Core::IsMainThread() {
  std::lock_guard<std::mutex> lock(mutex);
  // Until a pump thread is registered, every thread counts as the main thread, so work runs
  // inline.
  return !havePumpThread || mainThread == std::this_thread::get_id();
}

// Fire and forget: runs inline on the main thread, otherwise queues the task and wakes the back
// end so the pump runs RunTasks. Once loopEnded is set, the task is silently dropped.
void Core::RunOnMainThread(std::function<void()> fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (loopEnded) return;  // nobody would run it
    tasks.push_back(std::move(fn));
  }
  if (Backend* b = CurrentBackend()) b->Wake();
}

// Returns false if the loop has ended or the timeout passes. After a timeout the task may still
// run later. That is harmless because the lambda holds copies of fn and of the shared Done.
bool Core::CallOnMainThread(const std::function<void()>& fn, DWORD timeoutMs) {
  if (IsMainThread()) {
    fn();
    return true;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable ran;
    bool finished = false;
  };
  auto done = std::make_shared<Done>();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (loopEnded) return false;
    tasks.push_back([fn, done] {
      fn();
      std::lock_guard<std::mutex> doneLock(done->mutex);
      done->finished = true;
      done->ran.notify_all();
    });
  }
  if (Backend* b = CurrentBackend()) b->Wake();
  std::unique_lock<std::mutex> doneLock(done->mutex);
  // The predicate covers spurious wakeups and a task that finished before the wait began.
  return done->ran.wait_for(doneLock, std::chrono::milliseconds(timeoutMs), [&] { return done->finished; });
}

// Pops one task at a time and runs it with the mutex released, so a task can post or queue more
// work. Work queued meanwhile also runs in this call. Returns whether any task ran.
bool Core::RunTasks() {
  bool any = false;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (tasks.empty()) return any;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
    any = true;
  }
}

// A handle not owned by windows yields null, so unknown handles are never dereferenced.
WindowObject* Core::Find(HWND window) {
  if (window == nullptr) return nullptr;
  for (const auto& w : windows)
    if (w.get() == window) return w.get();
  return nullptr;
}

// Scans from the back, so later windows count as on top. Right and bottom edges are exclusive:
// with rect {0,0,100,50}, x=100 misses.
WindowObject* Core::WindowAt(int x, int y) {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    WindowObject* w = it->get();
    if (!w->visible || w->minimized || w->destroying) continue;
    if (x >= w->rect.left && x < w->rect.right && y >= w->rect.top && y < w->rect.bottom) return w;
  }
  return nullptr;
}

// Takes no lock; the callers in this file already hold mutex. The message carries the current
// cursor in screen coordinates.
void Core::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Backend* b = CurrentBackend();
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = b != nullptr ? b->NowMs() : SteadyNowMs();
  m.pt = cursor;
  queue.push_back(m);
}

// Filters like PeekMessage: a null window matches any window, and a 0,0 range matches any message;
// otherwise the range is inclusive. A peek without remove leaves the queue unchanged.
bool Core::Take(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  std::lock_guard<std::mutex> lock(mutex);
  // The raw record of the last removed WM_INPUT lives only until the next removing Take.
  if (remove && currentRaw != 0) {
    rawRecords.erase(currentRaw);
    currentRaw = 0;
  }
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (window != nullptr && it->hwnd != window) continue;
    if ((filterMin != 0 || filterMax != 0) && (it->message < filterMin || it->message > filterMax)) continue;
    *msg = *it;
    if (remove) {
      // Records the id so the raw record of the message just handed out stays readable.
      if (it->message == WM_INPUT) currentRaw = static_cast<std::uint64_t>(it->lParam);
      queue.erase(it);
    }
    return true;
  }
  return false;
}

unsigned Core::KeyFlags() const {
  // buttons already holds MK_ bits, so shift and control simply OR in.
  unsigned flags = buttons;
  if (shiftDown[0] || shiftDown[1]) flags |= MK_SHIFT;
  if (controlDown[0] || controlDown[1]) flags |= MK_CONTROL;
  return flags;
}

// leaveArmed is one-shot: one WM_MOUSELEAVE, then the window must arm tracking again.
void Core::Leave(WindowObject* window) {
  if (window != nullptr && window->leaveArmed) {
    window->leaveArmed = false;
    Post(window, WM_MOUSELEAVE, 0, 0);
  }
}

// WM_SETCURSOR sends are collected under the lock and delivered after it is released, so a window
// proc can call back into Core without deadlock.
void Core::Convert(const DeviceEvent& event) {
  std::vector<Send> sends;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ConvertLocked(event, &sends);
  }
  for (const Send& s : sends) s.proc(s.window, s.message, s.wParam, s.lParam);
}

void Core::ConvertLocked(const DeviceEvent& event, std::vector<Send>* sends) {
  using Kind = DeviceEvent::Kind;
  switch (event.kind) {
    case Kind::PointerMove: {
      cursor = POINT{event.x, event.y};
      pointerOutside = false;
      WindowObject* under = WindowAt(cursor.x, cursor.y);
      // While any button is held, hover stays on the window the drag started in.
      if (buttons == 0) {
        if (hover != nullptr && hover != under) Leave(hover);
        hover = under;
      }
      WindowObject* target = capture != nullptr ? capture : under;
      if (target == nullptr) return;
      if (capture == nullptr)
        sends->push_back(Send{target, target->proc, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)});
      Post(target, WM_MOUSEMOVE, KeyFlags(), ClientPoint(target, cursor));
      return;
    }
    case Kind::PointerLeave:
      pointerOutside = true;
      if (buttons == 0) {
        Leave(hover);
        hover = nullptr;
      }
      return;
    case Kind::Button: {
      static constexpr unsigned kBits[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
      static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
      // Index 0 is left, 1 right, 2 middle; anything else is ignored.
      if (event.button < 0 || event.button > 2) return;
      const unsigned bit = kBits[event.button];
      if (!event.atPointer) {
        cursor = POINT{event.x, event.y};
        pointerOutside = false;
      }
      // Outside the window area nothing is under the pointer, so only a capture can receive the
      // press.
      WindowObject* under = pointerOutside ? nullptr : WindowAt(cursor.x, cursor.y);
      WindowObject* target = capture != nullptr ? capture : under;
      if (target == nullptr) return;
      if (event.down) {
        const bool captured = capture != nullptr;
        if (buttons == 0) {
          if (hover != nullptr && hover != under) Leave(hover);
          hover = under;
        }
        buttons |= bit;
        // Any press captures its target until every button is up, so later moves and the release
        // go to it.
        capture = target;
        UINT message = kDown[event.button];
        // Example: a left press at (10,10) at time 1000, then another at (12,9) at time 1400 on
        // the same CS_DBLCLKS window. dx is 2, dy is 1 and the gap is 400 ms, so this gives
        // WM_LBUTTONDBLCLK.
        const bool doubleClick = (target->classStyle & CS_DBLCLKS) != 0 && lastClick.valid &&
                                 lastClick.button == event.button && lastClick.window == target &&
                                 event.time - lastClick.time <= kDoubleClickTimeMs &&
                                 std::abs(cursor.x - lastClick.at.x) <= kDoubleClickDistance &&
                                 std::abs(cursor.y - lastClick.at.y) <= kDoubleClickDistance;
        if (doubleClick) {
          message += 2;  // WM_xBUTTONDBLCLK
          lastClick.valid = false;  // a third click starts a new pair
        } else {
          lastClick = Click{true, event.button, event.time, cursor, target};
        }
        if (!captured && under == target)
          sends->push_back(Send{target, target->proc, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                                MAKELPARAM(HTCLIENT, message)});
        Post(target, message, KeyFlags(), ClientPoint(target, cursor));
      } else {
        buttons &= ~bit;
        // The up message is always down+1 in Win32 numbering.
        Post(target, kDown[event.button] + 1, KeyFlags(), ClientPoint(target, cursor));
        // Releasing the last button ends capture and applies the hover change held back during the
        // drag.
        if (buttons == 0) {
          capture = nullptr;
          if (hover != nullptr && hover != under) Leave(hover);
          hover = under;
        }
      }
      return;
    }
    case Kind::Wheel: {
      // Wheel input goes to focus first, then capture, then the window under the pointer. lParam
      // carries screen coordinates, not client ones. The delta is clamped to the short range, so
      // 40000 becomes 32767.
      WindowObject* target = focus != nullptr ? focus : (capture != nullptr ? capture : WindowAt(cursor.x, cursor.y));
      if (target == nullptr) return;
      int delta = event.wheel < -32768 ? -32768 : (event.wheel > 32767 ? 32767 : event.wheel);
      Post(target, WM_MOUSEWHEEL, MAKEWPARAM(KeyFlags(), static_cast<short>(delta)), MAKELPARAM(cursor.x, cursor.y));
      return;
    }
    case Kind::Key: {
      KeyInfo key;
      // Unmapped keys are dropped before any modifier state changes.
      if (!LookUpKey(event.usage, event.numLock, event.layoutChar, &key)) return;
      switch (event.usage) {
        case hid::LeftShift: shiftDown[0] = event.down; break;
        case hid::RightShift: shiftDown[1] = event.down; break;
        case hid::LeftControl: controlDown[0] = event.down; break;
        case hid::RightControl: controlDown[1] = event.down; break;
        case hid::LeftAlt: altDown[0] = event.down; break;
        case hid::RightAlt: altDown[1] = event.down; break;
        default: break;
      }
      WindowObject* target = focus;
      if (target == nullptr) return;  // keys go to the focus window only
      const bool control = controlDown[0] || controlDown[1];
      const bool alt = altDown[0] || altDown[1];
      const bool altKey = event.usage == hid::LeftAlt || event.usage == hid::RightAlt;
      // Alt held, the Alt key itself or F10 gives sys messages unless control is down. Alt+F4
      // gives WM_SYSKEYDOWN; Ctrl+Alt+X gives WM_KEYDOWN.
      const bool sys = !control && (alt || altKey || key.virtualKey == VK_F10);
      // Repeat count 1 in the low bits, scan code in bits 16-23, extended flag in bit 24. Bit 30
      // marks previous-down and bit 31 marks release. Scan code 0x1E going down gives 0x001E0001.
      LPARAM lParam = 1 | (static_cast<LPARAM>(key.scanCode & 0xFF) << 16) | (key.e0 ? (1L << 24) : 0);
      if (!event.down)
        lParam |= (1L << 30) | (1L << 31);
      else if (event.repeat)
        lParam |= (1L << 30);
      const UINT message = event.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      // The raw record is stored under a fresh id and WM_INPUT carries only that id; Take ties the
      // record's life to the message.
      if (rawKeyboard) {
        RAWINPUT raw{};
        raw.header.dwType = RIM_TYPEKEYBOARD;
        raw.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
        raw.header.hDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x10001));
        raw.header.wParam = RIM_INPUT;
        raw.data.keyboard.MakeCode = key.scanCode;
        raw.data.keyboard.Flags = static_cast<USHORT>((event.down ? RI_KEY_MAKE : RI_KEY_BREAK) |
                                                      (key.e0 ? RI_KEY_E0 : 0) | (key.e1 ? RI_KEY_E1 : 0));
        raw.data.keyboard.VKey = key.virtualKey;
        raw.data.keyboard.Message = message;
        const std::uint64_t id = nextRawId++;
        rawRecords[id] = raw;
        Post(rawKeyboardTarget != nullptr ? rawKeyboardTarget : target, WM_INPUT, RIM_INPUT, static_cast<LPARAM>(id));
      }
      Post(target, message, key.virtualKey, lParam);
      // The modifiers at the time of the key, for TranslateMessage.
      queue.back().lPrivate = (control ? 1u : 0u) | (alt ? 2u : 0u);
      // Kept for WM_CHAR messages made from later Text events.
      if (event.down) lastKeyLParam = lParam;
      return;
    }
    case Kind::Text: {
      WindowObject* target = focus;
      if (target == nullptr) return;
      for (char32_t c : event.text) {
        // Control characters come from TranslateMessage.
        if (c < 0x20 || c == 0x7F || !platform::kernel::IsScalarValue(c)) continue;
        std::u16string units;
        platform::kernel::AppendUtf16(units, c);
        // A character outside the BMP becomes two WM_CHAR messages, one per surrogate unit.
        for (char16_t unit : units) Post(target, WM_CHAR, unit, lastKeyLParam);
      }
      return;
    }
    case Kind::FocusGained: {
      WindowObject* w = Find(event.window);
      // One gained-focus event sets all three roles. Losing focus clears focus and foreground but
      // leaves active.
      if (w != nullptr) focus = foreground = active = w;
      return;
    }
    case Kind::FocusLost: {
      WindowObject* w = Find(event.window);
      if (w == nullptr) return;
      if (focus == w) focus = nullptr;
      if (foreground == w) foreground = nullptr;
      return;
    }
    case Kind::Moved: {
      WindowObject* w = Find(event.window);
      if (w == nullptr) return;
      const LONG width = w->rect.right - w->rect.left;
      const LONG height = w->rect.bottom - w->rect.top;
      // Keeps the size and moves the top-left corner: {10,10,110,60} moved to (50,20) becomes
      // {50,20,150,70}.
      w->rect = RECT{event.x, event.y, event.x + width, event.y + height};
      return;
    }
    case Kind::Minimized:
    case Kind::Restored: {
      WindowObject* w = Find(event.window);
      if (w == nullptr) return;
      w->minimized = event.kind == Kind::Minimized;
      // Minimizing drops focus and foreground; restoring does not give them back.
      if (w->minimized) {
        if (focus == w) focus = nullptr;
        if (foreground == w) foreground = nullptr;
      }
      return;
    }
    case Kind::CloseRequest: {
      WindowObject* w = Find(event.window);
      if (w != nullptr) Post(w, WM_CLOSE, 0, 0);
      return;
    }
  }
}

// Reads clipboard text, on the main thread if the back end requires it, waiting up to 500 ms. The
// shared Read stays valid for a task that finishes after the timeout. A failed read still returns
// true, with clipboardData left null.
bool Core::RefreshClipboard() {
  Backend* b = EnsureBackend();
  if (b == nullptr) return false;
  struct Read {
    bool ok = false;
    std::u16string text;
  };
  auto read = std::make_shared<Read>();
  if (b->ClipboardFromAnyThread()) {
    read->ok = b->ReadClipboard(&read->text);
  } else if (!CallOnMainThread([b, read] { read->ok = b->ReadClipboard(&read->text); }, 500)) {
    return false;  // the main thread is busy (a modal box) or gone: the paste does nothing
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (clipboardOpen) return true;  // another thread opened it meanwhile; its data stays
  if (clipboardData != nullptr) delete BlockOf(clipboardData);
  clipboardData = read->ok ? MakeTextBlock(read->text) : nullptr;
  return true;
}

// Wraps each newline-separated paragraph using the caller's width measure. It breaks at the last
// space it can, else after the last slash or backslash, else hard at the fit point. Trailing
// spaces are trimmed and the next line's leading spaces skipped. With width = length and maxWidth
// 5, "aa bb cc" becomes "aa bb\ncc".
std::u32string WrapText(const std::u32string& text, int maxWidth,
                        const std::function<int(const std::u32string&)>& width) {
  constexpr auto npos = std::u32string::npos;
  std::u32string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(U'\n', start);
    std::u32string rest = text.substr(start, end == npos ? npos : end - start);
    while (width(rest) > maxWidth) {
      std::size_t fit = 1;  // at least one character a line
      while (fit < rest.size() && width(rest.substr(0, fit + 1)) <= maxWidth) ++fit;
      std::size_t lineEnd = fit;
      const std::size_t space = rest.rfind(U' ', fit);
      const std::size_t separator = rest.find_last_of(U"/\\", fit - 1);
      // The space must come after the first non-space character, so leading indentation never
      // yields an empty line.
      if (space != npos && space > rest.find_first_not_of(U' ')) {
        lineEnd = space;
      } else if (separator != npos && separator > 0 && separator + 1 < rest.size()) {
        lineEnd = separator + 1;  // the separator stays at the end of the line
      }
      std::u32string line = rest.substr(0, lineEnd);
      line.erase(line.find_last_not_of(U' ') + 1);
      out += line;
      out += U'\n';
      const std::size_t next = rest.find_first_not_of(U' ', lineEnd);
      rest = next == npos ? std::u32string() : rest.substr(next);
    }
    out += rest;
    if (end == npos) return out;
    out += U'\n';
    start = end + 1;
  }
}

// Accepts a handle only if its magic field matches; everything else gives null.
GlobalBlock* BlockOf(HANDLE memory) {
  auto* block = reinterpret_cast<GlobalBlock*>(memory);
  if (block == nullptr || block->magic != 0x474C4F42u) return nullptr;
  return block;
}

HANDLE MakeTextBlock(const std::u16string& text) {
  auto* block = new GlobalBlock();
  // One extra unit, zeroed by resize, ends the text: "hi" gives 6 bytes, the last two zero.
  block->bytes.resize((text.size() + 1) * sizeof(char16_t));
  std::memcpy(block->bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return reinterpret_cast<HANDLE>(block);
}

std::string ToUtf8(const std::u16string& text) { return platform::kernel::Utf16ToUtf8Lossy(text); }

// Decodes by lead byte pattern. An invalid lead byte is skipped. A bad continuation drops the
// character and decoding resumes at that byte. Non-scalar values are dropped. E2 82 AC decodes to
// U+20AC. Null input gives an empty string.
std::u32string Utf8ToUtf32(const char* text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (p != nullptr && *p != 0) {
    unsigned char b = *p;
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) {
      ++p;
      continue;
    }
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
    }
    if (ok && platform::kernel::IsScalarValue(c)) out += c;
  }
  return out;
}

std::u16string FromWide(LPCWSTR text) {
  // Null gives an empty string; otherwise units are copied up to the first zero.
  if (text == nullptr) return std::u16string();
  return std::u16string(text);
}

}  // namespace platform::window
