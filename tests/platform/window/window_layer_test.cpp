// The windowing layer on its headless back end: device events become the messages a Win32 program expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window/core.h"
#include "platform/window/testing.h"

namespace usage = platform::window::testing::usage;
using platform::window::testing::FocusWindow;
using platform::window::testing::Key;
using platform::window::testing::LeavePointer;
using platform::window::testing::MovePointer;
using platform::window::testing::PressButton;

namespace {

// Filled by RecordingProc, so it holds only what reaches the window procedure directly. Take
// removes posted messages without dispatching them, so they never land here.
std::vector<MSG> gSent;  // messages sent (not posted) to the window procedure

// Records every call with time and point left at zero, then defers to DefWindowProcW so that
// default handling still happens. One example is showing the class cursor on WM_SETCURSOR.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  gSent.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}, 0});
  return DefWindowProcW(window, message, wParam, lParam);
}

// Drains the queue with PM_REMOVE and never dispatches, returning messages in arrival order. Since
// the layer reads device events only once the queue runs dry, this call is also what turns pending
// pointer and key events into messages.
std::vector<MSG> Take() {
  std::vector<MSG> messages;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) messages.push_back(msg);
  return messages;
}

// Reduces messages to their ids so a whole sequence can be compared at once.
std::vector<UINT> Kinds(const std::vector<MSG>& messages) {
  std::vector<UINT> kinds;
  for (const MSG& m : messages) kinds.push_back(m.message);
  return kinds;
}

// Each test starts from the headless back end with the layer's state reset and one fresh, shown,
// foreground window. Later checks of clicks and keys rely on that window being in front.
class WindowLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::UseHeadless();
    platform::window::testing::Reset();
    gSent.clear();
    // CS_DBLCLKS is what lets a second press become WM_LBUTTONDBLCLK. The plain-class part of
    // ThirdPressStartsANewPair shows that without it the press stays WM_LBUTTONDOWN.
    window = MakeWindow(u"Test class", CS_DBLCLKS);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    // Asserted here because an unfocused window gets no keys and a window taken out of the
    // foreground gets nothing to compare.
    ASSERT_EQ(GetForegroundWindow(), window);
  }

  // A window at (100, 50), 400 x 300.
  HWND MakeWindow(const char16_t* className, UINT classStyle) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = classStyle;
    wc.lpfnWndProc = RecordingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    // Yields nullptr if registration fails, and every caller asserts on it.
    if (RegisterClassExW(&wc) == 0) return nullptr;
    // A WS_POPUP window at screen (100, 50), sized 400 x 300. The tests expect its client origin
    // at that same point, so screen (150, 100) is client (50, 50).
    return CreateWindowExW(0, className, u"Test", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }

  HWND window = nullptr;
};

TEST_F(WindowLayerTest, SecondPressBecomesDoubleClickOnlyWithinTimeAndDistance) {
  struct Case {
    const char* name;
    int firstButton;
    int secondButton;
    DWORD delay;
    int dx;
    int dy;
    UINT expected;
  };
  // The cases bracket the limits. A second press 200 or 300 ms later still pairs but 600 ms does
  // not, two pixels off on both axes pairs but three on one axis does not, and a different button
  // never pairs.
  const Case cases[] = {
      {"same place soon", 0, 0, 200, 0, 0, WM_LBUTTONDBLCLK},
      {"two pixels away", 0, 0, 200, 2, -2, WM_LBUTTONDBLCLK},
      {"right button", 1, 1, 300, 1, 1, WM_RBUTTONDBLCLK},
      {"too late", 0, 0, 600, 0, 0, WM_LBUTTONDOWN},
      {"three pixels away", 0, 0, 100, 3, 0, WM_LBUTTONDOWN},
      {"other button", 0, 1, 100, 0, 0, WM_RBUTTONDOWN},
  };
  DWORD t = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts 5000 ms after the last, far beyond the 600 ms that already fails. This
    // keeps the previous case's second click from pairing with this case's first press.
    t += 5000;
    MovePointer(150, 100, t);
    PressButton(c.firstButton, true, t);
    PressButton(c.firstButton, false, t + 50);
    // The pointer reaches the second spot at the same moment as the second press, so that press
    // carries the offset position.
    MovePointer(150 + c.dx, 100 + c.dy, t + c.delay);
    PressButton(c.secondButton, true, t + c.delay);
    PressButton(c.secondButton, false, t + c.delay + 50);
    std::vector<MSG> messages = Take();
    std::vector<MSG> presses;
    // Dropping moves and releases leaves exactly the two presses, and only the second one varies
    // by case.
    for (const MSG& m : messages)
      if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP && m.message != WM_RBUTTONUP) presses.push_back(m);
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[1].message, c.expected);
    // Client coordinates: the window is at (100, 50).
    EXPECT_EQ(GET_X_LPARAM(presses[1].lParam), 50 + c.dx);
    // Worked example: pointer at 100 + dy on screen minus the window top of 50 gives 50 + dy. The
    // x coordinate works the same way with 150 + dx minus 100.
    EXPECT_EQ(GET_Y_LPARAM(presses[1].lParam), 50 + c.dy);
  }
}

