// The OpenGL side of a device: GPU copies of resources, compiled programs, and the draw, clear, present and
// read-back calls. Every call runs on the calling thread with the device's context current there (the drawing
// thread); calls of two threads are serialised, and one made while another thread holds the context fails.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/d3d11/frame.h"
#include "platform/d3d11/gl_context.h"
#include "platform/d3d11/objects.h"

namespace platform::d3d11 {

#ifdef VORNAK_TEST_SEAMS
// Set by the testing seam: devices made from now on decode BC1-BC3 on the processor.
void SetForceProcessorBlockDecoding(bool force);
#endif

// Keeps the statistics file (VORNAK_D3D11_STATISTICS) up to date; nothing when it is not asked for.
void PublishStatistics(const PresentStatistics& statistics);

class GlRenderer {
 public:
  static std::unique_ptr<GlRenderer> Create(Backend backend, HWND window, std::string& error);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  const Caps& caps() const { return caps_; }
  // Queues the GPU copies of a destroyed object for deletion (any thread).
  void Forget(std::uint64_t id);

  bool Clear(const ResourceCore& target, const float color[4], std::string& refusal);
  bool Draw(const FrameCommand& draw, std::string& refusal);
  // Shows the swap chain's buffer (window) or finishes the frame (offscreen), then lets the context go. A frame
  // that was not rasterised leaves the window as it is, unless the window system asked for it to be painted again
  // (exposed, shown, resized): then the buffer is shown again, still without rasterising anything.
  bool Present(const ResourceCore& buffer, UINT syncInterval, bool rasterised, std::string& refusal);
  PresentStatistics statistics() const;
  bool ReadBack(const ResourceCore& buffer, std::vector<std::uint8_t>& rgba);
  // The contents of the GPU copy of a texture, when it holds version, laid out as ResourceCore::data. A thread that
  // did not hold the context before lets it go again.
  bool ReadTexture(const ResourceCore& texture, std::uint64_t version, Bytes& bytes);
  bool CompileProgram(const VertexShader& vertexShader, const PixelShader& pixelShader, std::string& log);

  // Work the first frames would otherwise wait for, done ahead on a thread of the renderer's own whenever the
  // context is free (any thread may ask): a new shader is compiled and linked with every vertex or pixel shader made
  // before it, and a window's buffer is shown once while still black, which has the driver build its copy to the
  // window. A shader released before its turn is skipped.
  void PrepareShader(std::uint64_t id, const ShaderSource& source);
  void PrepareSwapChain(std::uint64_t swapChainId, std::uint32_t width, std::uint32_t height);
  // Waits until nothing prepared is left (the context must be free meanwhile), then whether the two shaders' program
  // is linked; compiles nothing itself (tests).
  bool PreparedProgram(std::uint64_t vsId, std::uint64_t psId);

 private:
  struct Texture {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    std::uint64_t version = 0;
  };
  struct BufferCopy {
    std::uint32_t name = 0;
    std::uint64_t version = 0;
  };
  struct Target {
    std::uint32_t framebuffer = 0;
    std::uint32_t renderbuffer = 0;
    std::uint32_t width = 0, height = 0;
  };
  struct CompiledShader {
    std::uint32_t name = 0;
    bool compiled = false;
    std::string log;
  };
  struct Program {
    std::uint32_t name = 0;
    bool linked = false;
    std::string log;
    struct Attribute {
      std::string semantic;
      unsigned index = 0;
      AttributeType type = AttributeType::Float;
      std::int32_t location = -1;
    };
    struct Block {
      Stage stage;
      unsigned slot;
      std::uint32_t binding;
      std::int32_t size;
    };
    struct Sampler {
      Stage stage;
      unsigned slot;
      std::int32_t unit;
    };
    std::vector<Attribute> attributes;
    std::vector<Block> blocks;
    std::vector<Sampler> samplers;
  };
  using ProgramKey = std::array<std::uint64_t, 3>;
  struct ShaderHandle {
    std::uint64_t id = 0;
    std::shared_ptr<const ShaderSource> source;
  };
  // One piece of prepared work: a shader to compile, a vertex and a pixel shader to link, or a swap chain to show.
  struct Preparation {
    ShaderHandle first, second;
    std::uint64_t swapChainId = 0;
    std::uint32_t width = 0, height = 0;
  };

  GlRenderer(std::shared_ptr<GlContext> context, bool window, const Caps& caps);
  bool Begin();
  void DrainForgotten();
  Target* BindTarget(const ResourceCore& buffer);
  Target* BindTarget(std::uint64_t swapChainId, std::uint32_t width, std::uint32_t height);
  // Copies the target to the window and shows it.
  void ShowInWindow(const Target& target);
  // Present's end: the context is free for the next frame's thread, or for the preparation thread.
  void LetContextGo();
  Texture* UploadTexture(const ResourceCore& resource, const Contents* contents);
  BufferCopy* UploadBuffer(const ResourceCore& resource, const Contents* contents);
  std::uint32_t SamplerFor(const SamplerState& sampler);
  CompiledShader& ShaderFor(std::uint64_t id, std::uint32_t type, const ShaderSource& source);
  Program& ProgramFor(const VertexShader& vs, const GeometryShader* gs, const PixelShader& ps);
  Program& ProgramFor(std::uint64_t vsId, const ShaderSource& vs, std::uint64_t gsId, const ShaderSource* gs,
                      std::uint64_t psId, const ShaderSource& ps);
  void Queue(Preparation preparation);
  void PreparationThread();
  void Prepare(const Preparation& preparation);
  void ApplyFixedFunction(const PipelineState& state, const Target& target);
  bool BindVertexInputs(const FrameCommand& draw, const Program& program, std::string& refusal);
  // Whether the window needs the buffer shown again though nothing was rasterised.
  bool WindowWantsRepaint();

  std::shared_ptr<GlContext> context_;
  const bool window_;
  const Caps caps_;
  std::mutex mutex_;
  bool initialized_ = false;
  std::uint32_t vao_ = 0;
  std::uint32_t enabledAttributes_ = 0;
  std::array<std::uint32_t, 32> unitTargets_{};
  UINT swapInterval_ = ~0u;
  // The window as the buffer was last shown in it.
  std::uint64_t shownRepaintRequests_ = 0;
  int shownWidth_ = 0, shownHeight_ = 0;
  std::atomic<std::uint64_t> presented_{0}, rasterised_{0}, repainted_{0};

  // Guards forgotten_ and the preparation state; taken after mutex_ when both are held.
  std::mutex forgottenMutex_;
  std::vector<std::uint64_t> forgotten_;
  std::condition_variable preparationWake_;
  std::deque<Preparation> preparations_;
  std::vector<ShaderHandle> preparedVertexShaders_, preparedPixelShaders_;
  bool preparing_ = false;  // the thread works on a preparation taken off the queue
  std::uint64_t releases_ = 0;  // times the context was let go by Present
  bool stopPreparing_ = false;
  std::thread preparationThread_;

  std::unordered_map<std::uint64_t, Texture> textures_;
  std::unordered_map<std::uint64_t, BufferCopy> buffers_;
  std::unordered_map<std::uint64_t, std::uint32_t> samplers_;
  std::unordered_map<std::uint64_t, CompiledShader> shaders_;
  std::map<ProgramKey, Program> programs_;
  std::unordered_map<std::uint64_t, Target> targets_;
};

}  // namespace platform::d3d11
