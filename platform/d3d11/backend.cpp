// Choosing the back end, reading back, and the testing seam.
#include <atomic>
#include <mutex>

#include "platform/d3d11/device.h"
#include "platform/d3d11/gl_renderer.h"
#include "platform/d3d11_backend.h"
#include "platform/d3d11_testing.h"

namespace platform::d3d11 {
namespace {

std::atomic<Backend> gBackend{Backend::Automatic};

}  // namespace

void UseBackend(Backend backend) { gBackend = backend; }

Backend SelectedBackend() { return gBackend; }

bool ReadBackBuffer(IDXGISwapChain* swapChain, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height) {
  if (!swapChain) return false;
  auto* chain = static_cast<SwapChain*>(swapChain);
  if (!chain->core()->renderer()) return false;
  if (!chain->core()->renderer()->ReadBack(chain->buffer(), rgba)) return false;
  width = chain->buffer().width;
  height = chain->buffer().height;
  return true;
}

std::vector<RecordedCall> TakeRecordedCalls(ID3D11DeviceContext* context) {
  if (!context) return {};
  return static_cast<ImmediateContext*>(context)->TakeRecorded();
}

bool ReadSubresource(ID3D11Resource* resource, UINT subresource, std::vector<std::uint8_t>& bytes, UINT& rowPitch) {
  if (!resource) return false;
  const ResourceCore& core = *CoreOf(resource);
  if (core.swapChainId || subresource >= core.subresources.size()) return false;
  const SubresourceLayout& s = core.subresources[subresource];
  std::lock_guard<std::mutex> lock(core.mutex);
  bytes.assign(core.data.begin() + static_cast<std::ptrdiff_t>(s.offset),
               core.data.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
  rowPitch = static_cast<UINT>(s.rowPitch);
  return true;
}

bool CompileProgram(ID3D11DeviceContext* context, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                    std::string& log) {
  if (!context || !vertexShader || !pixelShader) {
    log = "missing context or shader";
    return false;
  }
  GlRenderer* renderer = static_cast<ImmediateContext*>(context)->core()->renderer();
  if (!renderer) {
    log = "the recording back end compiles nothing";
    return false;
  }
  return renderer->CompileProgram(*static_cast<VertexShader*>(vertexShader), *static_cast<PixelShader*>(pixelShader),
                                  log);
}

void ForceProcessorBlockDecoding(bool force) { SetForceProcessorBlockDecoding(force); }

}  // namespace platform::d3d11
