// Threads of the screens that outlive the frame thread (news, keep-alive, downloads) against the interface's
// shutdown: once it stops, none of them touches an object or the device again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/screens_fixture.h"

namespace screens_test {
namespace {

class ShutdownWhileThreadsRun : public ScreensTest {
 protected:
  ShutdownWhileThreadsRun() { backend_ = platform::d3d11::Backend::Recording; }
};

// What such a thread does: under the three locks, and only while the interface is not stopping, change a screen
// through the device.
void BusyThread(std::atomic<int>* changes, std::atomic<bool>* sawStop) {
  for (int i = 0;; ++i) {
    {
      InterfaceLocks locks;
      if (Interface::IsStopping()) {
        sawStop->store(true);
        return;
      }
      auto* status = static_cast<InterfaceText*>(Interface::statusText.Get());
      status->SetText(GraphicsDevice, GraphicsContext, i % 2 ? U"Connecting" : U"Authenticating");
      Interface::statusText->Show();
      changes->fetch_add(1);
    }
    std::this_thread::yield();
  }
}

TEST_F(ShutdownWhileThreadsRun, NoThreadTouchesTheScreensOrTheDeviceAfterStop) {
  Start();
  std::atomic<int> changes{0};
  std::vector<std::atomic<bool>> sawStop(4);
  std::vector<std::thread> threads;
  for (auto& flag : sawStop) threads.emplace_back(BusyThread, &changes, &flag);
  while (changes.load() < 50) std::this_thread::yield();

  // Once stopped, the screens and then the device go while the threads still run: a thread that touched either
  // would meet a released object.
  Interface::Stop();
  const int changesAtStop = changes.load();
  Interface::Shutdown();
  started_ = false;
  EXPECT_FALSE(Interface::statusText);
  ReleaseInterfaceRenderer();
  ReleaseDirect3D();
  for (std::thread& thread : threads) thread.join();
  for (auto& flag : sawStop) EXPECT_TRUE(flag.load());
  EXPECT_EQ(changes.load(), changesAtStop);
}

TEST_F(ShutdownWhileThreadsRun, QuittingCountsAsStopping) {
  Start();
  {
    InterfaceLocks locks;
    EXPECT_FALSE(Interface::IsStopping());
  }
  std::atomic<int> changes{0};
  std::atomic<bool> sawStop{false};
  std::thread thread(BusyThread, &changes, &sawStop);
  while (changes.load() < 10) std::this_thread::yield();
  QuitState.exchange(1);
  thread.join();
  EXPECT_TRUE(sawStop.load());
}

// A thread that starts while the language menu is used takes its copy of the language under the lock that the
// menu's click holds while it writes.
TEST_F(ShutdownWhileThreadsRun, ThreadsCopyTheLanguageWhileTheMenuChangesIt) {
  Start();
  std::atomic<bool> done{false};
  std::atomic<int> copies{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string language = Interface::CurrentLanguageCopy();
      EXPECT_TRUE(language == "de" || language == "en") << language;
      copies.fetch_add(1);
    }
  });
  // Each change waits for the reader's next copy, so copies and changes interleave however the threads run.
  auto waitForACopy = [&copies](int seen) {
    while (copies.load() == seen) std::this_thread::yield();
  };
  for (int round = 0; round < 6; ++round) {
    waitForACopy(copies.load());
    Click(VECTOR2<int, int>{904 + 8, 15 + 8});  // the options button
    ASSERT_TRUE(Interface::popupMenu);
    Click(FindButton(Interface::popupMenu.Get(), round % 2 ? "English" : "Deutsch"));
    EXPECT_EQ(CurrentLanguage, round % 2 ? "en" : "de");
  }
  done.store(true);
  reader.join();
}

}  // namespace
}  // namespace screens_test
