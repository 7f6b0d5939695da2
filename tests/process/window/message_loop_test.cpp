// The launcher's window and message loop on the headless layer: window creation, input events with window-relative
// positions, leave tracking, cursor refresh, the title-bar drag, and frame pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/headless_fixture.h"

namespace testing_window = platform::window::testing;
namespace usage = platform::window::testing::usage;

namespace {

// The previous interval is rounded down to whole milliseconds, taken from 33, and kept within 0 to
// 33. So 10.9 gives 33 - 10 = 23, 32.9 gives 1, and negative input gives 33. Any interval of 33 or
// more, infinity included, gives no sleep.
TEST(FramePacing, SleepIsThirtyThreeMillisecondsLessThePreviousInterval) {
  struct Case {
    double previousMs;
    DWORD sleepMs;
  };
  const Case cases[] = {
      {-5.0, 33}, {0.0, 33}, {0.5, 33}, {1.0, 32}, {10.0, 23}, {10.9, 23}, {20.2, 13},
      {32.0, 1},  {32.9, 1}, {33.0, 0}, {33.1, 0}, {100.0, 0}, {std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FramePacingSleepMs(c.previousMs), c.sleepMs) << c.previousMs << " ms";
}

// The left edge is (screen width - 1000) / 2 and the top is (screen height - 500) / 2. On 1920 x
// 1080 that is (460, 290). On 999 x 499, -1 / 2 truncates to 0, and on 800 x 300 the window starts
// at (-100, -100).
TEST_F(HeadlessTest, TheWindowIsCentredOnThePrimaryScreen) {
  struct Case {
    int screenWidth;
    int screenHeight;
    RECT expected;
  };
  // Integer division rounds toward zero, also for screens smaller than the window.
  const Case cases[] = {
      {1920, 1080, {460, 290, 1460, 790}},
      {1280, 1024, {140, 262, 1140, 762}},
      {1001, 501, {0, 0, 1000, 500}},
      {999, 499, {0, 0, 1000, 500}},
      {800, 300, {-100, -100, 900, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screenWidth << "x" << c.screenHeight);
    // Each case resets the headless screen first, so its window is created on that case's screen
    // size alone.
    testing_window::Reset();
    testing_window::SetScreenSize(c.screenWidth, c.screenHeight);
    ASSERT_TRUE(CreateMainWindow(1000, 500));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(MainWindow, &r));
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    EXPECT_TRUE(IsWindowVisible(MainWindow));
    EXPECT_EQ(GetForegroundWindow(), MainWindow);
  }
}

// Raw keyboard registration is what makes key presses reach the loop as WM_INPUT as well as key
// messages.
class MessageLoopTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(CreateMainWindow(1000, 500));  // at (460, 290) on 1920 x 1080
    ASSERT_TRUE(RegisterRawKeyboard());
  }
};