TEST_F(WindowLayerTest, ThirdPressStartsANewPairAndClassesWithoutDoubleClicksGetNone) {
  MovePointer(150, 100, 1000);
  // Four presses 100 ms apart at one spot pair up as first and second, then third and fourth. The
  // third press is not a second double click.
  for (DWORD t : {1000u, 1100u, 1200u, 1300u}) {
    PressButton(0, true, t);
    PressButton(0, false, t + 10);
  }
  std::vector<UINT> downs;
  for (const MSG& m : Take())
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONDBLCLK) downs.push_back(m.message);
  EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));

  HWND plain = MakeWindow(u"Plain class", 0);
  ASSERT_NE(plain, nullptr);
  // The window is moved to x 600, clear of the first window's 100..500 span, so the pointer at
  // (650, 100) lands only in it. FALSE asks for no repaint.
  MoveWindow(plain, 600, 50, 200, 200, FALSE);
  ShowWindow(plain, SW_SHOW);
  MovePointer(650, 100, 5000);
  PressButton(0, true, 5000);
  PressButton(0, false, 5010);
  // This second press comes 100 ms after the first at the same spot, which would pair in a
  // CS_DBLCLKS class. Here it stays a plain press and goes to the window under the pointer.
  PressButton(0, true, 5100);
  std::vector<MSG> messages = Take();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().message, WM_LBUTTONDOWN);
  EXPECT_EQ(messages.back().hwnd, plain);
}

TEST_F(WindowLayerTest, MouseLeaveComesOnceAfterTrackingAndAtOnceWhenOutside) {
  // The fields are size, flags, target and hover time. The target is filled in afterwards because
  // the window exists only once SetUp has run.
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, nullptr, 0};
  track.hwndTrack = window;

  MovePointer(150, 100);
  // The move into the window is drained first, so the next check sees only what arming produces.
  Take();
  ASSERT_TRUE(TrackMouseEvent(&track));
  EXPECT_TRUE(Take().empty());  // inside: armed, nothing yet
  MovePointer(50, 20);          // out
  MovePointer(150, 100);        // in again
  MovePointer(50, 20);          // out again, not re-armed
  std::vector<UINT> kinds = Kinds(Take());
  // Counted rather than compared because the re-entry also yields WM_MOUSEMOVE. A count of one
  // shows that delivering the leave disarms tracking.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WM_MOUSELEAVE), 1);

  // Armed while outside: the leave is due at once.
  ASSERT_TRUE(TrackMouseEvent(&track));
  // The pointer was left at (50, 20), left of the window's x 100, so arming there queues the leave
  // immediately.
  EXPECT_EQ(Kinds(Take()), std::vector<UINT>{WM_MOUSELEAVE});

  // The window system's own leave notice counts as well.
  MovePointer(150, 100);
  EXPECT_EQ(Kinds(Take()), std::vector<UINT>{WM_MOUSEMOVE});
  ASSERT_TRUE(TrackMouseEvent(&track));
  LeavePointer();
  EXPECT_EQ(Kinds(Take()), std::vector<UINT>{WM_MOUSELEAVE});
}

TEST_F(WindowLayerTest, MouseLeaveWaitsForTheButtonReleaseOfADrag) {
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, nullptr, 0};
  track.hwndTrack = window;
  MovePointer(150, 100);
  Take();
  ASSERT_TRUE(TrackMouseEvent(&track));
  // The press inside the window makes the later move outside still go to this window, and it holds
  // back the leave.
  PressButton(0, true);
  MovePointer(20, 20);  // dragged out: the window keeps the mouse
  std::vector<MSG> during = Take();
  ASSERT_EQ(Kinds(during), (std::vector<UINT>{WM_LBUTTONDOWN, WM_MOUSEMOVE}));
  // Worked example: screen x 20 minus window left 100 gives -80.
  EXPECT_EQ(GET_X_LPARAM(during[1].lParam), -80);  // client coordinates outside the window
  PressButton(0, false);
  // The release comes first, and only then the leave that was held back during the drag.
  EXPECT_EQ(Kinds(Take()), (std::vector<UINT>{WM_LBUTTONUP, WM_MOUSELEAVE}));
}

