// Offscreen OpenGL: EGL on Mesa's surfaceless platform (llvmpipe when there is no GPU).
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>

#include "platform/d3d11/gl_context.h"

namespace platform::d3d11 {
namespace {

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Supplies the surfaceless platform token when the EGL headers lack it.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// One display for the process, initialised once and kept: eglTerminate is not counted and would end the contexts
// of every other device.
EGLDisplay SurfacelessDisplay(std::string& error) {
  // call_once makes concurrent first callers wait for a single initialisation. Later callers read
  // the kept display, or the kept failure text.
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  std::call_once(once, [] {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The client extension string is checked before asking for a platform display, since the
    // platform token is meaningless without it.
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
      failure = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)";
      return;
    }
    EGLDisplay candidate = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (candidate == EGL_NO_DISPLAY || !eglInitialize(candidate, &major, &minor)) {
      failure = "cannot initialise the surfaceless EGL display";
      return;
    }
    const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
    // eglCreateContext below passes EGL_NO_CONFIG_KHR, and MakeCurrent binds with EGL_NO_SURFACE;
    // both need these extensions.
    if (!extensions || !std::strstr(extensions, "EGL_KHR_no_config_context") ||
        !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
      failure = "EGL lacks configless or surfaceless contexts";
      return;
    }
    // Set only after every check passes, so any failed step leaves EGL_NO_DISPLAY and the recorded
    // reason.
    display = candidate;
  });
  if (display == EGL_NO_DISPLAY) error = failure;
  return display;
}

class SurfacelessContext final : public GlContext {
 public:
  SurfacelessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~SurfacelessContext() override {
    // The context stops being current on the destroying thread before EGL destroys it.
    ReleaseBeforeDestruction();
    eglDestroyContext(display_, context_);
  }

 protected:
  bool MakeCurrent() override {
    // The bound API is per-thread EGL state, so it is set again on whichever thread makes the
    // context current.
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void ClearCurrent() override {
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

std::shared_ptr<GlContext> CreateSurfacelessContext(std::string& error) {
  EGLDisplay display = SurfacelessDisplay(error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = "EGL offers no desktop OpenGL";
    return nullptr;
  }
  // Requests a 3.3 core-profile context, the version and profile the layer's OpenGL back end
  // targets.
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // EGL_NO_CONTEXT as the share argument means each context has its own objects.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error = "cannot create an OpenGL 3.3 core context (EGL error " + std::to_string(eglGetError()) + ")";
    return nullptr;
  }
  return std::make_shared<SurfacelessContext>(display, context);
}

}  // namespace platform::d3d11
