// Runs Direct3D 11 style draws, clears, presents and readbacks on one OpenGL context, keeping a
// GPU copy of each texture, buffer, sampler, shader, program and swap-chain framebuffer in maps
// keyed by the object's id. Drawing entry points take mutex_, then Begin acquires the context,
// creates the shared vertex array once and deletes objects queued by Forget; the context stays
// held across a frame's draws until Present gives it up through LetContextGo. Copies are made
// lazily at draw time and refreshed when a resource's contents carry a new version. A background
// thread, started by the first queued shader, compiles shaders, links vertex and pixel pairs and
// makes swap-chain framebuffers ahead of time, but only when no frame holds the context.
// forgottenMutex_ guards the deletion list and the preparation queue and is never held while
// mutex_ is being taken.
#define GL_GLEXT_PROTOTYPES 1
#include "platform/d3d11/gl_renderer.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/d3d11/block_decode.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
// Defined here only when the OpenGL header lacks it, so SamplerFor still compiles against older
// headers.
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif

namespace platform::d3d11 {
namespace {

#ifdef VORNAK_TEST_SEAMS
// Set through SetForceProcessorBlockDecoding in test builds; Create reads it once, so it only
// affects renderers made afterwards.
std::atomic<bool> gForceBlockDecoding{false};
#else
constexpr bool gForceBlockDecoding = false;  // only the testing seam sets it
#endif

// Texture units and uniform-buffer bindings of the three stages (OpenGL has one set for all).
constexpr GLint kUnitBase[kStages] = {16, 0, 24};
// Units per stage: vertex shaders use 16 to 23, pixel shaders 0 to 15 and geometry shaders 24 to
// 31; ProgramFor gives slot N of a stage the unit base plus N.
constexpr unsigned kUnitCount[kStages] = {8, 16, 8};
// The uniform-buffer binding of constant-buffer slot N is the stage base plus N, so pixel-shader
// slot 3 binds at 15.
constexpr GLuint kBindingBase[kStages] = {0, 12, 24};
// Unit used by UploadTexture and ReadTexture to bind a texture while filling or reading it;
// unitTargets_ records what it leaves bound so Draw can unbind correctly.
constexpr GLint kScratchUnit = 31;
// Uniform names are built from these: a pixel-shader constant buffer in slot 2 is PS_CB2, a
// vertex-shader texture in slot 5 is VS_T5.
constexpr const char* kStagePrefix[kStages] = {"VS", "PS", "GS"};
// Attribute locations must lie below this; BindVertexInputs tracks them as bits of a 32-bit mask.
constexpr unsigned kMaxAttributes = 16;

// Used when no rasterizer state is bound: solid fill, back-face culling, clockwise front faces, no
// depth bias, depth clipping on, scissor off.
const D3D11_RASTERIZER_DESC kDefaultRasterizer = {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f,
                                                  TRUE, FALSE, FALSE, FALSE};

// Blending off for every render target, one/zero factors with add, and all four channels written;
// used when no blend state is bound.
D3D11_BLEND_DESC DefaultBlend() {
  D3D11_BLEND_DESC d{};
  for (auto& rt : d.RenderTarget) {
    rt = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
          D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  }
  return d;
}
const D3D11_BLEND_DESC kDefaultBlend = DefaultBlend();

// The blend-factor cases use the constant colour that ApplyFixedFunction sets with glBlendColor;
// any value not listed falls back to GL_ONE.
GLenum BlendFactor(D3D11_BLEND b) {
  switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    case D3D11_BLEND_SRC1_COLOR: return GL_SRC1_COLOR;
    case D3D11_BLEND_INV_SRC1_COLOR: return GL_ONE_MINUS_SRC1_COLOR;
    case D3D11_BLEND_SRC1_ALPHA: return GL_SRC1_ALPHA;
    case D3D11_BLEND_INV_SRC1_ALPHA: return GL_ONE_MINUS_SRC1_ALPHA;
  }
  return GL_ONE;
}

// Values not listed become plain addition.
GLenum BlendEquation(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_ADD: return GL_FUNC_ADD;
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// Clamp and every other address mode not listed, such as mirror-once, become clamp to edge.
GLenum AddressMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Triangle lists and every topology not listed, adjacency ones included, draw as plain triangles.
GLenum TopologyMode(D3D11_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// A cube resource maps to a single cube map whatever its array size, and UploadTexture then fills
// one face per array slice.
GLenum TextureTarget(const ResourceCore& r) {
  switch (r.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: return r.arraySize > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: return GL_TEXTURE_3D;
    default:
      if (r.cube) return GL_TEXTURE_CUBE_MAP;
      return r.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  }
}

// Walks the indexed extension list, so it needs a current context; Create calls it only between
// Acquire and Release.
bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (extension && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

// With a buffer bound, OpenGL takes byte offsets in its pointer arguments, so offsets are passed
// through as pointers.
const void* Offset(std::uint64_t offset) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)); }

}  // namespace

#ifdef VORNAK_TEST_SEAMS
void SetForceProcessorBlockDecoding(bool force) { gForceBlockDecoding = force; }
#endif

// Makes the context, holds it just long enough to read the version and extensions, then releases
// it so that whichever thread draws first can acquire it.
std::unique_ptr<GlRenderer> GlRenderer::Create(Backend backend, HWND window, std::string& error) {
  std::shared_ptr<GlContext> context =
      backend == Backend::Window ? CreateWindowContext(window, error) : CreateSurfacelessContext(error);
  if (!context) return nullptr;
  if (!context->Acquire()) {
    error = "cannot make the OpenGL context current";
    return nullptr;
  }
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  Caps caps;
  // Forced decoding turns s3tc off, which makes UploadTexture decode those formats on the
  // processor.
  const bool forceDecoding = gForceBlockDecoding;
  caps.s3tc = !forceDecoding && HasExtension("GL_EXT_texture_compression_s3tc");
  // sRGB s3tc formats need both extensions; without the second, UploadTexture decodes only the
  // sRGB ones.
  caps.s3tcSrgb = caps.s3tc && HasExtension("GL_EXT_texture_sRGB");
  // BPTC is core from 4.2 and anisotropic filtering from 4.6, so those versions count as support
  // even without the extension string.
  caps.bptc = major > 4 || (major == 4 && minor >= 2) || HasExtension("GL_ARB_texture_compression_bptc");
  caps.anisotropic = HasExtension("GL_EXT_texture_filter_anisotropic") ||
                     HasExtension("GL_ARB_texture_filter_anisotropic") || major > 4 ||
                     (major == 4 && minor >= 6);
  context->Release();
  // Checked only after Release, so a too-old context is not left held when Create fails.
  if (major < 3 || (major == 3 && minor < 3)) {
    error = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) + " is older than 3.3";
    return nullptr;
  }
  return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(context), backend == Backend::Window, caps));
}