// Positions are the screen position less the window origin: (560, 340) becomes (100, 50) and (470,
// 300) becomes (10, 10). Events without their own position, such as wheel, raw input and
// characters, take the last pointer position. Event times must never decrease, and only WM_INPUT
// events carry raw data.
TEST_F(MessageLoopTest, InputMessagesBecomeEventsWithWindowRelativePositions) {
  testing_window::MovePointer(560, 340);
  testing_window::PressButton(0, true);
  testing_window::PressButton(0, false);
  testing_window::MovePointer(470, 300);
  testing_window::Wheel(-240);
  testing_window::Key(usage::A, true);
  testing_window::Type(U"a");
  testing_window::Key(usage::A, false);
  // The window-move message is handled by the loop but is not expected among the queued input
  // events.
  PostMessageW(MainWindow, AppMessage::WindowMove, 0, 0);
  PumpLauncherLoop();

  struct Expected {
    UINT message;
    int x;
    int y;
  };
  const Expected expected[] = {
      {WM_MOUSEMOVE, 100, 50}, {WM_LBUTTONDOWN, 100, 50}, {WM_LBUTTONUP, 100, 50}, {WM_MOUSEMOVE, 10, 10},
      {WM_MOUSEWHEEL, 10, 10}, {WM_INPUT, 10, 10},        {WM_KEYDOWN, 10, 10},    {WM_CHAR, 10, 10},
      {WM_INPUT, 10, 10},  // the release: raw input is queued, WM_KEYUP is not
  };
  std::deque<InputEvent_t> events = TakeInputEvents();
  ASSERT_EQ(events.size(), std::size(expected));
  std::int64_t previousTime = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].message.message, expected[i].message);
    EXPECT_EQ(events[i].x, expected[i].x);
    EXPECT_EQ(events[i].y, expected[i].y);
    EXPECT_GE(events[i].time, previousTime);
    previousTime = events[i].time;
    EXPECT_EQ(events[i].raw != nullptr, expected[i].message == WM_INPUT);
  }
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(events[4].message.wParam), -240);
  EXPECT_EQ(events[5].raw->data.keyboard.VKey, 'A');
  EXPECT_EQ(events[5].raw->data.keyboard.Flags & RI_KEY_BREAK, 0);
  EXPECT_EQ(events[8].raw->data.keyboard.Flags & RI_KEY_BREAK, RI_KEY_BREAK);
  EXPECT_EQ(events[7].message.wParam, u'a');
}

// The first input arms leave tracking. Once the pointer is outside, a WM_MOUSELEAVE is queued at
// (100 - 460, 100 - 290) and tracking is disarmed until the next input.
TEST_F(MessageLoopTest, LeaveTrackingIsArmedByInputAndTheLeaveIsQueuedAtTheCursor) {
  EXPECT_FALSE(MouseLeaveTracked);
  testing_window::MovePointer(560, 340);
  PumpLauncherLoop();
  EXPECT_TRUE(MouseLeaveTracked);
  testing_window::MovePointer(100, 100);  // outside the window
  PumpLauncherLoop();
  EXPECT_FALSE(MouseLeaveTracked);
  std::deque<InputEvent_t> events = TakeInputEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message.message, WM_MOUSELEAVE);
  EXPECT_EQ(events[1].x, 100 - 460);
  EXPECT_EQ(events[1].y, 100 - 290);
  // The next input arms it again; the pointer is outside, so the leave comes at once.
  testing_window::Key(usage::A, true);
  PumpLauncherLoop();
  events = TakeInputEvents();
  ASSERT_EQ(events.size(), 3u);  // raw input, key down, leave
  EXPECT_EQ(events[2].message.message, WM_MOUSELEAVE);
}

// With QuitState set, neither pointer nor key input reaches the queue.
TEST_F(MessageLoopTest, NothingIsQueuedOnceQuittingHasBegun) {
  QuitState = 1;
  testing_window::MovePointer(560, 340);
  testing_window::Key(usage::A, true);
  PumpLauncherLoop();
  EXPECT_TRUE(TakeInputEvents().empty());
}

