// The frame: RenderFrame on the recording graphics device, and the frame thread together with the message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/locks.h"
#include "graphics/direct3d.h"
#include "graphics/dx11.h"
#include "tests/support/headless_fixture.h"
#include "platform/d3d11_backend.h"
#include "platform/d3d11_testing.h"
#include "tests/support/helpers.h"

namespace testing_window = platform::window::testing;
using platform::d3d11::Call;
using platform::d3d11::RecordedCall;

namespace {

// What the interface's hooks saw, from the frame thread.
struct Seen {
  std::atomic<int> frames{0};
  std::atomic<int> layouts{0};
  std::atomic<int> renders{0};
  std::atomic<bool> renderFails{false};
  std::atomic<int> leftWindow{0};
  std::atomic<int> clickX{0}, clickY{0};
  std::atomic<int> clicks{0};
  std::atomic<bool> frameHeldInterface{false};
  std::atomic<bool> renderHeldRender{false};
};
Seen* gSeen;

void InstallHooks() {
  InterfaceHooks.frame = [] {
    gSeen->frameHeldInterface = InterfaceMutex.GetLockCount() > 0;
    ++gSeen->frames;
  };
  InterfaceHooks.updateLayout = [] { ++gSeen->layouts; };
  InterfaceHooks.render = [](Graphics::DeviceContext_t* context) {
    gSeen->renderHeldRender = RenderMutex.GetLockCount() > 0 && context == GraphicsContext;
    ++gSeen->renders;
    return !gSeen->renderFails.load();
  };
  InterfaceHooks.onLeftButtonDown = [](int x, int y) {
    gSeen->clickX = x;
    gSeen->clickY = y;
    ++gSeen->clicks;
    return true;
  };
  InterfaceHooks.onMouseLeftWindow = [] { ++gSeen->leftWindow; };
}

class FrameTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    seen_ = std::make_unique<Seen>();
    gSeen = seen_.get();
    ASSERT_TRUE(CreateMainWindow(1000, 500));
    platform::d3d11::UseBackend(platform::d3d11::Backend::Recording);
    ASSERT_TRUE(InitializeDirect3D(VECTOR2<int, int>(1000, 500), MainWindow));
    ASSERT_TRUE(StartFrameTimer());
    InstallHooks();
  }
  void TearDown() override {
    ReleaseDirect3D();
    platform::d3d11::UseBackend(platform::d3d11::Backend::Automatic);
    HeadlessTest::TearDown();
  }

  std::vector<RecordedCall> TakeCalls() {
    return platform::d3d11::TakeRecordedCalls(static_cast<Dx11DeviceContext_t*>(GraphicsContext)->object);
  }

  // Runs the message loop on this thread while the frame thread runs; `during` runs on a third thread and must
  // end with the frame thread's end in view (QuitState set).
  void RunLauncher(const std::function<void()>& during) {
    FrameThreadHandle = CreateThread(nullptr, 0, FrameThread, nullptr, 0, nullptr);
    ASSERT_NE(FrameThreadHandle, nullptr);
    std::thread driver(during);
    MessageLoop();  // ends when the frame thread closes the window; waits for it
    driver.join();
  }

  static void WaitUntil(const std::function<bool()>& condition) { ASSERT_TRUE(test_support::WaitUntil(condition)); }

  std::unique_ptr<Seen> seen_;
};

