// The windowing layer's core: windows, the message queue and the turning of device events into messages, shared by
// the SDL back end and the headless one. Internal to platform/window.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

struct CursorObject {
  int systemId;  // IDC_* number
};

struct WindowObject {
  std::u16string className;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  HCURSOR classCursor = nullptr;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};
  bool visible = false;
  bool minimized = false;
  bool leaveArmed = false;  // TrackMouseEvent(TME_LEAVE) waiting for the pointer to leave
  bool destroying = false;
  std::thread::id owner;
  void* native = nullptr;  // the back end's window
};

namespace platform::window {

// One event of the devices or of the window system, as a back end reports it.
struct DeviceEvent {
  enum class Kind {
    PointerMove,   // x, y: screen position
    PointerLeave,  // the pointer left every window of the program
    Button,        // button (0 left, 1 right, 2 middle), down, x, y (or atPointer: where the pointer is)
    Wheel,         // wheel in WHEEL_DELTA units (positive away from the user)
    Key,           // usage, down, repeat, numLock, layoutChar
    Text,          // text typed (after the key)
    FocusGained,   // window
    FocusLost,     // window
    Moved,         // window, x, y: its new top-left corner
    Minimized,     // window
    Restored,      // window
    CloseRequest,  // window: the user asked the window system to close it
  };
  Kind kind = Kind::PointerMove;
  DWORD time = 0;
  HWND window = nullptr;
  int x = 0;
  int y = 0;
  int button = 0;
  bool down = false;
  bool atPointer = false;
  bool repeat = false;
  int wheel = 0;
  std::uint16_t usage = 0;
  bool numLock = false;
  char32_t layoutChar = 0;
  std::u32string text;
};

// What a back end does for the core. Calls marked "main" come only from the thread that owns the windows.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool Headless() const = 0;
  virtual DWORD NowMs() = 0;
  virtual void ScreenSize(int* width, int* height) = 0;  // main
  virtual bool CreateNative(WindowObject* window) = 0;   // main; the window starts hidden
  virtual void ReleaseNative(WindowObject* window) = 0;  // main
  // Main. Whether the window is minimised now, as the window system tells: a request it has not carried out (yet,
  // or ever: a bare X server has nobody to minimise windows) leaves the window as it was; later changes come as
  // Minimized and Restored events.
  virtual bool ApplyShow(WindowObject* window, int command) = 0;
  virtual void ApplyMove(WindowObject* window, int x, int y, int width, int height) = 0;  // main
  // Raise, and give the keyboard focus (main). True when the window has the focus now; otherwise the focus
  // comes as a FocusGained event.
  virtual bool ApplyRaise(WindowObject* window) = 0;
  virtual bool ApplyFocus(WindowObject* window) = 0;
  virtual bool QueryCursor(POINT* point) = 0;  // main; false: the core's last known position holds
  virtual void Warp(int x, int y) = 0;         // main
  virtual void ApplyCursor(int systemId) = 0;  // main; 0 hides nothing, it sets no cursor
  virtual void ApplyCursorVisible(bool visible) = 0;  // main
  // Any thread. The pressed button (IDOK ...), -1 when the box was closed without one, 0 when it cannot be shown.
  virtual int ShowBox(WindowObject* owner, const std::u16string& text, const std::u16string& caption, UINT type) = 0;
  virtual bool ClipboardFromAnyThread() const = 0;
  virtual bool ReadClipboard(std::u16string* text) = 0;    // main unless ClipboardFromAnyThread
  virtual void WriteClipboard(const std::u16string& text) = 0;  // main unless ClipboardFromAnyThread
  virtual bool NextEvent(DeviceEvent* event) = 0;  // main; false when none is waiting
  virtual void WaitEvent() = 0;                    // main; returns on an event, on Wake, or after a while
  virtual void Wake() = 0;                         // any thread
};

std::unique_ptr<Backend> MakeSdlBackend();  // null when the display cannot be opened
#ifdef VORNAK_TEST_SEAMS
class HeadlessBackend;
std::unique_ptr<Backend> MakeHeadlessBackend();
#endif

// The layer's one instance.
class Core {
 public:
  static Core& Instance();

  // Picks and starts the back end on first use; null when none can start.
  Backend* EnsureBackend();
  Backend* CurrentBackend();  // without starting one
#ifdef VORNAK_TEST_SEAMS
  void RequestHeadless();
  bool HeadlessRequested();
  HeadlessBackend* Headless();  // the headless back end, started when requested; null otherwise
  void ResetForTests();
#endif