GlRenderer::GlRenderer(std::shared_ptr<GlContext> context, bool window, const Caps& caps)
    : context_(std::move(context)), window_(window), caps_(caps) {}

// The GPU copies go with the context.
GlRenderer::~GlRenderer() {
  {
    // The flag is set under the queue mutex so the preparation thread cannot miss it between
    // testing its wait predicate and sleeping.
    std::lock_guard<std::mutex> lock(forgottenMutex_);
    stopPreparing_ = true;
  }
  preparationWake_.notify_all();
  if (preparationThread_.joinable()) preparationThread_.join();
}

// Callable from any thread without the context: the id is only queued here, and DrainForgotten
// deletes its GPU objects at the next Begin.
void GlRenderer::Forget(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(forgottenMutex_);
  forgotten_.push_back(id);
  // What was prepared before is deleted with the forgotten objects; what was not is not prepared any more.
  const auto names = [id](const ShaderHandle& shader) { return shader.id == id; };
  std::erase_if(preparedVertexShaders_, names);
  std::erase_if(preparedPixelShaders_, names);
  // Pending work that names the id is dropped, whether as either shader of a pair or as the swap
  // chain to make.
  std::erase_if(preparations_, [&](const Preparation& p) {
    return names(p.first) || names(p.second) || (p.swapChainId != 0 && p.swapChainId == id);
  });
}

// Queues the shader to compile alone and, for each already prepared shader of the other kind, a
// vertex-then-pixel pair to link; with two pixel shaders prepared, a new vertex shader queues
// three items.
void GlRenderer::PrepareShader(std::uint64_t id, const ShaderSource& source) {
  // Geometry shaders are not prepared ahead; they compile when a draw first uses them.
  if (source.kind == ShaderKind::Geometry) return;
  const ShaderHandle shader{id, std::make_shared<const ShaderSource>(source)};
  // A Preparation with no swap chain id is shader work, and an empty second handle means compile
  // one shader.
  std::vector<Preparation> work{{shader, {}, 0, 0, 0}};
  {
    std::lock_guard<std::mutex> lock(forgottenMutex_);
    const bool vertex = source.kind == ShaderKind::Vertex;
    for (const ShaderHandle& other : vertex ? preparedPixelShaders_ : preparedVertexShaders_) {
      work.push_back({vertex ? shader : other, vertex ? other : shader, 0, 0, 0});
    }
    (vertex ? preparedVertexShaders_ : preparedPixelShaders_).push_back(shader);
  }
  // Queued after the lock is released, since Queue takes the same non-recursive mutex.
  for (Preparation& preparation : work) Queue(std::move(preparation));
}

void GlRenderer::PrepareSwapChain(std::uint64_t swapChainId, std::uint32_t width, std::uint32_t height) {
  // Offscreen renderers never show a window, so there is nothing to prepare.
  if (window_) Queue({{}, {}, swapChainId, width, height});
}

// Shader work goes just before the first queued swap-chain item, which keeps shaders in arrival
// order; swap-chain work goes to the end.
void GlRenderer::Queue(Preparation preparation) {
  {
    std::lock_guard<std::mutex> lock(forgottenMutex_);
    // Shaders first: a frame cannot draw without them, while the first showing only makes the first Present faster.
    auto at = preparations_.end();
    if (preparation.swapChainId == 0) {
      at = std::find_if(preparations_.begin(), preparations_.end(), [](const Preparation& p) { return p.swapChainId; });
    }
    const bool shader = preparation.swapChainId == 0;
    preparations_.insert(at, std::move(preparation));
    // The first shader starts the work, so that the swap chain, made before any shader, does not go first.
    if (shader && !preparationThread_.joinable()) {
      preparationThread_ = std::thread(&GlRenderer::PreparationThread, this);
    }
  }
  // Notified after unlocking so the woken thread does not block straight away on the mutex.
  preparationWake_.notify_all();
}