TEST_F(WindowLayerTest, MovesInsideTheWindowAskForTheCursorFirst) {
  gSent.clear();
  MovePointer(150, 100);
  EXPECT_TRUE(gSent.empty());  // devices are read as the queue runs dry
  EXPECT_EQ(Kinds(Take()), std::vector<UINT>{WM_MOUSEMOVE});
  // Exactly one sent message. wParam names the window under the pointer, the low word of lParam is
  // the hit-test code and the high word is the mouse message that triggered the query.
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(gSent[0].message, WM_SETCURSOR);
  EXPECT_EQ(gSent[0].wParam, reinterpret_cast<WPARAM>(window));
  EXPECT_EQ(LOWORD(gSent[0].lParam), HTCLIENT);
  EXPECT_EQ(HIWORD(gSent[0].lParam), WM_MOUSEMOVE);
  // DefWindowProcW shows the class cursor.
  EXPECT_EQ(platform::window::testing::DisplayedCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // Outside the window nothing is asked.
  gSent.clear();
  MovePointer(20, 20);
  // Nothing is pressed, so a move outside the window produces no message at all, unlike the drag
  // in the previous test.
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(gSent.empty());
}

TEST_F(WindowLayerTest, MinimisedOnlyWhenTheWindowSystemSaysSoAndOnlyThenDeafToClicks) {
  // Clicks a second apart: never a double click.
  DWORD time = platform::window::testing::Now();
  // Press and release share one time. The lambda returns the ids drained after the click.
  const auto click = [&] {
    time += 1000;
    PressButton(0, true, time);
    PressButton(0, false, time);
    return Kinds(Take());
  };
  const std::vector<UINT> clicked = {WM_LBUTTONDOWN, WM_LBUTTONUP};
  // With a window manager the window goes; on a bare X server it stays on screen and must keep taking input.
  for (const bool windowManager : {true, false}) {
    SCOPED_TRACE(windowManager ? "window manager" : "bare X server");
    platform::window::testing::SetWindowManager(windowManager);
    SetForegroundWindow(window);
    MovePointer(150, 100);
    // The move is drained so that click() sees only the down and up messages.
    Take();
    ShowWindow(window, SW_MINIMIZE);
    // With a window manager the window becomes iconic and loses the foreground, and clicks are
    // dropped. Without one it stays neither iconic nor cleared, and clicks arrive.
    EXPECT_EQ(IsIconic(window) != FALSE, windowManager);
    EXPECT_EQ(GetForegroundWindow(), windowManager ? nullptr : window);
    EXPECT_EQ(click(), windowManager ? std::vector<UINT>{} : clicked);
    // Restoring brings back normal input in both modes.
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(click(), clicked);
  }
}

TEST(WrapText, BreaksAtSpacesThenPathSeparatorsThenAnywhere) {
  // One unit a character, W three.
  const auto width = [](const std::u32string& line) {
    int units = 0;
    for (char32_t c : line) units += c == U'W' ? 3 : 1;
    return units;
  };
  const struct {
    std::u32string text;
    std::u32string wrapped;
  } cases[] = {
      {U"fits as is", U"fits as is"},
      {U"the quick brown fox jumps", U"the quick\nbrown fox\njumps"},
      {U"kept\nbreaks stay where they are", U"kept\nbreaks\nstay where\nthey are"},
      {U"many    spaces   between", U"many\nspaces\nbetween"},
      {U"/usr/games/vornak.exe", U"/usr/\ngames/\nvornak.exe"},
      {U"C:\\Games\\Vornak.exe", U"C:\\Games\\\nVornak.exe"},
      {U"see /abcdefghijkl", U"see\n/abcdefghi\njkl"},
      {U"abcdefghijklmnopqrstuvwxy", U"abcdefghij\nklmnopqrst\nuvwxy"},
      {U"WWWWx", U"WWW\nWx"},
      {U"", U""},
  };
  for (const auto& c : cases) {
    // Worked example with a limit of 10: "the quick" is 9 units, and adding " brown" would make
    // 15, so the line breaks at that space. Without spaces it breaks after a separator:
    // "/usr/games/" would be 11, so the line ends at "/usr/" and "vornak.exe" fits at exactly 10.
    // "WWWW" would be 12, so three Ws go on the first line.
    const std::u32string wrapped = platform::window::WrapText(c.text, 10, width);
    EXPECT_TRUE(wrapped == c.wrapped) << std::string(c.text.begin(), c.text.end()) << " became "
                                      << std::string(wrapped.begin(), wrapped.end());
  }
  // A character wider than the limit has a line of its own.
  EXPECT_EQ(platform::window::WrapText(U"WWx", 2, width), U"W\nW\nx");
}

TEST_F(WindowLayerTest, RawKeyboardRecordsCarrySetOneScanCodesAndVirtualKeys) {
  // Usage page 1, usage 6 is the HID generic-desktop keyboard, delivered to this window.
  RAWINPUTDEVICE device{1, 6, 0, window};
  ASSERT_TRUE(RegisterRawInputDevices(&device, 1, sizeof(device)));
  struct Case {
    const char* name;
    std::uint16_t usage;
    bool numLock;
    USHORT makeCode;
    bool e0;
    USHORT vkey;
    UINT keyMessage;
  };
  const Case cases[] = {
      {"left control", usage::LeftControl, false, 0x1D, false, VK_CONTROL, WM_KEYDOWN},
      {"right control", usage::RightControl, false, 0x1D, true, VK_CONTROL, WM_KEYDOWN},
      {"left shift", usage::LeftShift, false, 0x2A, false, VK_SHIFT, WM_KEYDOWN},
      {"right shift", usage::RightShift, false, 0x36, false, VK_SHIFT, WM_KEYDOWN},
      {"left alt", usage::LeftAlt, false, 0x38, false, VK_MENU, WM_SYSKEYDOWN},
      {"right alt", usage::RightAlt, false, 0x38, true, VK_MENU, WM_SYSKEYDOWN},
      {"V", usage::V, false, 0x2F, false, 'V', WM_KEYDOWN},
      {"escape", usage::Escape, false, 0x01, false, VK_ESCAPE, WM_KEYDOWN},
      {"enter", usage::Enter, false, 0x1C, false, VK_RETURN, WM_KEYDOWN},
      {"keypad enter", usage::KeypadEnter, false, 0x1C, true, VK_RETURN, WM_KEYDOWN},
      {"home", usage::Home, false, 0x47, true, VK_HOME, WM_KEYDOWN},
      {"left arrow", usage::Left, true, 0x4B, true, VK_LEFT, WM_KEYDOWN},
      {"delete", usage::Delete, false, 0x53, true, VK_DELETE, WM_KEYDOWN},
      {"keypad 7, NumLock off", usage::Keypad7, false, 0x47, false, VK_HOME, WM_KEYDOWN},
      {"keypad 7, NumLock on", usage::Keypad7, true, 0x47, false, VK_NUMPAD7, WM_KEYDOWN},
      {"keypad 5, NumLock off", usage::Keypad5, false, 0x4C, false, VK_CLEAR, WM_KEYDOWN},
      {"keypad 0, NumLock off", usage::Keypad0, false, 0x52, false, VK_INSERT, WM_KEYDOWN},
      {"keypad period, NumLock off", usage::KeypadPeriod, false, 0x53, false, VK_DELETE, WM_KEYDOWN},
      {"keypad period, NumLock on", usage::KeypadPeriod, true, 0x53, false, VK_DECIMAL, WM_KEYDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NumLock changes only the unextended keypad keys. Keypad 7 gives VK_HOME when off and
    // VK_NUMPAD7 when on, while the E0 left arrow stays VK_LEFT.
    platform::window::testing::SetNumLock(c.numLock);
    for (bool down : {true, false}) {
      Key(c.usage, down);
      MSG msg;
      // The record must be read while its message is the current one.
      ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
      ASSERT_EQ(msg.message, WM_INPUT);
      EXPECT_EQ(msg.hwnd, window);
      // Kept so that, after the message is drained, the test can check that this handle no longer
      // resolves.
      const auto record = reinterpret_cast<HRAWINPUT>(msg.lParam);
      UINT size = 0;
      // A null buffer asks only for the size. The call returns 0 and sets size to the record's
      // length.
      ASSERT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(msg.lParam), RID_INPUT, nullptr, &size,
                                sizeof(RAWINPUTHEADER)),
                0u);
      ASSERT_EQ(size, sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD));
      RAWINPUT raw{};
      size = sizeof(raw);
      // A filled read returns the number of bytes copied.
      ASSERT_EQ(GetRawInputData(reinterpret_cast<HRAWINPUT>(msg.lParam), RID_INPUT, &raw, &size,
                                sizeof(RAWINPUTHEADER)),
                sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD));
      EXPECT_EQ(raw.header.dwType, RIM_TYPEKEYBOARD);
      EXPECT_EQ(raw.data.keyboard.MakeCode, c.makeCode);
      EXPECT_EQ((raw.data.keyboard.Flags & RI_KEY_E0) != 0, c.e0);
      // RI_KEY_BREAK marks a release.
      EXPECT_EQ((raw.data.keyboard.Flags & RI_KEY_BREAK) != 0, !down);
      EXPECT_EQ(raw.data.keyboard.VKey, c.vkey);
      // The key message follows its WM_INPUT directly.
      ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
      EXPECT_EQ(msg.message, down ? c.keyMessage : c.keyMessage + 1);  // WM_KEYUP / WM_SYSKEYUP
      EXPECT_EQ(msg.wParam, c.vkey);
      // Win32 key lParam layout: bits 16 to 23 hold the scan code, bit 24 the extended flag and
      // bit 31 the transition, which is 1 on release.
      EXPECT_EQ((msg.lParam >> 16) & 0xFF, c.makeCode);
      EXPECT_EQ((msg.lParam >> 24) & 1, c.e0 ? 1 : 0);
      EXPECT_EQ((msg.lParam >> 31) & 1, down ? 0 : 1);
      // The record of a message no longer current is gone.
      Take();
      // An unsigned -1 is GetRawInputData's failure value.
      EXPECT_EQ(GetRawInputData(record, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)), static_cast<UINT>(-1));
    }
  }
}

