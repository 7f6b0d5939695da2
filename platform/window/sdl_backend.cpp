// The SDL2 back end. Every SDL call here runs on the main thread (the one that created the windows), except
// SDL_PushEvent in Wake and SDL_ShowMessageBox for a box asked for on another thread, which SDL allows.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/kernel/utf.h"
#include "platform/window/core.h"

#if __has_include(<X11/Xlib.h>) && defined(VORNAK_WITH_XLIB)
#include <X11/Xlib.h>
// Defined only when the Xlib header exists and the build asks for Xlib. Every X11 path below
// compiles only under it.
#define VORNAK_HAVE_XLIB 1
#endif

#include <mutex>

namespace platform::window {

namespace {

// The font SDL's X11 message box draws its text with.
constexpr const char* kBoxFontPattern = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// Width of a character when the font cannot be measured: wider than most glyphs of that font.
constexpr int kEstimatedGlyphWidth = 10;

// Maps the system cursor ids the core passes to SDL's cursor shapes. Any id not listed gets the
// arrow.
SDL_SystemCursor SystemCursorOf(int id) {
  switch (id) {
    case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
    case 32514: return SDL_SYSTEM_CURSOR_WAIT;
    case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
    case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 32648: return SDL_SYSTEM_CURSOR_NO;
    case 32649: return SDL_SYSTEM_CURSOR_HAND;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// Back end on SDL2. byId_ links SDL window ids to the core's windows, and Translate turns SDL
// events into DeviceEvents with screen coordinates taken from the core's window rectangles.
class SdlBackend : public Backend {
 public:
  bool Start() {
#ifdef VORNAK_HAVE_XLIB
    // The drawing thread uses the display connection too (its OpenGL context): Xlib must lock.
    XInitThreads();
#endif
    // The hints are set before the video subsystem starts. SDL installs no signal handlers of its
    // own, a click that focuses a window is delivered too, the compositor is left on and the
    // screensaver allowed.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "Cannot open the display: %s\n", SDL_GetError());
      return false;
    }
    // Without a display SDL falls back to drivers that show nothing: a window nobody can see or close would run
    // for ever. Only take them when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || SDL_strcmp(asked, driver) != 0)) {
      std::fprintf(stderr, "Cannot open the display: no display is available.\n");
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    // One private event type. Wake pushes it, and Translate swallows it.
    wakeEvent_ = SDL_RegisterEvents(1);
    // Text input stays on for the whole run, so typed text arrives as SDL_TEXTINPUT events and
    // becomes Text events.
    SDL_StartTextInput();
    SDL_Rect bounds{0, 0, 0, 0};
    // If the bounds cannot be read, boxScreenWidth_ stays 0 and WrapForScreen falls back to a
    // 640-pixel limit.
    if (SDL_GetDisplayBounds(0, &bounds) == 0) boxScreenWidth_ = bounds.w;
#ifdef VORNAK_HAVE_XLIB
    // A connection of our own for what SDL does not answer right: the pointer's position and text widths.
    if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) display_ = XOpenDisplay(nullptr);
#endif
    return true;
  }

  bool Headless() const override { return false; }
  DWORD NowMs() override { return SDL_GetTicks(); }

  // Measures display 0 only, and answers 0 by 0 when SDL cannot read its bounds.
  void ScreenSize(int* width, int* height) override {
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(0, &r) != 0) r = SDL_Rect{0, 0, 0, 0};
    *width = r.w;
    *height = r.h;
  }

