#include "platform/d3d11/gl_context.h"

#include <algorithm>
#include <vector>

namespace platform::d3d11 {
namespace {

// The contexts this thread has made current, and the one that is current now. A single thread-local object, so
// that its destructor (thread end) sees all of it alive.
struct ThreadContexts {
  std::weak_ptr<GlContext> current;
  std::vector<std::weak_ptr<GlContext>> held;

  ~ThreadContexts() {
    for (const std::weak_ptr<GlContext>& weak : held) {
      if (std::shared_ptr<GlContext> context = weak.lock()) context->ReleaseFromThisThread(true);
    }
  }
};

thread_local ThreadContexts tContexts;

}  // namespace

bool GlContext::Acquire() {
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ == self) {
      if (tContexts.current.lock().get() == this) return true;
    } else if (owner_ != std::thread::id()) {
      return false;
    }
    owner_ = self;  // claimed before the platform call, so that no other thread tries at the same time
  }
  // Whatever context this thread had current stops being current here.
  if (std::shared_ptr<GlContext> previous = tContexts.current.lock(); previous && previous.get() != this) {
    previous->ReleaseFromThisThread(false);
  }
  if (!MakeCurrent()) {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = std::thread::id();
    return false;
  }
  std::shared_ptr<GlContext> shared = shared_from_this();
  tContexts.current = shared;
  auto& held = tContexts.held;
  held.erase(std::remove_if(held.begin(), held.end(), [](const auto& w) { return w.expired(); }), held.end());
  if (std::none_of(held.begin(), held.end(), [&](const auto& w) { return w.lock() == shared; })) {
    held.push_back(shared);
  }
  return true;
}

void GlContext::Release() { ReleaseFromThisThread(false); }

bool GlContext::HeldByThisThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

void ReleaseCurrentContextOfThisThread() {
  if (std::shared_ptr<GlContext> current = tContexts.current.lock()) current->ReleaseFromThisThread(false);
}

void GlContext::ReleaseFromThisThread(bool threadEnding) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != std::this_thread::get_id()) return;
  ClearCurrent();
  owner_ = std::thread::id();
  if (!threadEnding && tContexts.current.lock().get() == this) tContexts.current.reset();
}

void GlContext::ReleaseBeforeDestruction() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (owner_ != std::this_thread::get_id()) return;
  ClearCurrent();
  owner_ = std::thread::id();
}

}  // namespace platform::d3d11
