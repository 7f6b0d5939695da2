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
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  context->ClearRenderTargetView(BackBufferView, black);
  context->OMSetDepthStencilState(DepthStencilStateTable[0], 0);
  context->RSSetState(RasterizerStateTable[3]);
  const float blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  context->OMSetBlendState(BlendStateTable[2], blendFactor, 0xFFFFFFFFu);
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(ScreenSize.x), static_cast<float>(ScreenSize.y),
                                0.0f, 1.0f};
  context->RSSetViewports(1, &viewport);
  context->OMSetRenderTargets(1, &BackBufferView, nullptr);
  // The whole window, as the interface's FullWindowRect is.
  const D3D11_RECT scissor{0, 0, ScreenSize.x, ScreenSize.y};
  context->RSSetScissorRects(1, &scissor);

  if (InterfaceHooks.render != nullptr && !InterfaceHooks.render(context)) return false;
  return GraphicsSwapChain->Present(VSyncInterval, 0);
}