  bool CreateNative(WindowObject* w) override {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
    // WS_CAPTION holds two style bits, and both must be set to keep the frame: WS_BORDER alone
    // gives a borderless window.
    if ((w->style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if ((w->style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
    if ((w->exStyle & WS_EX_TOOLWINDOW) != 0) flags |= SDL_WINDOW_SKIP_TASKBAR;
    const std::string title = ToUtf8(w->title);
    // The core's rect is in screen coordinates: left and top place the window, and the differences
    // give its size.
    const int width = w->rect.right - w->rect.left;
    const int height = w->rect.bottom - w->rect.top;
    SDL_Window* s = SDL_CreateWindow(title.c_str(), w->rect.left, w->rect.top, width, height, flags);
    if (s == nullptr) {
      // No OpenGL here: a window all the same; the drawing layer reports its own failure.
      std::fprintf(stderr, "SDL_CreateWindow with OpenGL: %s\n", SDL_GetError());
      s = SDL_CreateWindow(title.c_str(), w->rect.left, w->rect.top, width, height, flags & ~SDL_WINDOW_OPENGL);
    }
    if (s == nullptr) {
      std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
      return false;
    }
    w->native = s;
    // Lets Translate find the core's window from the id carried by each SDL event.
    byId_[SDL_GetWindowID(s)] = w;
    return true;
  }

  void ReleaseNative(WindowObject* w) override {
    auto* s = static_cast<SDL_Window*>(w->native);
    if (s == nullptr) return;
    // The id is read while the SDL window still exists. A second release finds native null and
    // returns at the check above.
    byId_.erase(SDL_GetWindowID(s));
    SDL_DestroyWindow(s);
    w->native = nullptr;
  }

  bool ApplyShow(WindowObject* w, int command) override {
    auto* s = static_cast<SDL_Window*>(w->native);
    if (s == nullptr) return false;
    // The flags are read before the request, so the restore below only runs for a window that was
    // minimised or maximised when asked.
    const Uint32 flags = SDL_GetWindowFlags(s);
    switch (command) {
      case SW_HIDE:
        SDL_HideWindow(s);
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        // A hidden window is shown first, then minimised.
        if ((flags & SDL_WINDOW_SHOWN) == 0) SDL_ShowWindow(s);
        SDL_MinimizeWindow(s);
        break;
      case SW_SHOWMAXIMIZED:
        SDL_ShowWindow(s);
        SDL_MaximizeWindow(s);
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
        SDL_ShowWindow(s);
        // SW_RESTORE on a window in its normal state only shows it.
        if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) != 0) SDL_RestoreWindow(s);
        break;
      default:
        SDL_ShowWindow(s);
        break;
    }
    // SDL sets the flag from the window system's notices only, never from the request.
    return (SDL_GetWindowFlags(s) & SDL_WINDOW_MINIMIZED) != 0;
  }

  void ApplyMove(WindowObject* w, int x, int y, int width, int height) override {
    auto* s = static_cast<SDL_Window*>(w->native);
    if (s == nullptr) return;
    // X11 waits for a move to show; asking for the position the window already has would wait for nothing.
    int cx = 0, cy = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(s, &cx, &cy);
    SDL_GetWindowSize(s, &cw, &ch);
    // Position and size are compared separately, so a pure resize issues no move.
    if (cx != x || cy != y) SDL_SetWindowPosition(s, x, y);
    if (cw != width || ch != height) SDL_SetWindowSize(s, width, height);
  }

  bool ApplyRaise(WindowObject* w) override {
    auto* s = static_cast<SDL_Window*>(w->native);
    if (s == nullptr) return false;
    // Success is never reported here, so the core waits for FocusGained.
    SDL_RaiseWindow(s);
    return false;  // the focus arrives as an event
  }

  bool ApplyFocus(WindowObject* w) override {
    auto* s = static_cast<SDL_Window*>(w->native);
    if (s == nullptr) return false;
    const Uint32 flags = SDL_GetWindowFlags(s);
    // Only a mapped window can take the input focus (X11 refuses it otherwise).
    if ((flags & SDL_WINDOW_SHOWN) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0) SDL_SetWindowInputFocus(s);
    return false;
  }

  // This back end always returns true: when the X query fails or is not built, SDL's global mouse
  // state answers.
  bool QueryCursor(POINT* point) override {
#ifdef VORNAK_HAVE_XLIB
    // SDL answers from a copy that only relative motion refreshes; absolute devices (tablets, remote desktops,
    // XTest) move the pointer without it. The X server knows where the pointer is.
    if (display_ != nullptr) {
      ::Window root = 0, child = 0;
      int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
      unsigned int mask = 0;
      if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX, &windowY,
                        &mask)) {
        *point = POINT{rootX, rootY};
        return true;
      }
    }
#endif
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return true;
  }

