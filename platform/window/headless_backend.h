// The headless back end: devices and the window system are scripted by tests (platform/window/testing.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/core.h"
#include "platform/window/testing.h"

namespace platform::window {

// Back end with no display: windows have no native object, and devices, the screen, the clipboard
// and message boxes are set by tests through the controls below.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();

  bool Headless() const override { return true; }
  DWORD NowMs() override;
  void ScreenSize(int* width, int* height) override;
  // native stays null for every window; later calls never read it.
  bool CreateNative(WindowObject*) override { return true; }
  void ReleaseNative(WindowObject*) override {}
  bool ApplyShow(WindowObject* window, int command) override;
  void ApplyMove(WindowObject*, int, int, int, int) override {}
  // Raise and focus report success at once, so the core sets the focus itself without waiting for
  // a FocusGained event.
  bool ApplyRaise(WindowObject*) override { return true; }
  bool ApplyFocus(WindowObject*) override { return true; }
  // Always false, so the core's last known pointer position stands.
  bool QueryCursor(POINT*) override { return false; }
  void Warp(int x, int y) override;
  void ApplyCursor(int systemId) override;
  void ApplyCursorVisible(bool visible) override;
  int ShowBox(WindowObject* owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  // Read and Write take mutex_, so the core may call them from any thread.
  bool ClipboardFromAnyThread() const override { return true; }
  bool ReadClipboard(std::u16string* text) override;
  void WriteClipboard(const std::u16string& text) override;
  bool NextEvent(DeviceEvent* event) override;
  void WaitEvent() override;
  void Wake() override;

  // Test controls.
  void Inject(DeviceEvent event);
  void SetScreen(int width, int height);
  void SetWindowManager(bool present);
  // Public, so a test can set it; hold Mutex() while doing so.
  bool numLock = false;  // guarded by mutex_
  // Lets a test lock the same mutex that guards the public fields numLock, displayedCursor and
  // cursorVisible.
  std::mutex& Mutex() { return mutex_; }
  void Script(const std::u16string& text, int answer);
  void SetHandler(std::function<int(const testing::ShownMessageBox&)> handler);
  std::vector<testing::ShownMessageBox> Shown();
  void SetClipboard(std::optional<std::u16string> text);
  std::optional<std::u16string> Clipboard();
  // Last id given to ApplyCursor. A test reads it under Mutex() to see which cursor the program
  // set.
  int displayedCursor = 0;  // guarded by mutex_
  // Written by ApplyCursorVisible under mutex_.
  bool cursorVisible = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<DeviceEvent> events_;
  bool wake_ = false;
  // Default screen is 1920 by 1080 until SetScreen changes it.
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
  // When false, ApplyShow reports each window's minimised state unchanged.
  bool windowManager_ = true;  // carries out minimise and restore requests
  std::chrono::steady_clock::time_point start_;
  // nullopt means the clipboard holds no text at all.
  std::optional<std::u16string> clipboard_;
  // Scripted answers keyed by the box's full text.
  std::map<std::u16string, int> scripted_;
  std::function<int(const testing::ShownMessageBox&)> handler_;
  std::vector<testing::ShownMessageBox> shown_;
};

}  // namespace platform::window