// Blocks until the preparation queue is empty and nothing is being prepared, then reports whether
// the vertex and pixel pair, with no geometry shader, has a linked program; pairs never prepared
// or that failed to link give false.
bool GlRenderer::PreparedProgram(std::uint64_t vsId, std::uint64_t psId) {
  {
    std::unique_lock<std::mutex> lock(forgottenMutex_);
    preparationWake_.wait(lock, [&] { return preparations_.empty() && !preparing_; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The middle key slot is the geometry shader id, 0 when there is none.
  const auto it = programs_.find({vsId, 0, psId});
  return it != programs_.end() && it->second.linked;
}

// Takes one queued item at a time whenever the context can be acquired, and returns once the
// destructor sets stopPreparing_.
void GlRenderer::PreparationThread() {
  // Releases of the context seen when it was last found taken: the thread waits for the next one.
  std::uint64_t busySince = ~0ull;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(forgottenMutex_);
      // After a failed Begin, busySince equals releases_, so the thread sleeps until LetContextGo
      // counts another release instead of spinning on a held context.
      preparationWake_.wait(lock, [&] { return stopPreparing_ || (!preparations_.empty() && releases_ != busySince); });
      if (stopPreparing_) return;
      busySince = releases_;
    }
    // mutex_ is taken before the queue mutex, the same order Present uses.
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread is between the draws of a frame and its Present.
    if (!Begin()) continue;
    Preparation preparation;
    bool taken = false;
    {
      std::lock_guard<std::mutex> queueLock(forgottenMutex_);
      // The queue may have emptied while Begin ran, if Forget removed the last item.
      if (!preparations_.empty()) {
        preparation = std::move(preparations_.front());
        preparations_.pop_front();
        // preparing_ keeps PreparedProgram waiting until this item is done, even though the queue
        // may already be empty.
        preparing_ = taken = true;
      }
    }
    // Taken with the context held: anything forgotten from now on is deleted by the next Begin.
    if (taken) Prepare(preparation);
    // Released directly rather than through LetContextGo, so the thread's own release does not
    // count as a new chance to retry.
    context_->Release();
    {
      std::lock_guard<std::mutex> queueLock(forgottenMutex_);
      preparing_ = false;
      // Reset so the next item is tried at once rather than waiting for another release.
      busySince = ~0ull;
    }
    // Wakes PreparedProgram waiters, whose predicate may now hold.
    preparationWake_.notify_all();
  }
}

// A swap-chain item makes the framebuffer and shows it once in the window; a single shader is
// compiled; a pair is linked as a program without geometry shader. Results land in the same caches
// Draw uses.
void GlRenderer::Prepare(const Preparation& p) {
  if (p.swapChainId != 0) {
    if (Target* target = BindTarget(p.swapChainId, p.width, p.height)) ShowInWindow(*target);
  } else if (!p.second.id) {
    ShaderFor(p.first.id, p.first.source->kind == ShaderKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
              *p.first.source);
  } else {
    ProgramFor(p.first.id, *p.first.source, 0, nullptr, p.second.id, *p.second.source);
  }
}

// Fails without side effects when another thread holds the context; on success the context stays
// held by this thread until something releases it.
bool GlRenderer::Begin() {
  if (!context_->Acquire()) return false;
  if (!initialized_) {
    // A core profile needs a vertex array bound for attribute setup; this one stays bound for the
    // renderer's life.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    // Rows are tightly packed in both directions, so odd widths upload and read back without
    // padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Targets have only a colour renderbuffer, so depth and stencil tests stay off.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    initialized_ = true;
  }
  // Deletions wait until here because they need the context current.
  DrainForgotten();
  return true;
}

// Swaps the list out under the lock so the GL deletions run without holding it.
void GlRenderer::DrainForgotten() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard<std::mutex> lock(forgottenMutex_);
    ids.swap(forgotten_);
  }
  // The id is looked up in every cache, since it can name any kind of object.
  for (std::uint64_t id : ids) {
    if (auto it = textures_.find(id); it != textures_.end()) {
      glDeleteTextures(1, &it->second.name);
      textures_.erase(it);
    }
    if (auto it = buffers_.find(id); it != buffers_.end()) {
      glDeleteBuffers(1, &it->second.name);
      buffers_.erase(it);
    }
    if (auto it = samplers_.find(id); it != samplers_.end()) {
      glDeleteSamplers(1, &it->second);
      samplers_.erase(it);
    }
    if (auto it = targets_.find(id); it != targets_.end()) {
      glDeleteFramebuffers(1, &it->second.framebuffer);
      glDeleteRenderbuffers(1, &it->second.renderbuffer);
      targets_.erase(it);
    }
    if (auto it = shaders_.find(id); it != shaders_.end()) {
      glDeleteShader(it->second.name);
      shaders_.erase(it);
      // Programs are keyed by their vertex, geometry and pixel ids, so every program that used the
      // shader is deleted with it.
      for (auto p = programs_.begin(); p != programs_.end();) {
        if (p->first[0] == id || p->first[1] == id || p->first[2] == id) {
          glDeleteProgram(p->second.name);
          p = programs_.erase(p);
        } else {
          ++p;
        }
      }
    }
  }
}

// The swap chain id and size come from the back buffer resource.
GlRenderer::Target* GlRenderer::BindTarget(const ResourceCore& buffer) {
  return BindTarget(buffer.swapChainId, buffer.width, buffer.height);
}

// Creates one framebuffer per swap chain on first use; the size given then is kept, and later
// calls with other sizes reuse it unchanged.
GlRenderer::Target* GlRenderer::BindTarget(std::uint64_t swapChainId, std::uint32_t width, std::uint32_t height) {
  auto [it, created] = targets_.try_emplace(swapChainId);
  Target& target = it->second;
  if (created) {
    target.width = width;
    target.height = height;
    glGenRenderbuffers(1, &target.renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, target.renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.renderbuffer);
    // An incomplete framebuffer is removed from the map so the next call tries again rather than
    // using it.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &target.framebuffer);
      glDeleteRenderbuffers(1, &target.renderbuffer);
      targets_.erase(it);
      return nullptr;
    }
    // A new target starts cleared to transparent black; scissor and mask are reset first so the
    // clear covers all of it.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Bound on every call, since other code rebinds GL_FRAMEBUFFER or its read side.
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  return &target;
}