  void Warp(int x, int y) override { SDL_WarpMouseGlobal(x, y); }

  void ApplyCursor(int systemId) override {
    // Id 0 sets no cursor, as the Backend contract states.
    if (systemId == 0) return;
    // cursors_ keeps one SDL cursor per id, made on first use and reused. If creation fails, the
    // entry stays null and creation is tried again on the next call.
    SDL_Cursor*& cursor = cursors_[systemId];
    if (cursor == nullptr) cursor = SDL_CreateSystemCursor(SystemCursorOf(systemId));
    if (cursor != nullptr) SDL_SetCursor(cursor);
  }

  void ApplyCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

  int ShowBox(WindowObject* owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    struct Button {
      int id;
      const char* label;
    };
    std::vector<Button> buttons;
    int escape = -1;
    // escape is the button that Escape presses. Abort/Retry/Ignore has none, so escape stays -1
    // and matches no button.
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; escape = IDCANCEL; break;
      case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
      case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; escape = IDCANCEL; break;
      case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; escape = IDNO; break;
      case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; escape = IDCANCEL; break;
      default: buttons = {{IDOK, "OK"}}; escape = IDOK; break;
    }
    // The default-button bits count from 0 after the shift: MB_YESNO with MB_DEFBUTTON2 gives
    // index 1, so Return presses No. An index past the last button falls back to the first.
    std::size_t defaultIndex = ((type & MB_DEFMASK) >> 8);
    if (defaultIndex >= buttons.size()) defaultIndex = 0;
    std::vector<SDL_MessageBoxButtonData> data;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      Uint32 flags = 0;
      if (i == defaultIndex) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
      if (buttons[i].id == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
    }
    Uint32 icon = SDL_MESSAGEBOX_INFORMATION;
    // Only the hand and exclamation icons are told apart. Every other icon value shows as
    // information.
    switch (type & MB_ICONMASK) {
      case MB_ICONHAND: icon = SDL_MESSAGEBOX_ERROR; break;
      case MB_ICONEXCLAMATION: icon = SDL_MESSAGEBOX_WARNING; break;
      default: break;
    }
    const std::string title = ToUtf8(caption);
    // SDL breaks lines only where the text does: a long text would make a box wider than the screen.
    const std::string message = WrapForScreen(text);
    const bool mainThread = Core::Instance().IsMainThread();
    SDL_MessageBoxData box{};
    box.flags = icon | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    // The owner is attached only on the main thread, the one that owns the SDL windows. A box from
    // another thread has no parent.
    box.window = mainThread && owner != nullptr ? static_cast<SDL_Window*>(owner->native) : nullptr;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
      std::fprintf(stderr, "SDL_ShowMessageBox: %s\n", SDL_GetError());
      // 0 tells the caller the box could not be shown, as the Backend contract asks.
      return 0;
    }
    if (mainThread) {
      // The box was modal: clicks on the owner while it showed are dropped, as on a disabled window.
      SDL_PumpEvents();
      SDL_FlushEvent(SDL_MOUSEBUTTONDOWN);
      SDL_FlushEvent(SDL_MOUSEWHEEL);
    }
    return pressed;  // -1 when closed without a button
  }

  // The core must call ReadClipboard and WriteClipboard on the main thread.
  bool ClipboardFromAnyThread() const override { return false; }

  bool ReadClipboard(std::u16string* text) override {
    // False when the clipboard holds no text or SDL cannot return it. SDL's UTF-8 copy is freed
    // after conversion.
    if (!SDL_HasClipboardText()) return false;
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) return false;
    *text = platform::kernel::Utf8ToUtf16(utf8);
    SDL_free(utf8);
    return true;
  }

  void WriteClipboard(const std::u16string& text) override { SDL_SetClipboardText(ToUtf8(text).c_str()); }

  // pending_ is an event that WaitEvent already took out of SDL's queue, so it goes first to keep
  // order. Events Translate drops are skipped, so false means SDL's queue is empty.
  bool NextEvent(DeviceEvent* event) override {
    SDL_Event e;
    for (;;) {
      if (havePending_) {
        e = pending_;
        havePending_ = false;
      } else if (SDL_PollEvent(&e) == 0) {
        return false;
      }
      if (Translate(e, event)) return true;
    }
  }

  void WaitEvent() override {
    // An event already held is not overwritten; the next NextEvent returns it at once.
    if (havePending_) return;
    // SDL_WaitEventTimeout removes the event it returns, so the event is kept in pending_ for
    // NextEvent.
    if (SDL_WaitEventTimeout(&pending_, 1000) != 0) havePending_ = true;
  }

  void Wake() override {
    // At most one wake event waits in SDL's queue. The flag is cleared when Translate meets that
    // event, or here when the push fails, so a later Wake pushes again.
    if (wakeQueued_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    if (SDL_PushEvent(&e) < 0) wakeQueued_ = false;
  }

 private:
  // Events for windows this back end did not make, or has released, give null and are dropped.
  WindowObject* WindowOf(Uint32 id) {
    auto it = byId_.find(id);
    return it != byId_.end() ? it->second : nullptr;
  }

  // The window's top-left corner as the core knows it.
  POINT Origin(WindowObject* w) {
    // Takes Core's mutex, so NextEvent must be called without that mutex held.
    std::lock_guard<std::mutex> lock(Core::Instance().mutex);
    return POINT{w->rect.left, w->rect.top};
  }

  bool Translate(const SDL_Event& e, DeviceEvent* out) {
    using Kind = DeviceEvent::Kind;
    *out = DeviceEvent{};
    // SDL's millisecond ticks, the same clock NowMs reads.
    out->time = e.common.timestamp;
    if (e.type == wakeEvent_) {
      wakeQueued_ = false;
      return false;
    }
    switch (e.type) {
      case SDL_MOUSEMOTION: {
        WindowObject* w = WindowOf(e.motion.windowID);
        if (w == nullptr) return false;
        const POINT o = Origin(w);
        out->kind = Kind::PointerMove;
        // SDL gives window-relative positions. Adding the core's origin gives screen coordinates:
        // a window at (100, 50) with motion at (10, 20) yields (110, 70).
        out->x = o.x + e.motion.x;
        out->y = o.y + e.motion.y;
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        WindowObject* w = WindowOf(e.button.windowID);
        if (w == nullptr) return false;
        int button;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: button = 0; break;
          case SDL_BUTTON_RIGHT: button = 1; break;
          case SDL_BUTTON_MIDDLE: button = 2; break;
          // Buttons other than left, right and middle, such as the side buttons, are dropped.
          default: return false;
        }
        const POINT o = Origin(w);
        out->kind = Kind::Button;
        out->button = button;
        out->down = e.type == SDL_MOUSEBUTTONDOWN;
        out->x = o.x + e.button.x;
        out->y = o.y + e.button.y;
        return true;
      }
      case SDL_MOUSEWHEEL: {
        // preciseY counts notches and may be fractional. Flipped devices are negated so that
        // positive always means away from the user.
        float steps = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        // Half a notch gives 60 with WHEEL_DELTA at 120. Motion too small to round to a unit is
        // dropped.
        const long delta = std::lround(steps * WHEEL_DELTA);
        if (delta == 0) return false;
        out->kind = Kind::Wheel;
        out->wheel = static_cast<int>(delta);
        return true;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        out->kind = Kind::Key;
        // SDL scan codes are HID usages, which LookUpKey expects.
        out->usage = static_cast<std::uint16_t>(e.key.keysym.scancode);
        out->down = e.type == SDL_KEYDOWN;
        out->repeat = e.key.repeat != 0;
        out->numLock = (e.key.keysym.mod & KMOD_NUM) != 0;
        const SDL_Keycode sym = e.key.keysym.sym;
        // SDL keycodes for these keys are their ASCII characters, so the layout character is
        // passed only for a-z and 0-9. Other keys leave it 0, and the US virtual key stands.
        if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) out->layoutChar = static_cast<char32_t>(sym);
        return true;
      }
      case SDL_TEXTINPUT:
        out->kind = Kind::Text;
        out->text = Utf8ToUtf32(e.text.text);
        // Empty text is dropped.
        return !out->text.empty();
      case SDL_WINDOWEVENT: {
        WindowObject* w = WindowOf(e.window.windowID);
        if (w == nullptr) return false;
        out->window = w;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_LEAVE: out->kind = Kind::PointerLeave; return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED: out->kind = Kind::FocusGained; return true;
          case SDL_WINDOWEVENT_FOCUS_LOST: out->kind = Kind::FocusLost; return true;
          case SDL_WINDOWEVENT_MINIMIZED: out->kind = Kind::Minimized; return true;
          case SDL_WINDOWEVENT_RESTORED: out->kind = Kind::Restored; return true;
          case SDL_WINDOWEVENT_CLOSE: out->kind = Kind::CloseRequest; return true;
          case SDL_WINDOWEVENT_MOVED:
            out->kind = Kind::Moved;
            // data1 and data2 hold the window's new top-left corner in screen coordinates.
            out->x = e.window.data1;
            out->y = e.window.data2;
            return true;
          default: return false;
        }
      }
      default:
        return false;
    }
  }

  std::string WrapForScreen(const std::u16string& text) {
    std::u32string points;
    platform::kernel::ForEachUtf16CodePoint(
        text, [&](char32_t c) { points += platform::kernel::IsSurrogate(c) ? U'\uFFFD' : c; });
    // The limit is two thirds of the screen width: 1920 gives 1280 pixels, and an unknown width
    // gives 640.
    const int limit = boxScreenWidth_ > 0 ? boxScreenWidth_ * 2 / 3 : 640;
    const std::u32string wrapped =
        WrapText(points, limit, [this](const std::u32string& line) { return TextWidth(line); });
    std::string utf8;
    for (char32_t c : wrapped) platform::kernel::AppendUtf8(utf8, c);
    return utf8;
  }

  int TextWidth(const std::u32string& line) {
#ifdef VORNAK_HAVE_XLIB
    if (XFontSet fonts = BoxFonts()) {
      std::string utf8;
      for (char32_t c : line) platform::kernel::AppendUtf8(utf8, c);
      return Xutf8TextEscapement(fonts, utf8.data(), static_cast<int>(utf8.size()));
    }
#endif
    // Fallback estimate: 50 characters measure 500 pixels.
    return static_cast<int>(line.size()) * kEstimatedGlyphWidth;
  }