  bool IsMainThread();
  // Runs fn on the main thread: now when called there, else queued (the call does not wait).
  void RunOnMainThread(std::function<void()> fn);
  // Runs fn on the main thread and waits up to timeoutMs for it; false when it did not run in time (it may still
  // run later) or the main thread no longer serves its queue. fn must own what it touches.
  bool CallOnMainThread(const std::function<void()>& fn, DWORD timeoutMs);

  std::mutex mutex;  // guards everything below and the windows' fields

  // Windows and classes.
  struct WindowClass {
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
  };
  std::map<std::u16string, WindowClass> classes;
  std::vector<std::unique_ptr<WindowObject>> windows;  // live windows
  std::vector<std::unique_ptr<WindowObject>> retired;  // destroyed; native window released with the class
  WindowObject* Find(HWND window);                     // live window or null (mutex held)
  WindowObject* WindowAt(int x, int y);                // mutex held
  bool havePumpThread = false;
  std::thread::id mainThread;

  // The queue.
  std::deque<MSG> queue;
  bool quitPending = false;
  int quitCode = 0;
  bool loopEnded = false;  // WM_QUIT was taken: nobody serves the main thread's tasks any more
  std::deque<std::function<void()>> tasks;
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // mutex held
  // Takes the next message matching the filter; raw input of the previous one is dropped. Does not wait.
  bool Take(MSG* msg, HWND window, UINT filterMin, UINT filterMax, bool remove);
  bool RunTasks();  // main; true when any ran

  // Raw keyboard input.
  bool rawKeyboard = false;
  HWND rawKeyboardTarget = nullptr;
  std::uint64_t nextRawId = 1;
  std::map<std::uint64_t, RAWINPUT> rawRecords;
  std::uint64_t currentRaw = 0;

  // Pointer, buttons and keys.
  POINT cursor{0, 0};
  WindowObject* hover = nullptr;  // the window the pointer is in, for WM_MOUSELEAVE
  bool pointerOutside = true;     // the back end reported the pointer outside every window
  unsigned buttons = 0;           // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON
  WindowObject* capture = nullptr;  // receives the mouse while a button is held
  struct Click {
    bool valid = false;
    int button = 0;
    DWORD time = 0;
    POINT at{0, 0};
    WindowObject* window = nullptr;
  } lastClick;
  bool shiftDown[2] = {false, false};
  bool controlDown[2] = {false, false};
  bool altDown[2] = {false, false};
  LPARAM lastKeyLParam = 1;
  WindowObject* focus = nullptr;
  WindowObject* foreground = nullptr;
  WindowObject* active = nullptr;
  // Turns one device event into messages (main; mutex not held). WM_SETCURSOR is sent to the window procedure
  // after the mutex is released.
  void Convert(const DeviceEvent& event);
  struct Send {
    HWND window;
    WNDPROC proc;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };

  // Cursor shown by the program.
  HCURSOR currentCursor = nullptr;
  int cursorCount = 0;

  // Clipboard.
  bool clipboardOpen = false;
  std::thread::id clipboardOwner;
  HANDLE clipboardData = nullptr;  // GlobalAlloc block owned by the clipboard
  bool RefreshClipboard();         // reads the system clipboard into clipboardData (mutex not held)

 private:
  Core() = default;
  void Leave(WindowObject* window);  // mutex held
  void ConvertLocked(const DeviceEvent& event, std::vector<Send>* sends);
  unsigned KeyFlags() const;
  std::mutex backendMutex_;
  std::unique_ptr<Backend> backend_;
  std::atomic<Backend*> backendPointer_{nullptr};
  bool backendTried_ = false;
#ifdef VORNAK_TEST_SEAMS
  bool headlessRequested_ = false;
#endif
};

// Breaks text into lines no wider than maxWidth as width measures them: at spaces, else after a path separator,
// else between characters. Line breaks of the text stay; a single character wider than maxWidth gets a line of its
// own.
std::u32string WrapText(const std::u32string& text, int maxWidth,
                        const std::function<int(const std::u32string&)>& width);

// GlobalAlloc memory.
struct GlobalBlock {
  std::uint32_t magic = 0x474C4F42u;
  int locks = 0;
  std::vector<unsigned char> bytes;
};
GlobalBlock* BlockOf(HANDLE memory);
HANDLE MakeTextBlock(const std::u16string& text);

// UTF conversions for the back ends.
std::string ToUtf8(const std::u16string& text);
std::u32string Utf8ToUtf32(const char* text);
std::u16string FromWide(LPCWSTR text);  // NUL-ended; empty for null

}  // namespace platform::window
