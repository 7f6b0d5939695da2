// The windowing half of the platform layer: window classes and windows, the message queue, raw keyboard input,
// mouse tracking, cursors, message boxes and the clipboard, with Win32 names and numeric values, over SDL2.
//
// Threads. Windows belong to the thread that created them (the main thread); GetMessageW, DispatchMessageW and
// the calls that change a window run there. PostMessageW, GetWindowRect, GetForegroundWindow, GetCursorPos and the
// clipboard work from any thread; ShowWindow, MoveWindow, SetCursorPos, SetForegroundWindow called from another
// thread are carried out asynchronously on the main thread (they never wait for it).
//
// The single message queue holds posted messages first, then input messages made from the devices as the queue
// runs dry: WM_INPUT (keyboard only, after RegisterRawInputDevices), WM_KEYDOWN/WM_KEYUP (WM_SYS... while Alt is
// held), WM_CHAR in UTF-16 units, mouse messages 0x200-0x20A with double clicks for classes with CS_DBLCLKS, and
// WM_MOUSELEAVE after TrackMouseEvent (one-shot). WM_SETCURSOR is sent to the window procedure before mouse
// messages inside the window, as WM_CREATE and WM_DESTROY are sent by CreateWindowExW and DestroyWindow.
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

// Handles of the windowing layer. Opaque outside the layer.
struct CursorObject;
struct IconObject;
struct GdiObject;
struct MenuObject;
struct RawInputObject;
using HCURSOR = CursorObject*;
using HICON = IconObject*;
using HGDIOBJ = GdiObject*;
using HBRUSH = GdiObject*;
using HMENU = MenuObject*;
using HRAWINPUT = RawInputObject*;
using HGLOBAL = HANDLE;  // GlobalAlloc memory; only GlobalLock and its companions read it
using ATOM = WORD;
using USHORT = std::uint16_t;
using PUINT = UINT*;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define LOWORD(l) (static_cast<WORD>(static_cast<ULONG_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<ULONG_PTR>(l) >> 16) & 0xFFFF))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))

// Error codes of this layer (GetLastError). A window that cannot be made because the display cannot be opened
// fails with ERROR_GEN_FAILURE.
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_CLIPBOARD_NOT_OPEN 1418u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

// Messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_SETCURSOR 0x0020u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_INPUT 0x00FFu
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEWHEEL 0x020Au
#define WM_MOUSELEAVE 0x02A3u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// Mouse key state (wParam of mouse messages) and the wheel step.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define WHEEL_DELTA 120

// Hit-test code of WM_SETCURSOR (low word of lParam).
#define HTCLIENT 1

// Key message lParam bits: repeat count 0-15, scan code 16-23, extended (E0) 24, previous state 30, transition 31.
#define KF_EXTENDED 0x0100u

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds of the layer's monotonic clock
  POINT pt;    // cursor position (screen) when the message was made
  DWORD lPrivate;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// Window styles. A window without WS_CAPTION is borderless.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_APPWINDOW 0x00040000u
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// Module, class and window.
HINSTANCE GetModuleHandleW(LPCWSTR moduleName);  // the program for NULL; NULL with ERROR_MOD_NOT_FOUND otherwise
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND window, int command);  // returns whether the window was visible before
HWND SetActiveWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND SetFocus(HWND window);
HWND GetForegroundWindow();
HWND GetFocus();
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
int GetSystemMetrics(int index);
UINT GetDoubleClickTime();
HGDIOBJ GetStockObject(int object);

// The message queue.
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);  // 0 on WM_QUIT, -1 on error
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // any thread
void PostQuitMessage(int exitCode);

// Raw input (keyboard only).
#define RIM_TYPEMOUSE 0u
#define RIM_TYPEKEYBOARD 1u
#define RIM_TYPEHID 2u
#define RIM_INPUT 0u
#define RIM_INPUTSINK 1u
#define RID_INPUT 0x10000003u
#define RID_HEADER 0x10000005u
#define RIDEV_REMOVE 0x00000001u
#define RIDEV_INPUTSINK 0x00000100u
#define RI_KEY_MAKE 0u
#define RI_KEY_BREAK 1u
#define RI_KEY_E0 2u
#define RI_KEY_E1 4u