TEST_F(WindowLayerTest, KeysReachOnlyTheFocusedWindowAndRawInputOnlyWhenRegistered) {
  Key(usage::V, true);
  EXPECT_EQ(Kinds(Take()), std::vector<UINT>{WM_KEYDOWN});  // not registered: no WM_INPUT
  RAWINPUTDEVICE device{1, 6, 0, window};
  ASSERT_TRUE(RegisterRawInputDevices(&device, 1, sizeof(device)));
  // Taking focus away drops key events, including this release, and clears the foreground.
  FocusWindow(window, false);
  Key(usage::V, false);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  FocusWindow(window, true);
  Key(usage::V, true);
  // Once the keyboard is registered, WM_INPUT comes before each key message.
  EXPECT_EQ(Kinds(Take()), (std::vector<UINT>{WM_INPUT, WM_KEYDOWN}));
  // Only the keyboard can be registered here.
  RAWINPUTDEVICE mouse{1, 2, 0, window};
  EXPECT_FALSE(RegisterRawInputDevices(&mouse, 1, sizeof(mouse)));
}

TEST_F(WindowLayerTest, TextBecomesCharactersInUtf16UnitsAndControlKeysAreTranslated) {
  platform::window::testing::Type(U"a\u00E9\U0001F600");
  std::vector<WPARAM> units;
  for (const MSG& m : Take()) {
    EXPECT_EQ(m.message, WM_CHAR);
    units.push_back(m.wParam);
  }
  // U+1F600 lies above U+FFFF, so it arrives as two WM_CHAR messages carrying its surrogate pair.
  EXPECT_EQ(units, (std::vector<WPARAM>{u'a', 0xE9, 0xD83D, 0xDE00}));

  struct Case {
    const char* name;
    std::uint16_t modifier;
    std::uint16_t key;
    WPARAM character;  // 0: none
  };
  const Case cases[] = {
      {"enter", 0, usage::Enter, 13},        {"tab", 0, usage::Tab, 9},
      {"backspace", 0, usage::Backspace, 8}, {"escape", 0, usage::Escape, 27},
      {"control V", usage::LeftControl, usage::V, 0x16},
      {"plain V (its text comes from text input)", 0, usage::V, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.modifier != 0) Key(c.modifier, true);
    Key(c.key, true);
    std::vector<MSG> got;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // TranslateMessage posts the WM_CHAR, and the same loop picks it up on its next
      // PeekMessageW.
      TranslateMessage(&msg);
      got.push_back(msg);
    }
    if (c.modifier != 0) Key(c.modifier, false);
    Key(c.key, false);
    // Releasing and draining here keeps a held modifier or stray release from leaking into the
    // next case.
    Take();
    ASSERT_FALSE(got.empty());
    const MSG& last = got.back();
    // A plain V gets no WM_CHAR from TranslateMessage, because its text arrives through Type
    // instead.
    if (c.character == 0) {
      EXPECT_EQ(last.message, WM_KEYDOWN);
    } else {
      EXPECT_EQ(last.message, WM_CHAR);  // right after its key
      EXPECT_EQ(last.wParam, c.character);
    }
  }
}