// Returns the cached copy when no contents are given or the version matches, otherwise uploads
// every subresource again; returns null only when there is neither a copy nor bytes to make one.
GlRenderer::Texture* GlRenderer::UploadTexture(const ResourceCore& r, const Contents* contents) {
  Texture& t = textures_[r.id];
  if (t.name && (!contents || t.version == contents->version)) return &t;
  if (!contents || !contents->bytes) return nullptr;
  const TextureFormat& f = *r.textureFormat;
  const bool srgb = f.glDecodedInternal == GL_SRGB8_ALPHA8;
  // S3TC data is decoded on the processor to RGBA bytes when the driver lacks s3tc, or lacks its
  // sRGB variant for an sRGB format.
  const bool decode = f.extension == NeededExtension::S3tc && (!caps_.s3tc || (srgb && !caps_.s3tcSrgb));
  const bool compressed = f.compressed && !decode;
  const GLenum internal = decode ? f.glDecodedInternal : f.glInternal;
  const GLenum format = decode ? GL_RGBA : f.glFormat;
  const GLenum type = decode ? GL_UNSIGNED_BYTE : f.glType;

  // Uploads go through the scratch unit so the units programs sample from keep their bindings.
  glActiveTexture(GL_TEXTURE0 + kScratchUnit);
  if (!t.name) {
    glGenTextures(1, &t.name);
    // Target, level range, default filtering and swizzle are set once, when the name is created;
    // later uploads keep them.
    t.target = TextureTarget(r);
    glBindTexture(t.target, t.name);
    glTexParameteri(t.target, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL is the last level, mipLevels - 1, so a one-level texture is complete without
    // mipmaps.
    glTexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(r.mipLevels) - 1);
    // Without a sampler, Direct3D samples linearly and clamps.
    glTexParameteri(t.target, GL_TEXTURE_MIN_FILTER, r.mipLevels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(t.target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(t.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(t.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(t.target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // AlphaFromRed samples as (0, 0, 0, red), for formats that carry alpha in the red channel;
    // OpaqueAlpha forces alpha to one.
    if (f.swizzle == Swizzle::AlphaFromRed) {
      const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      glTexParameteriv(t.target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (f.swizzle == Swizzle::OpaqueAlpha) {
      glTexParameteri(t.target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
  } else {
    glBindTexture(t.target, t.name);
  }
  // Records the scratch unit's binding so Draw knows to unbind it if the unit is used with another
  // target.
  unitTargets_[kScratchUnit] = t.target;

  for (std::uint32_t a = 0; a < r.arraySize; ++a) {
    for (std::uint32_t m = 0; m < r.mipLevels; ++m) {
      // Subresources are stored slice by slice with all mips of one slice together: with three
      // mips, slice 2 mip 1 is index 7.
      const SubresourceLayout& s = r.subresources[m + a * r.mipLevels];
      const std::uint8_t* pixels = contents->bytes->data() + s.offset;
      std::vector<std::uint8_t> decoded;
      if (decode) {
        // The decoded copy lives for this iteration only, long enough for the upload call.
        decoded = DecodeBlocks(f.cpuDecode, pixels, s.width, s.height);
        pixels = decoded.data();
      }
      const GLint level = static_cast<GLint>(m);
      const GLsizei w = static_cast<GLsizei>(s.width), h = static_cast<GLsizei>(s.height),
                    d = static_cast<GLsizei>(s.depth);
      const GLsizei bytes = static_cast<GLsizei>(s.size);
      switch (t.target) {
        case GL_TEXTURE_1D:
          glTexImage1D(GL_TEXTURE_1D, level, static_cast<GLint>(internal), w, 0, format, type, pixels);
          break;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP: {
          // For a cube map the array slice picks the face, slice 0 being +X.
          const GLenum face = t.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + a;
          if (compressed) {
            glCompressedTexImage2D(face, level, internal, w, h, 0, bytes, pixels);
          } else {
            glTexImage2D(face, level, static_cast<GLint>(internal), w, h, 0, format, type, pixels);
          }
          break;
        }
        case GL_TEXTURE_3D:
          if (compressed) {
            glCompressedTexImage3D(GL_TEXTURE_3D, level, internal, w, h, d, 0, bytes, pixels);
          } else {
            glTexImage3D(GL_TEXTURE_3D, level, static_cast<GLint>(internal), w, h, d, 0, format, type, pixels);
          }
          break;
        case GL_TEXTURE_1D_ARRAY:
          // Array storage is allocated once per level with no data when slice 0 is reached, then
          // each slice is written into its own layer.
          if (a == 0) {
            glTexImage2D(GL_TEXTURE_1D_ARRAY, level, static_cast<GLint>(internal), w,
                         static_cast<GLsizei>(r.arraySize), 0, format, type, nullptr);
          }
          glTexSubImage2D(GL_TEXTURE_1D_ARRAY, level, 0, static_cast<GLint>(a), w, 1, format, type, pixels);
          break;
        case GL_TEXTURE_2D_ARRAY:
          if (compressed) {
            if (a == 0) {
              // The total size is one slice's size times the slice count, every slice of a level
              // having the same size.
              glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY, level, internal, w, h, static_cast<GLsizei>(r.arraySize),
                                     0, static_cast<GLsizei>(s.size * r.arraySize), nullptr);
            }
            glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, static_cast<GLint>(a), w, h, 1, internal,
                                      bytes, pixels);
          } else {
            if (a == 0) {
              glTexImage3D(GL_TEXTURE_2D_ARRAY, level, static_cast<GLint>(internal), w, h,
                           static_cast<GLsizei>(r.arraySize), 0, format, type, nullptr);
            }
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, static_cast<GLint>(a), w, h, 1, format, type, pixels);
          }
          break;
        default:
          break;
      }
    }
  }
  // The version is stored so later calls with the same contents skip the upload; the resource is
  // then told which version the GPU now holds.
  t.version = contents->version;
  r.DropUploadedContents(t.version);
  return &t;
}

// Same version rule as UploadTexture; each new version replaces the whole storage with
// glBufferData.
GlRenderer::BufferCopy* GlRenderer::UploadBuffer(const ResourceCore& r, const Contents* contents) {
  BufferCopy& b = buffers_[r.id];
  if (b.name && (!contents || b.version == contents->version)) return &b;
  if (!contents || !contents->bytes) return nullptr;
  if (!b.name) glGenBuffers(1, &b.name);
  // The copy-write target is used so the array, element and uniform buffer bindings that Draw sets
  // are not disturbed.
  glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
  const Bytes& bytes = *contents->bytes;
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
  b.version = contents->version;
  return &b;
}

// One sampler object per sampler state id, built on first use and kept until the id is forgotten;
// the description is read only then.
GLuint GlRenderer::SamplerFor(const SamplerState& sampler) {
  if (auto it = samplers_.find(sampler.id); it != samplers_.end()) return it->second;
  const D3D11_SAMPLER_DESC& d = sampler.desc;
  GLuint name = 0;
  glGenSamplers(1, &name);
  const bool anisotropic = d.Filter == D3D11_FILTER_ANISOTROPIC;
  // Linear min, mag and mip filtering come from separate bits of the filter value, and anisotropic
  // turns all three on; a filter of 0x15 has all three bits and gives LINEAR_MIPMAP_LINEAR with
  // LINEAR magnification.
  const bool minLinear = anisotropic || (d.Filter & 0x10), magLinear = anisotropic || (d.Filter & 0x4),
             mipLinear = anisotropic || (d.Filter & 0x1);
  const GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(d.AddressU)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(d.AddressV)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(d.AddressW)));
  glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
  glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, d.MipLODBias);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.MinLOD);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.MaxLOD);
  // Maximum anisotropy is set only when supported, and at least 1 so a stored 0 stays in range.
  if (anisotropic && caps_.anisotropic) {
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(std::max(1u, d.MaxAnisotropy)));
  }
  samplers_.emplace(sampler.id, name);
  return name;
}