#ifdef VORNAK_HAVE_XLIB
  // Any thread (boxes are shown from several).
  XFontSet BoxFonts() {
    // call_once makes the font set only once, even when boxes open on several threads. If there is
    // no display or creation fails, boxFonts_ stays null and TextWidth estimates.
    std::call_once(boxFontsMade_, [this] {
      if (display_ == nullptr) return;
      char** missing = nullptr;
      int missingCount = 0;
      char* fallback = nullptr;
      boxFonts_ = XCreateFontSet(display_, kBoxFontPattern, &missing, &missingCount, &fallback);
      if (missing != nullptr) XFreeStringList(missing);
    });
    return boxFonts_;
  }

  // A second X connection of this back end's own, opened only under the x11 driver. Null means SDL
  // alone answers.
  Display* display_ = nullptr;
  std::once_flag boxFontsMade_;
  XFontSet boxFonts_ = nullptr;
#endif
  int boxScreenWidth_ = 0;
  Uint32 wakeEvent_ = 0;
  // Atomic because Wake runs on any thread while Translate clears the flag on the main thread.
  std::atomic<bool> wakeQueued_{false};
  SDL_Event pending_{};
  bool havePending_ = false;
  // Filled by CreateNative and emptied by ReleaseNative; read by WindowOf on the main thread.
  std::map<Uint32, WindowObject*> byId_;
  std::map<int, SDL_Cursor*> cursors_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() {
  auto backend = std::make_unique<SdlBackend>();
  // Null when Start fails, for example when no real display is available and no dummy driver was
  // asked for by name.
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace platform::window
