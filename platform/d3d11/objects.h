// The layer's objects: reference counting, resources in processor memory, views, states, shaders and the device
// core that ties them to a back end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d11.h"
#include "platform/d3d11/formats.h"
#include "platform/d3d11/shader_source.h"
#include "platform/d3d11_backend.h"

namespace platform::d3d11 {

class GlRenderer;

// A diagnostic line on standard error (refused descriptions and draws, shader compiler messages).
void LayerLog(const std::string& line);

std::uint64_t NewObjectId();

template <class Interface>
class Object : public Interface {
 public:
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~Object() override = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// An owning reference for the layer's own bookkeeping.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* object) : object_(object) {  // NOLINT: adds a reference
    if (object_) object_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  // Takes over the reference the caller holds (a new object's first).
  static Ref Adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ~Ref() {
    if (object_) object_->Release();
  }
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct Caps {
  bool s3tc = true;      // BC1-BC3 in OpenGL (otherwise decoded on the processor)
  bool s3tcSrgb = true;  // their sRGB forms
  bool bptc = true;      // BC6H and BC7
  bool anisotropic = true;
};

// What every object of one device shares; it lives as long as the device or any of its objects.
class DeviceCore {
 public:
  DeviceCore(Backend backend, std::unique_ptr<GlRenderer> renderer);
  ~DeviceCore();

  Backend backend() const { return backend_; }
  bool recording() const { return backend_ == Backend::Recording; }
  GlRenderer* renderer() const { return renderer_.get(); }
  const Caps& caps() const { return caps_; }
  // Whether textures of the format can be made here.
  bool CanSample(DXGI_FORMAT format) const;
  // An object with GPU copies is gone: they are deleted by the thread that draws.
  void Forget(std::uint64_t id);

 private:
  Backend backend_;
  std::unique_ptr<GlRenderer> renderer_;
  Caps caps_;
};

struct SubresourceLayout {
  std::size_t offset = 0;  // in ResourceCore::data
  std::uint32_t width = 0, height = 0, depth = 0;
  std::uint64_t rowPitch = 0;    // bytes of a row of pixels or of blocks
  std::uint32_t rows = 0;        // rows of pixels or of blocks
  std::uint64_t slicePitch = 0;  // rowPitch * rows
  std::size_t size = 0;          // slicePitch * depth
};

using Bytes = std::vector<std::uint8_t>;

// A resource's contents as one version of them: never changed once made, so that a recorded draw can hold the
// contents it read while the resource moves on.
struct Contents {
  std::shared_ptr<const Bytes> bytes;
  std::uint64_t version = 0;
};

// The shared part of buffers and textures. The contents are guarded by mutex; a change replaces them and bumps
// version (a write that leaves every byte as it was is no change), which the drawing thread compares with what it
// uploaded.
struct ResourceCore {
  ResourceCore(std::shared_ptr<DeviceCore> device, D3D11_RESOURCE_DIMENSION dimension);
  ~ResourceCore();
  ResourceCore(const ResourceCore&) = delete;
  ResourceCore& operator=(const ResourceCore&) = delete;

  const std::uint64_t id;
  const std::shared_ptr<DeviceCore> device;
  const D3D11_RESOURCE_DIMENSION dimension;

  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  const TextureFormat* textureFormat = nullptr;  // textures
  std::uint32_t width = 0, height = 1, depth = 1, mipLevels = 1, arraySize = 1;
  bool cube = false;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0, cpuAccess = 0, miscFlags = 0, structureStride = 0;
  std::vector<SubresourceLayout> subresources;
  // Non-zero for a swap chain's buffer, whose contents live in the drawing back end only.
  std::uint64_t swapChainId = 0;