TEST_F(WindowLayerTest, PostedMessagesComeBeforeInputAndQuitComesLast) {
  MovePointer(150, 100);
  PostMessageW(window, WM_APP + 1, 7, 8);
  PostQuitMessage(3);
  PostMessageW(window, WM_APP + 2, 0, 0);
  MSG msg;
  std::vector<UINT> order;
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) order.push_back(msg.message);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  // The pointer moved before anything was posted, yet both posted messages come first. The quit
  // comes after everything, even WM_APP + 2, which was posted after it.
  EXPECT_EQ(order, (std::vector<UINT>{WM_APP + 1, WM_APP + 2, WM_MOUSEMOVE}));
}

TEST_F(WindowLayerTest, DestroyWindowSendsDestroyAndDropsItsMessages) {
  PostMessageW(window, WM_APP, 0, 0);
  gSent.clear();
  ASSERT_TRUE(DestroyWindow(window));
  ASSERT_GE(gSent.size(), 1u);
  // WM_DESTROY is sent during DestroyWindow itself, before it returns.
  EXPECT_EQ(gSent[0].message, WM_DESTROY);
  // The WM_APP posted before destruction is dropped along with the window.
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(PostMessageW(window, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  RECT r;
  EXPECT_FALSE(GetWindowRect(window, &r));
  // The class can go once its windows are gone.
  EXPECT_TRUE(UnregisterClassW(u"Test class", nullptr));
}

TEST_F(WindowLayerTest, ClipboardTextRoundTrip) {
  const std::u16string text = u"Grüße \U0001F600";
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  // The size includes the terminator. "Grüße " is 6 units and the emoji 2, so 9 units of 2 bytes,
  // or 18 bytes.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* p = static_cast<char16_t*>(GlobalLock(memory));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  GlobalUnlock(memory);
  // Returns the handle it was given when it succeeds.
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, memory), memory);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::window::testing::ClipboardText(), text);

  // Simulates text owned by another program, which reaches this program as CF_UNICODETEXT.
  platform::window::testing::SetClipboardText(u"from elsewhere");
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(data))), u"from elsewhere");
  GlobalUnlock(data);
  EXPECT_TRUE(CloseClipboard());

  platform::window::testing::ClearClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(CloseClipboard());  // not open
}