TEST_F(FrameTest, AFrameClearsSetsTheFrameStatesDrawsAndPresents) {
  TakeCalls();
  ASSERT_TRUE(RenderFrame());
  EXPECT_TRUE(seen_->frameHeldInterface);
  EXPECT_TRUE(seen_->renderHeldRender);
  const std::vector<RecordedCall> calls = TakeCalls();
  std::vector<Call> kinds;
  for (const RecordedCall& c : calls) kinds.push_back(c.call);
  ASSERT_EQ(kinds, (std::vector<Call>{Call::ClearRenderTargetView, Call::OMSetDepthStencilState, Call::RSSetState,
                                      Call::OMSetBlendState, Call::RSSetViewports, Call::OMSetRenderTargets,
                                      Call::RSSetScissorRects, Call::Present}));
  EXPECT_EQ(calls[0].values, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(calls[1].objects.at(0), static_cast<Dx11DepthStencilState_t*>(DepthStencilStateTable[0])->object);
  EXPECT_EQ(calls[1].arguments.at(0), 0u);  // stencil reference
  EXPECT_EQ(calls[2].objects.at(0), static_cast<Dx11RasterizerState_t*>(RasterizerStateTable[3])->object);
  EXPECT_EQ(calls[3].objects.at(0), static_cast<Dx11BlendState_t*>(BlendStateTable[2])->object);
  EXPECT_EQ(calls[3].values, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(calls[3].arguments.at(0), 0xFFFFFFFFu);
  ASSERT_EQ(calls[4].viewports.size(), 1u);
  EXPECT_EQ(calls[4].viewports[0].Width, 1000.0f);
  EXPECT_EQ(calls[4].viewports[0].Height, 500.0f);
  EXPECT_EQ(calls[4].viewports[0].MaxDepth, 1.0f);
  EXPECT_EQ(calls[5].objects.at(0), BackBufferView);
  ASSERT_EQ(calls[6].rects.size(), 1u);
  EXPECT_EQ(calls[6].rects[0].right, 1000);
  EXPECT_EQ(calls[6].rects[0].bottom, 500);
  EXPECT_EQ(calls[7].arguments, (std::vector<UINT>{0, 0}));  // sync interval 0

  // A draw the interface cannot make presents nothing and fails the frame.
  seen_->renderFails = true;
  EXPECT_FALSE(RenderFrame());
  for (const RecordedCall& c : TakeCalls()) EXPECT_NE(c.call, Call::Present);
}

TEST_F(FrameTest, RunFrameLaysOutRendersAndMeasuresTheInterval) {
  const std::int64_t before = FrameTimer->lastCounter;
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(seen_->layouts.load(), 1);
  EXPECT_EQ(seen_->renders.load(), 1);
  EXPECT_GT(FrameTimer->lastCounter, before);
  // The first frame slept 33 ms (no interval before it), and the interval includes that sleep.
  EXPECT_GE(FrameTimer->lastFrameMs, 33.0);
  seen_->renderFails = true;
  const std::int64_t kept = FrameTimer->lastCounter;
  EXPECT_FALSE(RunFrame());
  EXPECT_EQ(FrameTimer->lastCounter, kept);  // a failed frame keeps the timer
}

TEST_F(FrameTest, TheFrameThreadDrainsInputRendersAndEndsTheLoopWhenQuitting) {
  RunLauncher([&] {
    WaitUntil([&] { return seen_->frames >= 2; });
    testing_window::MovePointer(560, 340);
    testing_window::PressButton(0, true);
    testing_window::PressButton(0, false);
    WaitUntil([&] { return seen_->clicks >= 1; });
    QuitState = 1;  // the close button
  });
  EXPECT_EQ(seen_->clickX.load(), 100);
  EXPECT_EQ(seen_->clickY.load(), 50);
  EXPECT_EQ(seen_->leftWindow.load(), 0);  // in the foreground all along
  EXPECT_FALSE(IsWindow(MainWindow));
  EXPECT_EQ(FrameThreadHandle, nullptr);
  EXPECT_EQ(QuitState.load(), 1);
}

TEST_F(FrameTest, InTheBackgroundKeysAreReleasedAfterEveryFrameAndFailuresAreIgnored) {
  RunLauncher([&] {
    WaitUntil([&] { return seen_->frames >= 1; });
    testing_window::FocusWindow(MainWindow, false);
    WaitUntil([&] { return seen_->leftWindow >= 2; });
    seen_->renderFails = true;  // ignored in the background
    const int frames = seen_->frames;
    WaitUntil([&] { return seen_->frames >= frames + 2; });
    EXPECT_EQ(QuitState.load(), 0);
    testing_window::FocusWindow(MainWindow, true);  // back in front, the failure ends the program
  });
  EXPECT_EQ(QuitState.load(), 1);
  EXPECT_FALSE(IsWindow(MainWindow));
}

}  // namespace