struct RAWINPUTDEVICE {
  USHORT usUsagePage;
  USHORT usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
};

struct RAWINPUTHEADER {
  DWORD dwType;
  DWORD dwSize;
  HANDLE hDevice;
  WPARAM wParam;
};

struct RAWMOUSE {
  USHORT usFlags;
  union {
    ULONG ulButtons;
    struct {
      USHORT usButtonFlags;
      USHORT usButtonData;
    } buttons;
  } u;
  ULONG ulRawButtons;
  LONG lLastX;
  LONG lLastY;
  ULONG ulExtraInformation;
};

struct RAWKEYBOARD {
  USHORT MakeCode;  // PC/AT scan code set 1, without the E0/E1 prefix
  USHORT Flags;     // RI_KEY_BREAK, RI_KEY_E0, RI_KEY_E1
  USHORT Reserved;
  USHORT VKey;      // VK_SHIFT, VK_CONTROL and VK_MENU for either side; 255 for fake keys
  UINT Message;     // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
  ULONG ExtraInformation;
};

struct RAWHID {
  DWORD dwSizeHid;
  DWORD dwCount;
  BYTE bRawData[1];
};

struct RAWINPUT {
  RAWINPUTHEADER header;
  union {
    RAWMOUSE mouse;
    RAWKEYBOARD keyboard;
    RAWHID hid;
  } data;
};

static_assert(sizeof(RAWINPUTHEADER) == 24, "RAWINPUTHEADER is 24 bytes on 64-bit Windows");
static_assert(sizeof(RAWKEYBOARD) == 16, "RAWKEYBOARD is 16 bytes");
static_assert(sizeof(RAWINPUT) == 48, "RAWINPUT is 48 bytes on 64-bit Windows");
static_assert(sizeof(MSG) == 48, "MSG is 48 bytes on 64-bit Windows");

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// RID_INPUT copies the record (header and keyboard data, 40 bytes) of a WM_INPUT message's lParam while that
// message is the current or a queued one. With data NULL it stores the size needed and returns 0. A short buffer
// or a wrong header size returns (UINT)-1.
UINT GetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize);