TEST_F(WindowLayerTest, MapVirtualKeyTellsLeftFromRight) {
  struct Case {
    UINT code;
    UINT type;
    UINT expected;
  };
  // The _EX mappings tell left from right, and the right-hand keys take an E0 high byte such as
  // 0xE01D. The plain VSC_TO_VK mapping gives VK_SHIFT for both shift codes, and a scan code with
  // no key maps to 0.
  const Case cases[] = {
      {0x2A, MAPVK_VSC_TO_VK_EX, VK_LSHIFT},   {0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT},
      {0x1D, MAPVK_VSC_TO_VK_EX, VK_LCONTROL}, {0xE01D, MAPVK_VSC_TO_VK_EX, VK_RCONTROL},
      {0x38, MAPVK_VSC_TO_VK_EX, VK_LMENU},    {0xE038, MAPVK_VSC_TO_VK_EX, VK_RMENU},
      {0x2F, MAPVK_VSC_TO_VK_EX, 'V'},         {0x47, MAPVK_VSC_TO_VK_EX, VK_HOME},
      {0x2A, MAPVK_VSC_TO_VK, VK_SHIFT},       {0x36, MAPVK_VSC_TO_VK, VK_SHIFT},
      {'V', MAPVK_VK_TO_VSC, 0x2F},            {VK_RCONTROL, MAPVK_VK_TO_VSC_EX, 0xE01D},
      {0x7F, MAPVK_VSC_TO_VK_EX, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MapVirtualKeyW(c.code, c.type), c.expected) << std::hex << c.code;
}

}  // namespace