// Kind 1 shows the hand cursor. The unknown kind 5000 falls back to the arrow and caches the arrow
// under 5000, while CursorKind keeps the requested 5000.
TEST_F(MessageLoopTest, CursorRefreshShowsTheRequestedCursorAndUnknownKindsFallBackToTheArrow) {
  testing_window::MovePointer(560, 340);
  PumpLauncherLoop();
  EXPECT_EQ(testing_window::DisplayedCursor(), LoadCursorW(nullptr, IDC_ARROW));
  SetCursorKind(1);
  PumpLauncherLoop();
  EXPECT_EQ(testing_window::DisplayedCursor(), LoadCursorW(nullptr, IDC_HAND));
  // The cursor came back to where it was.
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 560);
  EXPECT_EQ(p.y, 340);
  SetCursorKind(5000);  // no such cursor resource
  PumpLauncherLoop();
  EXPECT_EQ(testing_window::DisplayedCursor(), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(CursorCache.at(5000), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(CursorKind.load(), 5000u);
}

// The new top-left is the drag's window origin plus the cursor's movement since the drag began.
// For "drag", 460 + 600 - 560 = 500 and 290 + 320 - 300 = 310. Only -100000 in both start
// coordinates means no drag; in one coordinate it is used as a position.
TEST_F(MessageLoopTest, ADragMovesTheWindowByTheCursorsMovementSinceItStarted) {
  struct Case {
    const char* name;
    WindowDrag_t drag;
    POINT cursor;
    POINT expectedTopLeft;
  };
  const Case cases[] = {
      {"no drag", {-100000, -100000, 460, 290}, {600, 320}, {460, 290}},
      {"drag", {560, 300, 460, 290}, {600, 320}, {500, 310}},
      {"drag to the left", {560, 300, 460, 290}, {500, 300}, {400, 290}},
      {"one coordinate at no position still drags", {-100000, 300, 460, 290}, {600, 300}, {460 + 600 + 100000, 290}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case puts the window back at (460, 290) so the expected positions do not depend on
    // earlier cases.
    MoveWindow(MainWindow, 460, 290, 1000, 500, FALSE);
    {
      LOCK lock(&WindowMoveMutex);
      WindowDrag = c.drag;
    }
    testing_window::MovePointer(c.cursor.x, c.cursor.y);
    PumpLauncherLoop();
    RECT r{};
    GetWindowRect(MainWindow, &r);
    EXPECT_EQ(r.left, c.expectedTopLeft.x);
    EXPECT_EQ(r.top, c.expectedTopLeft.y);
    EXPECT_EQ(r.right - r.left, 1000);
    EXPECT_EQ(r.bottom - r.top, 500);
  }
  // After a frame, too (the window-move message).
  {
    LOCK lock(&WindowMoveMutex);
    WindowDrag = WindowDrag_t{600, 300, 100, 100};
  }
  // The same formula runs when the loop handles the window-move message: the left edge is 100 plus
  // the cursor x less the drag's 600.
  PostMessageW(MainWindow, AppMessage::WindowMove, 0, 0);
  PumpLauncherLoop();
  RECT r{};
  GetWindowRect(MainWindow, &r);
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(r.left, 100 + p.x - 600);
}

// Closing destroys the window, ends MessageLoop, and sets QuitState to 1 unless it already holds
// 2.
TEST_F(MessageLoopTest, ClosingDestroysTheWindowAndEndsTheLoopWithQuitSet) {
  PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  MessageLoop();
  EXPECT_FALSE(IsWindow(MainWindow));
  EXPECT_EQ(QuitState.load(), 1);
  // A quit after a game start through "--launch_game" stays 2.
  testing_window::Reset();
  ResetShellState();
  ASSERT_TRUE(CreateMainWindow(1000, 500));
  QuitState = 2;
  testing_window::RequestClose(MainWindow);
  MessageLoop();
  EXPECT_EQ(QuitState.load(), 2);
}

TEST_F(MessageLoopTest, RawKeysTravelFromTheDeviceToTheKeyHandler) {
  static std::vector<std::pair<int, int>> commands;
  commands.clear();
  // The hook has no captures, so results go to the static vector; mode * 1000 + action packs mode
  // and action into one int, so {'V', 1000 + KeyAction::Paste} is mode 1 with the paste action.
  InterfaceHooks.handleTextAreaCommand = [](int key, int action, const void*, int mode) {
    commands.emplace_back(key, mode * 1000 + action);
  };
  RegisterDefaultKeyBindings();
  testing_window::Key(usage::RightControl, true);
  testing_window::Key(usage::V, true);
  PumpLauncherLoop();
  std::deque<InputEvent_t> events = TakeInputEvents();
  // Events taken from the queue are dispatched by hand here, so the key handler sees them in queue
  // order.
  for (InputEvent_t& e : events) DispatchInputEvent(e);
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{VK_RCONTROL, 3000},
                                                        {'V', 1000 + KeyAction::Paste},
                                                        {'V', 3000}}));
}

}  // namespace
