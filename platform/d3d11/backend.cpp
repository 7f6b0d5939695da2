// Choosing the back end, reading back, and the testing seam.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/d3d11/device.h"
#include "platform/d3d11/gl_renderer.h"
#include "platform/d3d11/resources.h"
#include "platform/d3d11_backend.h"
#include "platform/d3d11_testing.h"

namespace platform::d3d11 {
namespace {

// Process-wide choice that starts as Automatic; being atomic, it can be stored and read from
// different threads without a lock.
std::atomic<Backend> gBackend{Backend::Automatic};

}  // namespace

// Only records the choice; SelectedBackend returns whatever value was stored last.
void UseBackend(Backend backend) { gBackend = backend; }

Backend SelectedBackend() { return gBackend; }

// Returns false for a null chain, or when its core has no renderer. width and height are written
// only when the read succeeds.
bool ReadBackBuffer(IDXGISwapChain* swapChain, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height) {
  if (!swapChain) return false;
  // The pointer must be this back end's own SwapChain, because the cast is not checked.
  auto* chain = static_cast<SwapChain*>(swapChain);
  if (!chain->core()->renderer()) return false;
  // Pending work is flushed first, so that the read includes the frame recorded so far.
  chain->context()->FlushFrame();
  if (!chain->core()->renderer()->ReadBack(chain->buffer(), rgba)) return false;
  width = chain->buffer().width;
  height = chain->buffer().height;
  return true;
}

// Copies the renderer's counters out. On failure, statistics is left as the caller passed it.
bool GetPresentStatistics(IDXGISwapChain* swapChain, PresentStatistics& statistics) {
  if (!swapChain) return false;
  const GlRenderer* renderer = static_cast<SwapChain*>(swapChain)->core()->renderer();
  if (!renderer) return false;
  statistics = renderer->statistics();
  return true;
}

// The descriptor is opened and truncated once, on the first call; static initialisation guarantees
// this even when calls race. Without the test seams, or with the variable unset or empty, it stays
// -1 and every call returns at once.
void PublishStatistics(const PresentStatistics& statistics) {
  // Only builds with tests (and the benchmarks built beside them) read the variable.
  static const int file = [] {
#ifdef VORNAK_TEST_SEAMS
    const char* path = std::getenv("VORNAK_D3D11_STATISTICS");
    return path && *path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
#else
    return -1;
#endif
  }();
  if (file < 0) return;
  // Written when a frame was drawn or shown again, and otherwise a few times a second: a write for every skipped
  // frame would itself be a cost of the idle program being measured.
  static std::uint64_t lastDrawn = ~0ull;
  static std::chrono::steady_clock::time_point lastWrite;
  const std::uint64_t drawn = statistics.rasterised + statistics.repainted;
  const auto now = std::chrono::steady_clock::now();
  // For example, if rasterised plus repainted is unchanged and 100 ms have passed, nothing is
  // written; at 300 ms the line is rewritten anyway.
  if (drawn == lastDrawn && now - lastWrite < std::chrono::milliseconds(250)) return;
  lastDrawn = drawn;
  lastWrite = now;
  // Fixed-width numbers, so that each write replaces the whole line and a reader never sees a mix of two.
  char line[80];
  // Twenty digits hold any 64-bit unsigned value. Three fields, two spaces and a newline make 63
  // bytes, which fits in the 80-byte buffer.
  const int length = std::snprintf(line, sizeof(line), "%20llu %20llu %20llu\n",
                                   static_cast<unsigned long long>(statistics.presented),
                                   static_cast<unsigned long long>(statistics.rasterised),
                                   static_cast<unsigned long long>(statistics.repainted));
  // pwrite at offset 0 overwrites the line in place without moving a file position. A failed write
  // only loses this one update.
  if (length > 0) (void)!pwrite(file, line, static_cast<std::size_t>(length), 0);
}

#ifdef VORNAK_TEST_SEAMS
// A null context yields an empty list.
std::vector<RecordedCall> TakeRecordedCalls(ID3D11DeviceContext* context) {
  if (!context) return {};
  return static_cast<ImmediateContext*>(context)->TakeRecorded();
}

bool ReadSubresource(ID3D11Resource* resource, UINT subresource, std::vector<std::uint8_t>& bytes, UINT& rowPitch) {
  if (!resource) return false;
  ResourceCore& core = *CoreOf(resource);
  // Swap-chain buffers and subresource indices past the layout table are refused.
  if (core.swapChainId || subresource >= core.subresources.size()) return false;
  const SubresourceLayout& s = core.subresources[subresource];
  std::string why;
  // Contents must exist before Snapshot is taken; the failure reason is discarded.
  if (!EnsureContents(core, why)) return false;
  const Contents contents = core.Snapshot();
  if (!contents.bytes) return false;
  // Copies exactly s.size bytes, starting at the subresource's offset in the snapshot.
  bytes.assign(contents.bytes->begin() + static_cast<std::ptrdiff_t>(s.offset),
               contents.bytes->begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
  rowPitch = static_cast<UINT>(s.rowPitch);
  return true;
}

// Unlike ReadSubresource, this does not call EnsureContents, so it reports whether bytes are held
// now without producing them.
bool HoldsContents(ID3D11Resource* resource) { return resource && CoreOf(resource)->Snapshot().bytes != nullptr; }

bool CompileProgram(ID3D11DeviceContext* context, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader,
                    std::string& log) {
  // Each early failure leaves its reason in log; otherwise the renderer fills log.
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

// Asks the renderer by shader ids. It is false for any null argument or when there is no renderer.
bool PreparedProgram(ID3D11DeviceContext* context, ID3D11VertexShader* vertexShader, ID3D11PixelShader* pixelShader) {
  if (!context || !vertexShader || !pixelShader) return false;
  GlRenderer* renderer = static_cast<ImmediateContext*>(context)->core()->renderer();
  return renderer && renderer->PreparedProgram(static_cast<VertexShader*>(vertexShader)->id,
                                               static_cast<PixelShader*>(pixelShader)->id);
}

void ForceProcessorBlockDecoding(bool force) { SetForceProcessorBlockDecoding(force); }
#endif

}  // namespace platform::d3d11
