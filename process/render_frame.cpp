// The draw half of a frame: the interface's per-frame work, then the clear, the fixed render states, the
// interface draw and Present.
#include "foundation/locks.h"
#include "graphics/direct3d.h"
#include "process/frame.h"
#include "process/interface_hooks.h"

bool RenderFrame() {
  LOCK interfaceLock(&InterfaceMutex);
  if (InterfaceHooks.frame != nullptr) InterfaceHooks.frame();

  LOCK renderLock(&RenderMutex);
  Graphics::DeviceContext_t* context = GraphicsContext;
  if (context == nullptr || GraphicsSwapChain == nullptr || BackBufferView == nullptr) return false;
  // The scissor is the whole window, as the interface's FullWindowRect is.
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  BeginFrameStates(context, ScreenSize.x, ScreenSize.y, {0, 0, ScreenSize.x, ScreenSize.y}, black);

  if (InterfaceHooks.render != nullptr && !InterfaceHooks.render(context)) return false;
  return GraphicsSwapChain->Present(VSyncInterval, 0);
}