// Compiles once per id and caches the result, failure included, so a broken shader is not
// recompiled on every draw; compiled and log say which.
GlRenderer::CompiledShader& GlRenderer::ShaderFor(std::uint64_t id, GLenum type, const ShaderSource& source) {
  auto [it, created] = shaders_.try_emplace(id);
  CompiledShader& shader = it->second;
  if (!created) return shader;
  shader.name = glCreateShader(type);
  const char* text = source.text.c_str();
  const GLint length = static_cast<GLint>(source.text.size());
  glShaderSource(shader.name, 1, &text, &length);
  glCompileShader(shader.name);
  GLint status = GL_FALSE;
  glGetShaderiv(shader.name, GL_COMPILE_STATUS, &status);
  shader.compiled = status == GL_TRUE;
  if (!shader.compiled) {
    GLint logLength = 0;
    glGetShaderiv(shader.name, GL_INFO_LOG_LENGTH, &logLength);
    // At least one byte, so data() is writable when the driver reports no log; c_str() then cuts
    // the string at the terminator.
    std::string log(static_cast<std::size_t>(std::max(logLength, 1)), '\0');
    glGetShaderInfoLog(shader.name, logLength, nullptr, log.data());
    shader.log = source.name + ": " + log.c_str();
    LayerLog("shader " + shader.log);
  }
  return shader;
}

// Draw's entry point, where the geometry shader is optional.
GlRenderer::Program& GlRenderer::ProgramFor(const VertexShader& vs, const GeometryShader* gs, const PixelShader& ps) {
  return ProgramFor(vs.id, vs.source, gs ? gs->id : 0, gs ? &gs->source : nullptr, ps.id, ps.source);
}

