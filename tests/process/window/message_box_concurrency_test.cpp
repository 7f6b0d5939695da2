// Message boxes asked for by other threads, the input queue while a handler waits for one, and quitting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "foundation/locks.h"
#include "tests/support/headless_fixture.h"

namespace testing_window = platform::window::testing;

namespace {

// Liveness bound for threads that must finish; a hang fails the test instead of blocking it.
constexpr auto kFinishes = std::chrono::seconds(20);

class MessageBoxTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_TRUE(CreateMainWindow(1000, 500));
  }

  static int RequestState() {
    LOCK lock(&MessageBoxMutex);
    return MessageBoxRequest.state;
  }
};

TEST_F(MessageBoxTest, TwoThreadsAtOnceEachGetTheirOwnAnswer) {
  testing_window::ScriptMessageBox(u"Uninstall Gravelon?", IDYES);
  testing_window::ScriptMessageBox(u"Start it anyway?", IDNO);
  std::atomic<int> first{0}, second{0};
  std::thread a([&] { first = ShowMessageBox(u"Uninstall Gravelon?", u"Uninstall", MB_YESNO | MB_ICONQUESTION); });
  std::thread b([&] { second = ShowMessageBox(u"Start it anyway?", u"Error", MB_YESNO | MB_ICONWARNING); });
  std::thread closer([&] {
    a.join();
    b.join();
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  });
  MessageLoop();
  closer.join();
  EXPECT_EQ(first.load(), IDYES);
  EXPECT_EQ(second.load(), IDNO);
  std::vector<testing_window::ShownMessageBox> shown = testing_window::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& box : shown) {
    EXPECT_EQ(box.owner, MainWindow);
    EXPECT_EQ(box.type, box.text == u"Uninstall Gravelon?" ? UINT{36} : UINT{52});
  }
  EXPECT_EQ(RequestState(), MessageBoxState::Free);
}

TEST_F(MessageBoxTest, AClickHandlerWaitsInABoxWhileTheLoopKeepsQueuingInput) {
  testing_window::MovePointer(600, 400);
  PumpLauncherLoop();
  TakeInputEvents();
  // Input that reaches the loop while the handler, holding the frame thread's locks, waits for its box.
  PostMessageW(MainWindow, WM_MOUSEMOVE, 0, 0);
  PostMessageW(MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  PostMessageW(MainWindow, WM_KEYDOWN, 'A', 0);
  std::atomic<std::size_t> queuedWhenShown{0};
  testing_window::SetMessageBoxHandler([&](const testing_window::ShownMessageBox&) {
    WaitForSingleObject(InputQueueMutex, INFINITE);
    queuedWhenShown = InputQueue.size();
    ReleaseMutex(InputQueueMutex);
    return IDYES;
  });
  std::atomic<int> answer{0};
  std::thread frame([&] {
    LOCK frameLock(&FrameThreadMutex);
    LOCK interfaceLock(&InterfaceMutex);
    answer = ShowMessageBox(u"Delete?", u"Question", MB_YESNO);
  });
  while (RequestState() != MessageBoxState::Requested) std::this_thread::yield();
  std::thread closer([&] {
    frame.join();
    PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  });
  MessageLoop();
  closer.join();
  EXPECT_EQ(answer.load(), IDYES);
  EXPECT_EQ(queuedWhenShown.load(), 3u);
  EXPECT_EQ(TakeInputEvents().size(), 3u);
}

TEST_F(MessageBoxTest, ABoxAskedForAfterQuittingBeganIsAnsweredAsCancelled) {
  // Asked for while quitting: no box, and the answer never goes on with what it asked.
  QuitState = 1;
  auto atOnce = std::async(std::launch::async, [] { return ShowMessageBox(u"Start it?", u"Error", MB_YESNO); });
  ASSERT_EQ(atOnce.wait_for(kFinishes), std::future_status::ready);
  EXPECT_EQ(atOnce.get(), IDNO);
  auto ok = std::async(std::launch::async, [] { return ShowMessageBox(u"Failed.", u"Error", MB_OK | 48); });
  ASSERT_EQ(ok.wait_for(kFinishes), std::future_status::ready);
  EXPECT_EQ(ok.get(), IDOK);
  EXPECT_TRUE(testing_window::ShownMessageBoxes().empty());
}

TEST_F(MessageBoxTest, ARequestPendingWhenQuittingBeginsIsAnsweredByTheLoop) {
  testing_window::ScriptMessageBox(u"Uninstall?", IDYES);
  std::atomic<int> answer{0};
  auto asked = std::async(std::launch::async, [&] { answer = ShowMessageBox(u"Uninstall?", u"", MB_YESNO); });
  while (RequestState() != MessageBoxState::Requested) std::this_thread::yield();
  QuitState = 1;  // the close button
  PostMessageW(MainWindow, WM_CLOSE, 0, 0);
  MessageLoop();
  ASSERT_EQ(asked.wait_for(kFinishes), std::future_status::ready);
  EXPECT_EQ(answer.load(), IDNO);
  EXPECT_TRUE(testing_window::ShownMessageBoxes().empty());
}

// The update failure path: a download thread holds the interface locks while it waits for its box; the close
// button has set QuitState; the frame thread needs InterfaceMutex to finish its iteration and end the loop.
TEST_F(MessageBoxTest, QuittingWhileAThreadHoldingTheInterfaceWaitsForABoxDoesNotHang) {
  std::atomic<bool> locked{false};
  std::atomic<int> answer{0};
  std::thread download([&] {
    LOCK interfaceLock(&InterfaceMutex);
    LOCK focusLock(&FocusMutex);
    LOCK rootsLock(&RootObjectsMutex);
    locked = true;
    answer = ShowMessageBox(u"The update failed.", u"Error", MB_OK | MB_ICONWARNING);
  });
  while (!locked) std::this_thread::yield();
  while (RequestState() != MessageBoxState::Requested) std::this_thread::yield();
  QuitState = 1;
  // A stand-in frame thread: its iteration takes InterfaceMutex, then it sees QuitState and closes the window.
  FrameThreadHandle = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        { LOCK interfaceLock(&InterfaceMutex); }
        PostMessageW(MainWindow, WM_CLOSE, 0, 0);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(FrameThreadHandle, nullptr);
  MessageLoop();  // ends once the stand-in frame thread got InterfaceMutex and closed the window
  download.join();
  EXPECT_EQ(answer.load(), IDOK);
  EXPECT_EQ(FrameThreadHandle, nullptr);
}

TEST_F(MessageBoxTest, TheMainThreadShowsItsOwnBoxesDirectly) {
  testing_window::ScriptMessageBox(u"Could not initialize DirectX 11.", IDOK);
  EXPECT_EQ(ShowMessageBox(u"Could not initialize DirectX 11.", u"Error", MB_OK), IDOK);
  ASSERT_EQ(testing_window::ShownMessageBoxes().size(), 1u);
}

}  // namespace
