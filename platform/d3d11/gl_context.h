// An OpenGL 3.3 core context and the thread it is current on.
//
// A context is current on at most one thread, the drawing thread. Acquire makes it current on the calling thread
// unless another thread holds it; Release gives it up (Present does so at the end of every frame, so that the next
// frame may come from another thread). A thread that ends while holding a context releases it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/types.h"

namespace platform::d3d11 {

class GlContext : public std::enable_shared_from_this<GlContext> {
 public:
  virtual ~GlContext() = default;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Current on the calling thread; false when another thread holds it or the platform refuses.
  bool Acquire();
  // No longer current on the calling thread (nothing when it is not current here).
  void Release();
  // Whether the calling thread holds it.
  bool HeldByThisThread();

  // Window contexts: show the default framebuffer, set the swap interval, and its size in pixels.
  virtual void SwapBuffers() {}
  virtual void SetSwapInterval(int) {}
  virtual bool DrawableSize(int& width, int& height) { return false; }
  // Window contexts: how often the window system has asked for the window to be painted again (exposed, shown,
  // restored, resized, moved to another display) since the context was made.
  virtual std::uint64_t RepaintRequests() const { return 0; }

  // Called by a thread that ends, or that makes another context current.
  void ReleaseFromThisThread(bool threadEnding);

 protected:
  GlContext() = default;
  virtual bool MakeCurrent() = 0;
  virtual void ClearCurrent() = 0;
  // For the destructors of subclasses: stops being current when the destroying thread holds it.
  void ReleaseBeforeDestruction();

 private:
  std::mutex mutex_;
  std::thread::id owner_;
};

// Lets go of whatever context is current on the calling thread (before a platform call that makes its own current).
void ReleaseCurrentContextOfThisThread();

// Offscreen: EGL on Mesa's surfaceless platform; drawing goes to framebuffer objects only.
std::shared_ptr<GlContext> CreateSurfacelessContext(std::string& error);

// The SDL window of the HWND (platform/window), which must have been made for OpenGL.
std::shared_ptr<GlContext> CreateWindowContext(HWND window, std::string& error);

}  // namespace platform::d3d11