// Cached per vertex, geometry and pixel id triple, failures included: a non-empty log with linked
// false marks a program that cannot be used.
GlRenderer::Program& GlRenderer::ProgramFor(std::uint64_t vsId, const ShaderSource& vs, std::uint64_t gsId,
                                            const ShaderSource* gs, std::uint64_t psId, const ShaderSource& ps) {
  const ProgramKey key{vsId, gs ? gsId : 0, psId};
  auto [it, created] = programs_.try_emplace(key);
  Program& program = it->second;
  if (!created) return program;

  CompiledShader* stages[3] = {&ShaderFor(vsId, GL_VERTEX_SHADER, vs), nullptr,
                               &ShaderFor(psId, GL_FRAGMENT_SHADER, ps)};
  if (gs) stages[1] = &ShaderFor(gsId, GL_GEOMETRY_SHADER, *gs);
  // If any stage failed to compile, its logs are gathered and no program object is made, leaving
  // name 0.
  for (CompiledShader* shader : stages) {
    if (shader && !shader->compiled) program.log += shader->log;
  }
  if (!program.log.empty()) return program;

  program.name = glCreateProgram();
  for (CompiledShader* shader : stages) {
    if (shader) glAttachShader(program.name, shader->name);
  }
  glLinkProgram(program.name);
  GLint status = GL_FALSE;
  glGetProgramiv(program.name, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    GLint logLength = 0;
    glGetProgramiv(program.name, GL_INFO_LOG_LENGTH, &logLength);
    std::string log(static_cast<std::size_t>(std::max(logLength, 1)), '\0');
    glGetProgramInfoLog(program.name, logLength, nullptr, log.data());
    program.log = vs.name + " + " + ps.name + ": " + log.c_str();
    LayerLog("program " + program.log);
    return program;
  }
  program.linked = true;

  // Only inputs the linker kept at a location below kMaxAttributes are recorded, so
  // BindVertexInputs only binds those.
  for (const ShaderInput& input : vs.inputs) {
    const GLint location = glGetAttribLocation(program.name, input.glslName.c_str());
    if (location < 0 || location >= static_cast<GLint>(kMaxAttributes)) continue;
    program.attributes.push_back({input.semantic, input.index, input.type, location});
  }
  // glUniform1i applies to the program in use, so it is made current before sampler units are
  // assigned.
  glUseProgram(program.name);
  for (int stage = 0; stage < kStages; ++stage) {
    if (stage == kGS && !gs) continue;
    for (unsigned slot = 0; slot < kConstantBufferSlots; ++slot) {
      // Pixel-shader slot 3 is the block PS_CB3 and binds at 12 + 3 = 15; blocks the shader lacks
      // are skipped.
      const std::string name = std::string(kStagePrefix[stage]) + "_CB" + std::to_string(slot);
      const GLuint index = glGetUniformBlockIndex(program.name, name.c_str());
      if (index == GL_INVALID_INDEX) continue;
      const GLuint binding = kBindingBase[stage] + slot;
      glUniformBlockBinding(program.name, index, binding);
      GLint size = 0;
      // The block's size is kept so Draw can refuse a buffer smaller than what the shader reads.
      glGetActiveUniformBlockiv(program.name, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
      program.blocks.push_back({static_cast<Stage>(stage), slot, binding, size});
    }
    for (unsigned slot = 0; slot < kUnitCount[stage]; ++slot) {
      const std::string name = std::string(kStagePrefix[stage]) + "_T" + std::to_string(slot);
      const GLint location = glGetUniformLocation(program.name, name.c_str());
      if (location < 0) continue;
      // Vertex-shader texture slot 2, VS_T2, samples unit 16 + 2 = 18.
      const GLint unit = kUnitBase[stage] + static_cast<GLint>(slot);
      glUniform1i(location, unit);
      program.samplers.push_back({static_cast<Stage>(stage), slot, unit});
    }
  }
  return program;
}

// Sets rasterizer, scissor, viewport and blend state on every draw, since clears and window blits
// in between change scissor and colour mask. Only the first viewport, scissor rectangle and
// render-target blend are used, and viewports must not be empty.
void GlRenderer::ApplyFixedFunction(const PipelineState& state, const Target& target) {
  const D3D11_RASTERIZER_DESC& r = state.rasterizerState ? state.rasterizerState->desc : kDefaultRasterizer;
  if (r.CullMode == D3D11_CULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(r.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  }
  // Both APIs name the winding as seen on the screen.
  glFrontFace(r.FrontCounterClockwise ? GL_CCW : GL_CW);
  glPolygonMode(GL_FRONT_AND_BACK, r.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
  if (r.DepthClipEnable) {
    glDisable(GL_DEPTH_CLAMP);
  } else {
    glEnable(GL_DEPTH_CLAMP);
  }
  const GLint height = static_cast<GLint>(target.height);
  if (r.ScissorEnable) {
    glEnable(GL_SCISSOR_TEST);
    // No rectangle set scissors everything away, as in Direct3D. OpenGL counts rows from the bottom.
    D3D11_RECT rect = state.scissorRects.empty() ? D3D11_RECT{0, 0, 0, 0} : state.scissorRects[0];
    const GLsizei width = std::max<LONG>(0, rect.right - rect.left);
    const GLsizei rows = std::max<LONG>(0, rect.bottom - rect.top);
    // With target height 600 and a rectangle from (10, 100) to (50, 300), rows is 200 and the box
    // starts 600 - 100 - 200 = 300 rows up, 40 wide.
    glScissor(rect.left, height - rect.top - rows, width, rows);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }

  const D3D11_VIEWPORT& v = state.viewports.front();
  const GLint x = static_cast<GLint>(std::lround(v.TopLeftX));
  const GLsizei w = static_cast<GLsizei>(std::lround(v.Width));
  const GLsizei h = static_cast<GLsizei>(std::lround(v.Height));
  // Flipped like the scissor: a 200-high viewport at TopLeftY 100 on a 600-high target starts at y
  // = 300.
  const GLint y = height - static_cast<GLint>(std::lround(v.TopLeftY)) - h;
  // Negative sizes are clamped to zero, which OpenGL would otherwise reject.
  glViewport(x, y, std::max(w, 0), std::max(h, 0));
  glDepthRange(v.MinDepth, v.MaxDepth);

  const D3D11_BLEND_DESC& blend = state.blendState ? state.blendState->desc : kDefaultBlend;
  const D3D11_RENDER_TARGET_BLEND_DESC& b = blend.RenderTarget[0];
  if (b.BlendEnable) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(b.SrcBlend), BlendFactor(b.DestBlend), BlendFactor(b.SrcBlendAlpha),
                        BlendFactor(b.DestBlendAlpha));
    glBlendEquationSeparate(BlendEquation(b.BlendOp), BlendEquation(b.BlendOpAlpha));
    // The constant colour only matters while blending, so it is set only then.
    glBlendColor(state.blendFactor[0], state.blendFactor[1], state.blendFactor[2], state.blendFactor[3]);
  } else {
    glDisable(GL_BLEND);
  }
  // The write mask applies whether or not blending is on.
  glColorMask((b.RenderTargetWriteMask & D3D11_COLOR_WRITE_ENABLE_RED) != 0,
              (b.RenderTargetWriteMask & D3D11_COLOR_WRITE_ENABLE_GREEN) != 0,
              (b.RenderTargetWriteMask & D3D11_COLOR_WRITE_ENABLE_BLUE) != 0,
              (b.RenderTargetWriteMask & D3D11_COLOR_WRITE_ENABLE_ALPHA) != 0);
}

// Points every attribute the program uses at its vertex buffer through the input layout, matched
// by semantic and index, and refuses the draw if the layout element or the buffer contents are
// missing.
bool GlRenderer::BindVertexInputs(const FrameCommand& draw, const Program& program, std::string& refusal) {
  const PipelineState& state = *draw.state;
  const DrawCall& call = draw.call;
  const InputLayout* layout = state.inputLayout.Get();
  std::uint32_t used = 0;
  for (const Program::Attribute& attribute : program.attributes) {
    const LayoutElement* element = layout ? layout->Find(attribute.semantic, attribute.index) : nullptr;
    if (!element) {
      refusal = "the input layout lacks " + attribute.semantic + std::to_string(attribute.index);
      return false;
    }
    const VertexBufferBinding& binding = state.vertexBuffers[element->slot];
    BufferCopy* copy = UploadBuffer(binding.buffer->core, draw.ContentsOf(binding.buffer->core));
    if (!copy) {
      refusal = "vertex buffer contents missing";
      return false;
    }
    std::uint64_t offset = static_cast<std::uint64_t>(binding.offset) + element->offset;
    // The draw calls used here take no start instance, so it is folded into the offset: start
    // instance 5, step rate 2 and stride 16 skip 2 elements, 32 bytes.
    if (element->perInstance && element->stepRate != 0) {
      offset += static_cast<std::uint64_t>(call.startInstance / element->stepRate) * binding.stride;
    }
    const GLuint location = static_cast<GLuint>(attribute.location);
    const VertexFormat& format = *element->vertexFormat;
    glBindBuffer(GL_ARRAY_BUFFER, copy->name);
    if (format.type == AttributeType::Float) {
      glVertexAttribPointer(location, format.components, format.glType, format.normalized ? GL_TRUE : GL_FALSE,
                            static_cast<GLsizei>(binding.stride), Offset(offset));
    } else {
      glVertexAttribIPointer(location, format.components, format.glType, static_cast<GLsizei>(binding.stride),
                             Offset(offset));
    }
    // A per-instance element that never steps: every instance reads the first one.
    glVertexAttribDivisor(location, element->perInstance ? (element->stepRate ? element->stepRate : ~0u) : 0);
    // location is below 16, checked in ProgramFor, so the shift stays inside the mask.
    used |= 1u << location;
  }
  // Only arrays whose enabled state changed are toggled; enabledAttributes_ mirrors the shared
  // vertex array.
  for (unsigned location = 0; location < kMaxAttributes; ++location) {
    const std::uint32_t bit = 1u << location;
    if ((used & bit) && !(enabledAttributes_ & bit)) glEnableVertexAttribArray(location);
    if (!(used & bit) && (enabledAttributes_ & bit)) glDisableVertexAttribArray(location);
  }
  enabledAttributes_ = used;
  return true;
}

// Leaves the context held, like a draw; the frame's Present gives it up.
bool GlRenderer::Clear(const ResourceCore& target, const float color[4], std::string& refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Begin()) {
    refusal = "another thread holds the OpenGL context";
    return false;
  }
  if (!BindTarget(target)) {
    refusal = "cannot make the swap chain's framebuffer";
    return false;
  }
  // A clear covers the whole view, whatever scissor and masks the last draw left.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(color[0], color[1], color[2], color[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

// Binds target, program, constant buffers, textures with samplers, vertex inputs and index buffer
// in that order, then fixed-function state, and issues the call. A refusal returns before drawing
// with whatever was bound so far left in place, and the context stays held until Present.
bool GlRenderer::Draw(const FrameCommand& draw, std::string& refusal) {
  const PipelineState& state = *draw.state;
  const DrawCall& call = draw.call;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Begin()) {
    refusal = "another thread holds the OpenGL context";
    return false;
  }
  Target* target = BindTarget(*state.renderTarget->core);
  if (!target) {
    refusal = "cannot make the swap chain's framebuffer";
    return false;
  }
  Program& program = ProgramFor(*state.vertexShader.Get(), state.geometryShader.Get(), *state.pixelShader.Get());
  if (!program.linked) {
    refusal = "the shaders do not compile: " + program.log;
    return false;
  }
  glUseProgram(program.name);

  for (const Program::Block& block : program.blocks) {
    const Buffer* buffer = state.constantBuffers[block.stage][block.slot].Get();
    if (!buffer) {
      refusal =
          std::string("no constant buffer in ") + kStagePrefix[block.stage] + " slot " + std::to_string(block.slot);
      return false;
    }
    // The whole buffer is bound, so it must hold at least the block size the linker reported.
    if (buffer->core.width < static_cast<std::uint32_t>(block.size)) {
      refusal = std::string("the constant buffer in ") + kStagePrefix[block.stage] + " slot " +
                std::to_string(block.slot) + " is smaller than the shader reads";
      return false;
    }
    BufferCopy* copy = UploadBuffer(buffer->core, draw.ContentsOf(buffer->core));
    if (!copy) {
      refusal = "constant buffer contents missing";
      return false;
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, block.binding, copy->name, 0, static_cast<GLsizeiptr>(buffer->core.width));
  }

  for (const Program::Sampler& sampler : program.samplers) {
    const ShaderResourceView* view = state.resources[sampler.stage][sampler.slot].Get();
    const GLuint unit = static_cast<GLuint>(sampler.unit);
    Texture* texture = view ? UploadTexture(*view->core, draw.ContentsOf(*view->core)) : nullptr;
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLenum wanted = texture ? texture->target : 0;
    // A unit keeps one binding per target; a texture of a different target left by an earlier draw
    // is unbound so the unit holds only what this draw wants, or nothing for an empty slot.
    if (unitTargets_[unit] && unitTargets_[unit] != wanted) glBindTexture(unitTargets_[unit], 0);
    if (texture) glBindTexture(texture->target, texture->name);
    unitTargets_[unit] = wanted;
    const SamplerState* samplerState = state.samplers[sampler.stage][sampler.slot].Get();
    // Sampler 0 falls back to the texture's own parameters, linear and clamped as UploadTexture
    // set them.
    glBindSampler(unit, samplerState ? SamplerFor(*samplerState) : 0);
  }

  if (!BindVertexInputs(draw, program, refusal)) return false;

  // Indices default to 16 bits; only R32_UINT switches to 32.
  GLenum indexType = GL_UNSIGNED_SHORT;
  std::uint64_t indexSize = 2;
  if (call.kind == DrawKind::DrawIndexed || call.kind == DrawKind::DrawIndexedInstanced) {
    BufferCopy* copy = UploadBuffer(state.indexBuffer->core, draw.ContentsOf(state.indexBuffer->core));
    if (!copy) {
      refusal = "index buffer contents missing";
      return false;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, copy->name);
    if (state.indexFormat == DXGI_FORMAT_R32_UINT) {
      indexType = GL_UNSIGNED_INT;
      indexSize = 4;
    }
  }

  ApplyFixedFunction(state, *target);
  const GLenum mode = TopologyMode(state.topology);
  const GLsizei count = static_cast<GLsizei>(call.count);
  const GLsizei instances = static_cast<GLsizei>(call.instanceCount);
  // Byte offset of the first index: with index offset 64, start 10 and 16-bit indices it is 64 + 2
  // × 10 = 84.
  const void* indices = Offset(state.indexOffset + indexSize * call.start);
  switch (call.kind) {
    case DrawKind::Draw:
      glDrawArrays(mode, static_cast<GLint>(call.start), count);
      break;
    case DrawKind::DrawInstanced:
      glDrawArraysInstanced(mode, static_cast<GLint>(call.start), count, instances);
      break;
    case DrawKind::DrawIndexed:
      glDrawElementsBaseVertex(mode, count, indexType, indices, call.baseVertex);
      break;
    case DrawKind::DrawIndexedInstanced:
      glDrawElementsInstancedBaseVertex(mode, count, indexType, indices, instances, call.baseVertex);
      break;
  }
  return true;
}

