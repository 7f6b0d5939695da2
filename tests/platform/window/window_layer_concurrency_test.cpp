// The windowing layer across threads: posting wakes the main thread, and calls from other threads never wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/window.h"
#include "platform/window/testing.h"

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

class WindowThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::UseHeadless();
    platform::window::testing::Reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"Threads";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window = CreateWindowExW(0, u"Threads", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
  }
  HWND window = nullptr;
};

TEST_F(WindowThreadsTest, PostFromAnotherThreadWakesAWaitingGetMessage) {
  std::atomic<bool> waiting{false};
  std::thread poster([&] {
    while (!waiting) std::this_thread::yield();
    // Give the main thread time to block in GetMessageW; correctness does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(PostMessageW(window, WM_APP + 5, 42, 43));
  });
  waiting = true;
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  poster.join();
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, WM_APP + 5);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(msg.lParam, 43);
}

TEST_F(WindowThreadsTest, ManyPostersEachMessageArrivesOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) PostMessageW(window, WM_APP, static_cast<WPARAM>(t), i);
    });
  std::vector<int> next(kThreads, 0);
  MSG msg;
  for (int received = 0; received < kThreads * kEach; ++received) {
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    ASSERT_EQ(msg.message, WM_APP);
    // Each thread's messages arrive in its order.
    EXPECT_EQ(msg.lParam, next[msg.wParam]++);
  }
  for (std::thread& p : posters) p.join();
}

TEST_F(WindowThreadsTest, MinimiseFromAnotherThreadDoesNotWaitForTheMainThread) {
  // The main thread is busy (it does not pump); the caller holds a lock the main thread would need.
  std::mutex interfaceLock;
  auto minimised = std::async(std::launch::async, [&] {
    std::lock_guard<std::mutex> lock(interfaceLock);
    return ShowWindow(window, SW_MINIMIZE);
  });
  ASSERT_EQ(minimised.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "ShowWindow waited";
  EXPECT_TRUE(minimised.get());  // it was visible
  EXPECT_FALSE(IsIconic(window));  // carried out by the main thread, later
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowThreadsTest, CursorAndForegroundReadsFromOtherThreadsSeeTheMainThreadsState) {
  platform::window::testing::MovePointer(30, 40);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  std::thread reader([&] {
    POINT p{};
    EXPECT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);
    EXPECT_EQ(GetForegroundWindow(), window);
    RECT r{};
    EXPECT_TRUE(GetWindowRect(window, &r));
    EXPECT_EQ(r.right, 100);
  });
  reader.join();
}

}  // namespace
