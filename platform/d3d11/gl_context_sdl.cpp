// OpenGL in the program's window: an SDL GL context on the SDL window of the HWND.
#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "platform/d3d11/gl_context.h"
#include "platform/window/sdl_native.h"

namespace platform::d3d11 {
namespace {

class WindowContext final : public GlContext {
 public:
  WindowContext(SDL_Window* window, SDL_GLContext context)
      : window_(window), windowId_(SDL_GetWindowID(window)), context_(context) {
    SDL_AddEventWatch(&WindowContext::Watch, this);
  }
  ~WindowContext() override {
    SDL_DelEventWatch(&WindowContext::Watch, this);
    ReleaseBeforeDestruction();
    SDL_GL_DeleteContext(context_);
  }

  std::uint64_t RepaintRequests() const override { return repaintRequests_.load(std::memory_order_relaxed); }

  void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
  void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
  bool DrawableSize(int& width, int& height) override {
    SDL_GL_GetDrawableSize(window_, &width, &height);
    return width > 0 && height > 0;
  }

 protected:
  bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  // Without a context SDL ignores the window, which may be gone by the time the context is let go.
  void ClearCurrent() override { SDL_GL_MakeCurrent(nullptr, nullptr); }

 private:
  // Runs on the thread that pumps SDL's events, as each event comes in.
  static int SDLCALL Watch(void* self, SDL_Event* event) {
    auto* context = static_cast<WindowContext*>(self);
    if (event->type != SDL_WINDOWEVENT || event->window.windowID != context->windowId_) return 0;
    switch (event->window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        context->repaintRequests_.fetch_add(1, std::memory_order_relaxed);
        break;
      default:
        break;
    }
    return 0;
  }

  SDL_Window* window_;
  const Uint32 windowId_;
  SDL_GLContext context_;
  std::atomic<std::uint64_t> repaintRequests_{0};
};

}  // namespace

std::shared_ptr<GlContext> CreateWindowContext(HWND hwnd, std::string& error) {
  SDL_Window* window = platform::window::SdlWindowOf(hwnd);
  if (!window) {
    error = "the output window has no SDL window";
    return nullptr;
  }
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    error = "the SDL window was not made for OpenGL (SDL_WINDOW_OPENGL)";
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // SDL makes the new context current on this thread; the thread that draws takes it over later.
  ReleaseCurrentContextOfThisThread();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(nullptr, nullptr);
  return std::make_shared<WindowContext>(window, context);
}

}  // namespace platform::d3d11
