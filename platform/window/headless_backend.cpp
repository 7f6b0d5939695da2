/*
 * Implements the back end that tests drive. One mutex_ guards all of its state, so a test thread
 * can inject events and change the screen, the clipboard or the answers to message boxes while the
 * main thread pumps. Inject queues a DeviceEvent and signals changed_; NextEvent hands queued
 * events out in order, and WaitEvent sleeps on changed_ until an event or a Wake arrives, or a
 * second passes. Warp feeds its move back through Inject, so the core learns of it as it would of
 * a real pointer move.
 */
#include "platform/window/headless_backend.h"

namespace platform::window {

std::unique_ptr<Backend> MakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

// start_ is the zero point of NowMs, so times count milliseconds since this back end was made.
HeadlessBackend::HeadlessBackend() : start_(std::chrono::steady_clock::now()) {}

DWORD HeadlessBackend::NowMs() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start_).count());
}

void HeadlessBackend::ScreenSize(int* width, int* height) {
  std::lock_guard<std::mutex> lock(mutex_);
  *width = screenWidth_;
  *height = screenHeight_;
}

void HeadlessBackend::SetScreen(int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  screenWidth_ = width;
  screenHeight_ = height;
}

bool HeadlessBackend::ApplyShow(WindowObject* window, int command) {
  bool honoured;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    honoured = windowManager_;
  }
  // Core's mutex guards window->minimized. mutex_ is already released here, so this function never
  // holds both locks at once.
  std::lock_guard<std::mutex> lock(Core::Instance().mutex);
  // Without a window manager every command leaves the minimised state as it was, as the Backend
  // contract asks.
  if (!honoured) return window->minimized;
  switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      return true;
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
    case SW_RESTORE:
      return false;
    // Other commands, such as SW_HIDE or SW_SHOW, keep whatever state the window has now.
    default:
      return window->minimized;
  }
}

void HeadlessBackend::Warp(int x, int y) {
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::PointerMove;
  e.time = NowMs();
  e.x = x;
  e.y = y;
  Inject(std::move(e));
}

void HeadlessBackend::ApplyCursor(int systemId) {
  std::lock_guard<std::mutex> lock(mutex_);
  displayedCursor = systemId;
}

void HeadlessBackend::ApplyCursorVisible(bool visible) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursorVisible = visible;
}

int HeadlessBackend::ShowBox(WindowObject* owner, const std::u16string& text, const std::u16string& caption,
                             UINT type) {
  testing::ShownMessageBox box{owner, text, caption, type};
  std::function<int(const testing::ShownMessageBox&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every box is recorded in shown_, even one that a script answers.
    shown_.push_back(box);
    // A script for the exact text wins over the handler.
    auto it = scripted_.find(text);
    if (it != scripted_.end()) return it->second;
    handler = handler_;
  }
  // The handler runs after mutex_ is released, so it may call Script, Shown or other controls of
  // this back end without blocking on the non-recursive mutex.
  if (handler) return handler(box);
  return -1;  // the core answers with the box's cancelling button
}

bool HeadlessBackend::ReadClipboard(std::u16string* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A cleared clipboard (nullopt) reads as false. An empty string reads as true with empty text.
  if (!clipboard_) return false;
  *text = *clipboard_;
  return true;
}

void HeadlessBackend::WriteClipboard(const std::u16string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = text;
}

bool HeadlessBackend::NextEvent(DeviceEvent* event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  *event = std::move(events_.front());
  events_.pop_front();
  return true;
}

void HeadlessBackend::WaitEvent() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate keeps a Wake sent before the wait from being lost. Queued events are left in
  // place for NextEvent to take.
  changed_.wait_for(lock, std::chrono::seconds(1), [this] { return wake_ || !events_.empty(); });
  // Clearing wake_ makes one Wake end one wait only; a timeout clears it too.
  wake_ = false;
}

void HeadlessBackend::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = true;
  changed_.notify_all();
}

void HeadlessBackend::Inject(DeviceEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
  changed_.notify_all();
}

void HeadlessBackend::SetWindowManager(bool present) {
  std::lock_guard<std::mutex> lock(mutex_);
  windowManager_ = present;
}

void HeadlessBackend::Script(const std::u16string& text, int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_[text] = answer;
}

void HeadlessBackend::SetHandler(std::function<int(const testing::ShownMessageBox&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<testing::ShownMessageBox> HeadlessBackend::Shown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void HeadlessBackend::SetClipboard(std::optional<std::u16string> text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clipboard_ = std::move(text);
}

std::optional<std::u16string> HeadlessBackend::Clipboard() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clipboard_;
}

}  // namespace platform::window