// Virtual keys.
#define VK_LBUTTON 0x01u
#define VK_RBUTTON 0x02u
#define VK_CANCEL 0x03u
#define VK_MBUTTON 0x04u
#define VK_BACK 0x08u
#define VK_TAB 0x09u
#define VK_CLEAR 0x0Cu
#define VK_RETURN 0x0Du
#define VK_SHIFT 0x10u
#define VK_CONTROL 0x11u
#define VK_MENU 0x12u
#define VK_PAUSE 0x13u
#define VK_CAPITAL 0x14u
#define VK_ESCAPE 0x1Bu
#define VK_SPACE 0x20u
#define VK_PRIOR 0x21u
#define VK_NEXT 0x22u
#define VK_END 0x23u
#define VK_HOME 0x24u
#define VK_LEFT 0x25u
#define VK_UP 0x26u
#define VK_RIGHT 0x27u
#define VK_DOWN 0x28u
#define VK_SNAPSHOT 0x2Cu
#define VK_INSERT 0x2Du
#define VK_DELETE 0x2Eu
#define VK_LWIN 0x5Bu
#define VK_RWIN 0x5Cu
#define VK_APPS 0x5Du
#define VK_NUMPAD0 0x60u
#define VK_NUMPAD1 0x61u
#define VK_NUMPAD2 0x62u
#define VK_NUMPAD3 0x63u
#define VK_NUMPAD4 0x64u
#define VK_NUMPAD5 0x65u
#define VK_NUMPAD6 0x66u
#define VK_NUMPAD7 0x67u
#define VK_NUMPAD8 0x68u
#define VK_NUMPAD9 0x69u
#define VK_MULTIPLY 0x6Au
#define VK_ADD 0x6Bu
#define VK_SEPARATOR 0x6Cu
#define VK_SUBTRACT 0x6Du
#define VK_DECIMAL 0x6Eu
#define VK_DIVIDE 0x6Fu
#define VK_F1 0x70u
#define VK_F2 0x71u
#define VK_F3 0x72u
#define VK_F4 0x73u
#define VK_F5 0x74u
#define VK_F6 0x75u
#define VK_F7 0x76u
#define VK_F8 0x77u
#define VK_F9 0x78u
#define VK_F10 0x79u
#define VK_F11 0x7Au
#define VK_F12 0x7Bu
#define VK_NUMLOCK 0x90u
#define VK_SCROLL 0x91u
#define VK_LSHIFT 0xA0u
#define VK_RSHIFT 0xA1u
#define VK_LCONTROL 0xA2u
#define VK_RCONTROL 0xA3u
#define VK_LMENU 0xA4u
#define VK_RMENU 0xA5u
#define VK_OEM_1 0xBAu
#define VK_OEM_PLUS 0xBBu
#define VK_OEM_COMMA 0xBCu
#define VK_OEM_MINUS 0xBDu
#define VK_OEM_PERIOD 0xBEu
#define VK_OEM_2 0xBFu
#define VK_OEM_3 0xC0u
#define VK_OEM_4 0xDBu
#define VK_OEM_5 0xDCu
#define VK_OEM_6 0xDDu
#define VK_OEM_7 0xDEu
#define VK_OEM_102 0xE2u

// MapVirtualKeyW translations. Scan codes of set 1; with MAPVK_VSC_TO_VK_EX and MAPVK_VK_TO_VSC_EX an E0 key's
// scan code carries 0xE0 in its high byte. Left and right keys are told apart by VSC_TO_VK_EX (0x2A -> VK_LSHIFT,
// 0x36 -> VK_RSHIFT, 0x1D -> VK_LCONTROL, 0xE01D -> VK_RCONTROL, 0x38 -> VK_LMENU, 0xE038 -> VK_RMENU). 0 when
// there is no translation.
#define MAPVK_VK_TO_VSC 0u
#define MAPVK_VSC_TO_VK 1u
#define MAPVK_VK_TO_CHAR 2u
#define MAPVK_VSC_TO_VK_EX 3u
#define MAPVK_VK_TO_VSC_EX 4u
UINT MapVirtualKeyW(UINT code, UINT mapType);

// Mouse tracking.
#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_QUERY 0x40000000u
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
// TME_LEAVE arms one WM_MOUSELEAVE for the window; it comes at once when the pointer is not inside the window.
// TME_HOVER is not supported (FALSE, ERROR_NOT_SUPPORTED).
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

// Cursor.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// System cursors (instance NULL) only: the program carries no cursor or icon resources here, so other names give
// NULL with ERROR_RESOURCE_NAME_NOT_FOUND.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
HCURSOR GetCursor();
int ShowCursor(BOOL show);          // returns the new display count; the cursor shows while it is >= 0

// Message boxes: shown on the calling thread, modal, owned by the given window.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
// The pressed button, or 0 when the box could not be shown. Closing the box counts as its cancelling button
// (Cancel, else No, else OK).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Clipboard (text only).
#define CF_TEXT 1u
#define CF_UNICODETEXT 13u
BOOL IsClipboardFormatAvailable(UINT format);
BOOL OpenClipboard(HWND owner);  // fails while another thread has it open
BOOL CloseClipboard();
BOOL EmptyClipboard();           // the clipboard must be open
HANDLE GetClipboardData(UINT format);  // owned by the clipboard; valid until it changes
HANDLE SetClipboardData(UINT format, HANDLE memory);  // takes over GlobalAlloc memory holding NUL-ended UTF-16

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND 0x0042u
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);  // FALSE once the lock count is 0 again
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);  // NULL on success