  mutable std::mutex mutex;
  // Null for a texture whose contents only the drawing back end holds (DropUploadedContents); EnsureContents reads
  // them back before anything here needs them.
  mutable std::shared_ptr<const Bytes> data = std::make_shared<const Bytes>();
  std::uint64_t version = 1;
  bool changed = false;  // written since it was made
  // The contents now (takes mutex); bytes are null while only the drawing back end holds them.
  Contents Snapshot() const;
  // Makes bytes the contents, as a new version unless they equal the current ones (mutex held, contents present).
  void Replace(Bytes bytes);
  // Called by the drawing back end once it holds version: a large texture that nothing on the processor reads or
  // writes (shader-resource only, no CPU access, unchanged since it was made) lets its bytes go (takes mutex).
  void DropUploadedContents(std::uint64_t uploaded) const;
  // Map in progress: the bytes handed out, committed by Unmap.
  std::vector<std::uint8_t> mapped;
  int mappedSubresource = -1;
  bool mappedForWrite = false;
};

class Buffer final : public Object<ID3D11Buffer> {
 public:
  explicit Buffer(std::shared_ptr<DeviceCore> device) : core(std::move(device), D3D11_RESOURCE_DIMENSION_BUFFER) {}
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override;
  ResourceCore core;
};

class Texture1D final : public Object<ID3D11Texture1D> {
 public:
  explicit Texture1D(std::shared_ptr<DeviceCore> device)
      : core(std::move(device), D3D11_RESOURCE_DIMENSION_TEXTURE1D) {}
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D; }
  void GetDesc(D3D11_TEXTURE1D_DESC* desc) override;
  ResourceCore core;
};

class Texture2D final : public Object<ID3D11Texture2D> {
 public:
  explicit Texture2D(std::shared_ptr<DeviceCore> device)
      : core(std::move(device), D3D11_RESOURCE_DIMENSION_TEXTURE2D) {}
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
  ResourceCore core;
};

class Texture3D final : public Object<ID3D11Texture3D> {
 public:
  explicit Texture3D(std::shared_ptr<DeviceCore> device)
      : core(std::move(device), D3D11_RESOURCE_DIMENSION_TEXTURE3D) {}
  void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override;
  ResourceCore core;
};

// The core of any resource of this layer (every ID3D11Resource is one of the four classes above).
ResourceCore* CoreOf(ID3D11Resource* resource);

class ShaderResourceView final : public Object<ID3D11ShaderResourceView> {
 public:
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { *desc = this->desc; }
  Ref<ID3D11Resource> resource;
  ResourceCore* core = nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
};

class RenderTargetView final : public Object<ID3D11RenderTargetView> {
 public:
  void GetResource(ID3D11Resource** resource) override;
  void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override { *desc = this->desc; }
  Ref<ID3D11Resource> resource;
  ResourceCore* core = nullptr;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
};

// Fixed-function states and samplers: a description, and an id under which the drawing back end keeps its copy.
template <class Interface, class Desc>
class State final : public Object<Interface> {
 public:
  State(std::shared_ptr<DeviceCore> device, const Desc& desc)
      : desc(desc), id(NewObjectId()), device_(std::move(device)) {}
  ~State() override { device_->Forget(id); }
  void GetDesc(Desc* out) override { *out = desc; }
  const Desc desc;
  const std::uint64_t id;

 private:
  std::shared_ptr<DeviceCore> device_;
};
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;
using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using SamplerState = State<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

template <class Interface>
class Shader final : public Object<Interface> {
 public:
  Shader(std::shared_ptr<DeviceCore> device, ShaderSource source)
      : source(std::move(source)), id(NewObjectId()), device_(std::move(device)) {}
  ~Shader() override { device_->Forget(id); }
  const ShaderSource source;
  const std::uint64_t id;

 private:
  std::shared_ptr<DeviceCore> device_;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;

struct LayoutElement {
  std::string semantic;  // upper case
  UINT index = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  const VertexFormat* vertexFormat = nullptr;
  UINT slot = 0;
  UINT offset = 0;  // resolved
  bool perInstance = false;
  UINT stepRate = 0;
};

class InputLayout final : public Object<ID3D11InputLayout> {
 public:
  std::vector<LayoutElement> elements;
  const LayoutElement* Find(const std::string& semantic, unsigned index) const;
};

// The pipeline state of the immediate context. Bound objects are held, as Direct3D holds them.
enum Stage { kVS = 0, kPS = 1, kGS = 2, kStages = 3 };
constexpr unsigned kConstantBufferSlots = VORNAK_D3D11_CONSTANT_BUFFER_SLOTS;
constexpr unsigned kResourceSlots = VORNAK_D3D11_PS_RESOURCE_SLOTS;
constexpr unsigned kVertexBufferSlots = VORNAK_D3D11_VERTEX_BUFFER_SLOTS;

struct VertexBufferBinding {
  Ref<Buffer> buffer;
  UINT stride = 0;
  UINT offset = 0;
};

struct PipelineState {
  Ref<VertexShader> vertexShader;
  Ref<PixelShader> pixelShader;
  Ref<GeometryShader> geometryShader;
  Ref<InputLayout> inputLayout;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  std::array<VertexBufferBinding, kVertexBufferSlots> vertexBuffers;
  Ref<Buffer> indexBuffer;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  std::array<std::array<Ref<Buffer>, kConstantBufferSlots>, kStages> constantBuffers;
  std::array<std::array<Ref<ShaderResourceView>, kResourceSlots>, kStages> resources;
  std::array<std::array<Ref<SamplerState>, kResourceSlots>, kStages> samplers;
  Ref<BlendState> blendState;
  std::array<float, 4> blendFactor{1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  Ref<DepthStencilState> depthStencilState;
  UINT stencilRef = 0;
  Ref<RasterizerState> rasterizerState;
  std::vector<D3D11_VIEWPORT> viewports;
  std::vector<D3D11_RECT> scissorRects;
  Ref<RenderTargetView> renderTarget;  // slot 0; the layer draws into one target
};

enum class DrawKind { Draw, DrawIndexed, DrawIndexedInstanced, DrawInstanced };

struct DrawCall {
  DrawKind kind = DrawKind::Draw;
  UINT count = 0;  // vertices or indices per instance
  UINT instanceCount = 1;
  UINT start = 0;  // first vertex or first index
  INT baseVertex = 0;
  UINT startInstance = 0;
};

}  // namespace platform::d3d11
