// DXGI: the factory with its one adapter and output, and the swap chain.
#include <algorithm>
#include <cstring>

#include "platform/d3d11/device.h"
#include "platform/d3d11/gl_renderer.h"
#include "platform/d3d11/resources.h"

namespace platform::d3d11 {
namespace {

// A single 1920 x 1080, 60 Hz display mode, offered only for the two formats a swap chain may
// have. Callers use the two-call pattern: a null desc asks for the count, then a second call fills
// an array of that size.
class Output final : public Object<IDXGIOutput> {
 public:
  HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT, UINT* numModes, DXGI_MODE_DESC* desc) override {
    if (!numModes) return DXGI_ERROR_INVALID_CALL;
    // One mode for the formats a swap chain may have; the launcher only counts and lists them.
    const bool offered = format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM;
    const UINT count = offered ? 1 : 0;
    if (!desc) {
      *numModes = count;
      return S_OK;
    }
    // For example, a caller passing *numModes = 0 with R8G8B8A8 gets MORE_DATA. An unoffered
    // format yields count 0 and S_OK, with nothing written.
    if (*numModes < count) return DXGI_ERROR_MORE_DATA;
    if (count) {
      desc[0] = {1920, 1080, {60, 1}, format, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED};
    }
    *numModes = count;
    return S_OK;
  }
};

class Adapter final : public Object<IDXGIAdapter> {
 public:
  HRESULT EnumOutputs(UINT output, IDXGIOutput** out) override {
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    // Only output 0 exists, so enumeration loops end at index 1 with NOT_FOUND.
    if (output != 0) return DXGI_ERROR_NOT_FOUND;
    *out = new Output;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = {};
    const char name[] = "OpenGL 3.3";
    // The copy includes the terminating null because sizeof counts it. The chars are widened one
    // by one into the wide Description, and the rest stays zeroed from the line above.
    std::copy(name, name + sizeof(name), desc->Description);
    return S_OK;
  }
};

class Factory final : public Object<IDXGIFactory> {
 public:
  HRESULT EnumAdapters(UINT adapter, IDXGIAdapter** out) override {
    if (!out) return DXGI_ERROR_INVALID_CALL;
    *out = nullptr;
    // A single adapter: index 0 succeeds, and any other index ends enumeration.
    if (adapter != 0) return DXGI_ERROR_NOT_FOUND;
    *out = new Adapter;
    return S_OK;
  }
};

}  // namespace

// Texture2D is built from the member core_, because the parameter core has already been moved
// from.
SwapChain::SwapChain(std::shared_ptr<DeviceCore> core, ImmediateContext* context, const DXGI_SWAP_CHAIN_DESC& desc)
    : core_(std::move(core)), context_(context), desc_(desc),
      buffer_(Ref<Texture2D>::Adopt(new Texture2D(core_))) {
  InitSwapChainBuffer(buffer_->core, desc.BufferDesc.Width, desc.BufferDesc.Height, desc.BufferDesc.Format,
                      NewObjectId());
}

HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
  // Sync intervals run from 0 to 4; a larger value is refused before anything is drawn.
  if (syncInterval > 4) return DXGI_ERROR_INVALID_CALL;
  // A test present reports success without presenting.
  if (flags & DXGI_PRESENT_TEST) return S_OK;
  // While the core is recording, the present is queued into the recording instead of drawing now.
  if (core_->recording()) {
    context_->RecordPresent(syncInterval, flags);
    return S_OK;
  }
  std::string why;
  // PresentFrame explains a failure in why, and Refuse reports it under the call's name.
  if (!context_->PresentFrame(buffer_->core, syncInterval, why)) {
    context_->Refuse("Present", why);
    return DXGI_ERROR_INVALID_CALL;
  }
  return S_OK;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (!surface) return DXGI_ERROR_INVALID_CALL;
  *surface = nullptr;
  // The chain exposes one buffer, index 0, only as a 2D texture.
  if (buffer != 0) return DXGI_ERROR_INVALID_CALL;
  if (!(riid == IID_ID3D11Texture2D)) return E_NOINTERFACE;
  // AddRef gives the caller its own reference alongside the one buffer_ keeps.
  buffer_->AddRef();
  *surface = static_cast<ID3D11Texture2D*>(buffer_.Get());
  return S_OK;
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
  // Only windowed mode is accepted; leaving fullscreen is a no-op success.
  return fullscreen ? DXGI_ERROR_UNSUPPORTED : S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (!desc) return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

}  // namespace platform::d3d11

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  if (!factory) return DXGI_ERROR_INVALID_CALL;
  *factory = nullptr;
  // Only the IDXGIFactory interface is handed out.
  if (!(riid == IID_IDXGIFactory)) return E_NOINTERFACE;
  *factory = static_cast<IDXGIFactory*>(new platform::d3d11::Factory);
  return S_OK;
}
