// A fresh headless windowing layer and application shell state for each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "foundation/locks.h"
#include "platform/window.h"
#include "platform/window/testing.h"
#include "process/frame.h"
#include "process/globals.h"
#include "process/input.h"
#include "process/interface_hooks.h"
#include "process/keyboard.h"
#include "process/message_loop.h"
#include "process/window.h"

inline void ResetShellState() {
  MainWindow = nullptr;
  MainThreadId = 0;
  ModuleInstance = nullptr;
  QuitState = 0;
  InterfaceHooks = InterfaceHooks_t{};
  TakeInputEvents();
  MouseLeaveTracked = false;
  WindowDrag = WindowDrag_t{};
  MessageBoxRequest = MessageBoxRequest_t{};
  CursorKind = 0;
  CursorCache.clear();
  ClearKeyBindings();
  PressedCombinations.clear();
  KeysDown.clear();
  HeldKeys[0] = HeldKeys[1] = 0;
  HeldKeyCount = 0;
  FreeFrameTimer();
  FrameThreadHandle = nullptr;
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::window::UseHeadless();
    ASSERT_TRUE(platform::window::IsHeadless());
    platform::window::testing::Reset();
    platform::window::testing::SetScreenSize(1920, 1080);
    ResetShellState();
  }
  void TearDown() override { ResetShellState(); }
};

// Takes every message that is waiting (and every injected device event) without blocking.
inline std::vector<MSG> TakeMessages() {
  std::vector<MSG> messages;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    messages.push_back(msg);
    if (msg.message == WM_QUIT) break;
  }
  return messages;
}

// Runs the launcher's message loop over every waiting message without blocking.
inline void PumpLauncherLoop() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    HandleLoopMessage(msg);
  }
}