// True when the window's repaint-request count or drawable size differs from what ShowInWindow
// last recorded; offscreen renderers never need one.
bool GlRenderer::WindowWantsRepaint() {
  if (!window_) return false;
  int width = 0, height = 0;
  context_->DrawableSize(width, height);
  return context_->RepaintRequests() != shownRepaintRequests_ || width != shownWidth_ || height != shownHeight_;
}

// Shows the swap chain's framebuffer in the window, or flushes offscreen, then releases the
// context and updates the counters; a frame that drew nothing new into a window needing no repaint
// skips the blit.
bool GlRenderer::Present(const ResourceCore& buffer, UINT syncInterval, bool rasterised, std::string& refusal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!rasterised && !WindowWantsRepaint()) {
    bool released = false;
    {
      std::lock_guard<std::mutex> forgottenLock(forgottenMutex_);
      released = !forgotten_.empty();
    }
    // The GPU copies of objects released meanwhile go now rather than with the next changed frame.
    if (released) Begin();
    LetContextGo();
    ++presented_;
    PublishStatistics(statistics());
    return true;
  }
  if (!Begin()) {
    refusal = "another thread holds the OpenGL context";
    return false;
  }
  Target* target = BindTarget(buffer);
  if (!target) {
    refusal = "cannot make the swap chain's framebuffer";
    return false;
  }
  if (window_) {
    // The swap interval is changed only when it differs from the last one set; any non-zero
    // interval becomes 1.
    if (syncInterval != swapInterval_) {
      context_->SetSwapInterval(syncInterval ? 1 : 0);
      swapInterval_ = syncInterval;
    }
    ShowInWindow(*target);
  } else {
    glFlush();
  }
  // The next frame may come from another thread.
  LetContextGo();
  ++presented_;
  // Frames that went through the blit count as rasterised or, when only the window needed
  // painting, repainted.
  ++(rasterised ? rasterised_ : repainted_);
  PublishStatistics(statistics());
  return true;
}

// Blits the target into the window's default framebuffer and swaps, scaling linearly when the
// drawable size differs from the target's and copying nearest when they match.
void GlRenderer::ShowInWindow(const Target& target) {
  // Read before the buffer is shown: a request that comes in meanwhile paints once more.
  const std::uint64_t repaintRequests = context_->RepaintRequests();
  int width = 0, height = 0;
  // If the drawable size cannot be read, the target's size is used, which gives a one-to-one copy.
  if (!context_->DrawableSize(width, height)) {
    width = static_cast<int>(target.width);
    height = static_cast<int>(target.height);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The blit honours scissor and colour mask, so both are reset to copy every pixel.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const bool sameSize = width == static_cast<int>(target.width) && height == static_cast<int>(target.height);
  glBlitFramebuffer(0, 0, static_cast<GLint>(target.width), static_cast<GLint>(target.height), 0, 0, width, height,
                    GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  context_->SwapBuffers();
  // The target is bound again for both reading and drawing so later draws and clears go to it.
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  shownRepaintRequests_ = repaintRequests;
  // The size is read after the swap, for WindowWantsRepaint to compare against.
  context_->DrawableSize(shownWidth_, shownHeight_);
}

// Counting the release lets a preparation thread that found the context taken try again; it is
// woken only when work is queued.
void GlRenderer::LetContextGo() {
  context_->Release();
  {
    std::lock_guard<std::mutex> lock(forgottenMutex_);
    ++releases_;
    if (preparations_.empty()) return;
  }
  preparationWake_.notify_all();
}

// Each counter is an atomic, read without taking mutex_.
PresentStatistics GlRenderer::statistics() const { return {presented_.load(), rasterised_.load(), repainted_.load()}; }

// Reads the target's colour as top-down RGBA rows, four bytes per pixel, and leaves the context
// held.
bool GlRenderer::ReadBack(const ResourceCore& buffer, std::vector<std::uint8_t>& rgba) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Begin()) return false;
  Target* target = BindTarget(buffer);
  if (!target) return false;
  const std::size_t row = static_cast<std::size_t>(target->width) * 4;
  std::vector<std::uint8_t> bottomUp(row * target->height);
  // Earlier errors are drained so the check after glReadPixels sees only its own.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height), GL_RGBA,
               GL_UNSIGNED_BYTE, bottomUp.data());
  if (glGetError() != GL_NO_ERROR) return false;
  rgba.resize(bottomUp.size());
  // OpenGL returns rows bottom-up: with height 4, output row 0 comes from read row 3.
  for (std::uint32_t y = 0; y < target->height; ++y) {
    std::memcpy(&rgba[y * row], &bottomUp[(target->height - 1 - y) * row], row);
  }
  return true;
}

// Reads the GPU copy into bytes laid out by the resource's subresource offsets, only when that
// copy holds the requested version and is uncompressed; only mip levels of the first slice are
// read, and true comes back only for plain 2D textures.
bool GlRenderer::ReadTexture(const ResourceCore& r, std::uint64_t version, Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Whether this thread already held the context decides at the end whether to release it, so a
  // caller mid-frame keeps it.
  const bool held = context_->HeldByThisThread();
  if (!Begin()) return false;
  bool read = false;
  auto it = textures_.find(r.id);
  if (it != textures_.end() && it->second.version == version && r.textureFormat && !r.textureFormat->compressed &&
      !r.subresources.empty()) {
    const Texture& t = it->second;
    glActiveTexture(GL_TEXTURE0 + kScratchUnit);
    glBindTexture(t.target, t.name);
    unitTargets_[kScratchUnit] = t.target;
    const SubresourceLayout& last = r.subresources.back();
    // Sized to end at the last subresource so every offset written below is in range.
    bytes.assign(last.offset + last.size, 0);
    while (glGetError() != GL_NO_ERROR) {
    }
    for (std::uint32_t m = 0; m < r.mipLevels && m < r.subresources.size(); ++m) {
      glGetTexImage(t.target, static_cast<GLint>(m), r.textureFormat->glFormat, r.textureFormat->glType,
                    bytes.data() + r.subresources[m].offset);
    }
    read = t.target == GL_TEXTURE_2D && glGetError() == GL_NO_ERROR;
  }
  if (!held) context_->Release();
  return read;
}

// Links the pair without a geometry shader through the same cache as Draw and returns its log; the
// context stays held afterwards.
bool GlRenderer::CompileProgram(const VertexShader& vertexShader, const PixelShader& pixelShader, std::string& log) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Begin()) {
    log = "another thread holds the OpenGL context";
    return false;
  }
  const Program& program = ProgramFor(vertexShader, nullptr, pixelShader);
  log = program.log;
  return program.linked;
}

}  // namespace platform::d3d11
