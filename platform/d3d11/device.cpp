/*
 * Implements the Direct3D 11 device entry points on top of an OpenGL renderer or, with no
 * renderer, a recording back end. D3D11CreateDevice and D3D11CreateDeviceAndSwapChain validate
 * their arguments, pick a Backend, build one shared DeviceCore and then the Device, its
 * ImmediateContext and optionally a SwapChain. Each Device::Create* method checks a description
 * against what the layer offers and logs the reason through Refused when it does not. When the
 * output pointer is null, it returns S_FALSE without keeping anything. Resources carry a
 * ResourceCore that holds their bytes and a version, and they tell the renderer to forget their
 * ids when destroyed.
 */
#include "platform/d3d11/device.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "platform/d3d11/gl_renderer.h"
#include "platform/d3d11/resources.h"
#include "platform/window/testing.h"

namespace platform::d3d11 {

// ---- Shared pieces ------------------------------------------------------------------------------------------------

void LayerLog(const std::string& line) { std::fprintf(stderr, "d3d11: %s\n", line.c_str()); }

// Hands out process-wide ids starting at 1, so 0 can mean no id, as swapChainId does in
// ~ResourceCore. Relaxed ordering is enough because only the uniqueness of each value matters, not
// its order against other memory.
std::uint64_t NewObjectId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Caps are copied once from the renderer; with no renderer, as on the Recording back end, caps_
// keep their defaults.
DeviceCore::DeviceCore(Backend backend, std::unique_ptr<GlRenderer> renderer)
    : backend_(backend), renderer_(std::move(renderer)) {
  if (renderer_) caps_ = renderer_->caps();
}

DeviceCore::~DeviceCore() = default;

// Only formats marked supported pass; of those, the BPTC ones also need the renderer to report
// bptc.
bool DeviceCore::CanSample(DXGI_FORMAT format) const {
  const TextureFormat& f = TextureFormatOf(format);
  if (!f.supported) return false;
  // BC1-BC3 decode on the processor when OpenGL lacks S3TC; BC6H and BC7 need OpenGL.
  return f.extension != NeededExtension::Bptc || caps_.bptc;
}

// Without a renderer there is nothing to release, so the call does nothing.
void DeviceCore::Forget(std::uint64_t id) {
  if (renderer_) renderer_->Forget(id);
}

ResourceCore::ResourceCore(std::shared_ptr<DeviceCore> device_, D3D11_RESOURCE_DIMENSION dimension_)
    : id(NewObjectId()), device(std::move(device_)), dimension(dimension_) {}

// A swap chain's buffer also has a swapChainId known to the renderer, so both ids are forgotten; 0
// means the resource belongs to no swap chain.
ResourceCore::~ResourceCore() {
  device->Forget(id);
  if (swapChainId) device->Forget(swapChainId);
}

// Returns the shared bytes and their version under one lock, so the pair always matches; holding
// the shared pointer keeps those bytes alive even after Replace installs new ones.
Contents ResourceCore::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex);
  return {data, version};
}

// Identical bytes leave everything as it is, so version only moves, and changed is only set, when
// the contents really differ; this spares a needless upload.
void ResourceCore::Replace(Bytes bytes) {
  if (bytes == *data) return;
  data = std::make_shared<const Bytes>(std::move(bytes));
  ++version;
  changed = true;
}

// Frees the processor copy of a texture once the renderer holds it, but only in the plain case: a
// single-slice, non-cube 2D texture outside any swap chain, with default or immutable usage, no
// CPU access, bound only as a shader resource, in an uncompressed format that has an OpenGL
// format. uploaded is the version the renderer took; the copy stays if the bytes have moved on
// since.
void ResourceCore::DropUploadedContents(std::uint64_t uploaded) const {
  // Below this size the copy costs less than reading it back would.
  constexpr std::uint64_t kSmallest = 64 * 1024;
  if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || arraySize != 1 || cube || swapChainId != 0 ||
      (usage != D3D11_USAGE_DEFAULT && usage != D3D11_USAGE_IMMUTABLE) || cpuAccess != 0 ||
      bindFlags != D3D11_BIND_SHADER_RESOURCE || !textureFormat || textureFormat->compressed ||
      textureFormat->glFormat == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex);
  // The copy is kept while an upload is pending, while mappedSubresource is 0 or more, or when it
  // is under 64 KiB: a 256 by 256 RGBA8 texture of 262144 bytes is freed, while a 64 by 64 one of
  // 16384 bytes is kept.
  if (changed || version != uploaded || mappedSubresource >= 0 || !data || data->size() < kSmallest) return;
  data.reset();
}

void Buffer::GetDesc(D3D11_BUFFER_DESC* desc) {
  *desc = {core.width, core.usage, core.bindFlags, core.cpuAccess, core.miscFlags, core.structureStride};
}

void Texture1D::GetDesc(D3D11_TEXTURE1D_DESC* desc) {
  *desc = {core.width, core.mipLevels, core.arraySize, core.format, core.usage, core.bindFlags, core.cpuAccess,
           core.miscFlags};
}

// The sample description is always reported as one sample at quality 0.
void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* desc) {
  *desc = {core.width,     core.height,    core.mipLevels, core.arraySize, core.format,
           {1, 0},         core.usage,     core.bindFlags, core.cpuAccess, core.miscFlags};
}

void Texture3D::GetDesc(D3D11_TEXTURE3D_DESC* desc) {
  *desc = {core.width, core.height, core.depth, core.mipLevels, core.format, core.usage, core.bindFlags,
           core.cpuAccess, core.miscFlags};
}

// Picks the owning class from the resource's own reported type; the static_cast holds only for
// objects of this layer's Buffer and Texture classes. An unknown type gives nullptr.
ResourceCore* CoreOf(ID3D11Resource* resource) {
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&dimension);
  switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER: return &static_cast<Buffer*>(resource)->core;
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D: return &static_cast<Texture1D*>(resource)->core;
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: return &static_cast<Texture2D*>(resource)->core;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: return &static_cast<Texture3D*>(resource)->core;
    default: return nullptr;
  }
}

// The caller gets its own reference, as COM asks of an out pointer, and must Release it.
void ShaderResourceView::GetResource(ID3D11Resource** out) {
  *out = resource.Get();
  resource->AddRef();
}

void RenderTargetView::GetResource(ID3D11Resource** out) {
  *out = resource.Get();
  resource->AddRef();
}

// Linear search that returns the first element with this semantic and index, or nullptr;
// CreateInputLayout stores semantics uppercased, so the name must be passed in that form to match.
const LayoutElement* InputLayout::Find(const std::string& semantic, unsigned index) const {
  for (const LayoutElement& element : elements) {
    if (element.semantic == semantic && element.index == index) return &element;
  }
  return nullptr;
}

// ---- Device -------------------------------------------------------------------------------------------------------

namespace {

// Stores the object without adding a reference: the caller of a Create* method takes over the one
// reference the code holds for it at that point.
template <class Impl, class Interface>
HRESULT Hand(Impl* object, Interface** out) {
  *out = object;
  return S_OK;
}

// These range checks rely on each D3D11 enum being contiguous between the named ends.
bool ValidFunc(D3D11_COMPARISON_FUNC f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; }
bool ValidStencilOp(D3D11_STENCIL_OP op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; }
bool ValidBlendOp(D3D11_BLEND_OP op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; }
// The blend enum skips values between SRC_ALPHA_SAT and BLEND_FACTOR, so two ranges are checked.
bool ValidBlend(D3D11_BLEND b) {
  return (b >= D3D11_BLEND_ZERO && b <= D3D11_BLEND_SRC_ALPHA_SAT) ||
         (b >= D3D11_BLEND_BLEND_FACTOR && b <= D3D11_BLEND_INV_SRC1_ALPHA);
}
// Factors that read colour; CreateBlendState refuses them for the alpha factors of a blend.
bool ColourOnly(D3D11_BLEND b) {
  return b == D3D11_BLEND_SRC_COLOR || b == D3D11_BLEND_INV_SRC_COLOR || b == D3D11_BLEND_DEST_COLOR ||
         b == D3D11_BLEND_INV_DEST_COLOR || b == D3D11_BLEND_SRC1_COLOR || b == D3D11_BLEND_INV_SRC1_COLOR;
}

// Only the plain point, linear and anisotropic filters pass; every other filter, the comparison
// ones included, falls to default and is refused.
bool ValidFilter(D3D11_FILTER f) {
  switch (f) {
    case D3D11_FILTER_MIN_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR:
    case D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT:
    case D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR:
    case D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT:
    case D3D11_FILTER_MIN_MAG_MIP_LINEAR:
    case D3D11_FILTER_ANISOTROPIC:
      return true;
    default:
      return false;
  }
}

// The view of a whole texture, as a null description asks for.
D3D11_SHADER_RESOURCE_VIEW_DESC WholeView(const ResourceCore& r) {
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = r.format;
  switch (r.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      // More than one slice makes an array view covering slice 0 through arraySize-1 and every
      // mip.
      if (r.arraySize > 1) {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
        d.Texture1DArray = {0, r.mipLevels, 0, r.arraySize};
      } else {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
        d.Texture1D = {0, r.mipLevels};
      }
      break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
      d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
      d.Texture3D = {0, r.mipLevels};
      break;
    // TEXTURE2D lands here; the cube flag is tested before the array size, so a six-slice cube
    // texture gives a cube view, not a 2D array view.
    default:
      if (r.cube) {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
        d.TextureCube = {0, r.mipLevels};
      } else if (r.arraySize > 1) {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        d.Texture2DArray = {0, r.mipLevels, 0, r.arraySize};
      } else {
        d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        d.Texture2D = {0, r.mipLevels};
      }
      break;
  }
  return d;
}

// True when the view starts at mip 0 and covers every level, either through ~0u, meaning all of
// them, or through the exact count: with 10 mips, (0, ~0u) and (0, 10) pass while (0, 9) and (1,
// 9) fail.
bool AllMips(UINT most, UINT levels, UINT mips) { return most == 0 && (levels == ~0u || levels == mips); }

// Accepts only a description that names the same dimension WholeView picks and covers the whole
// resource, so a 2D view of a cube texture, or a view of slices 1 to 3, is refused.
bool SameView(const D3D11_SHADER_RESOURCE_VIEW_DESC& asked, const D3D11_SHADER_RESOURCE_VIEW_DESC& whole,
              const ResourceCore& r) {
  if (asked.ViewDimension != whole.ViewDimension) return false;
  switch (asked.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE1D:
      return AllMips(asked.Texture1D.MostDetailedMip, asked.Texture1D.MipLevels, r.mipLevels);
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
      return AllMips(asked.Texture1DArray.MostDetailedMip, asked.Texture1DArray.MipLevels, r.mipLevels) &&
             asked.Texture1DArray.FirstArraySlice == 0 && asked.Texture1DArray.ArraySize == r.arraySize;
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      return AllMips(asked.Texture2D.MostDetailedMip, asked.Texture2D.MipLevels, r.mipLevels);
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      return AllMips(asked.Texture2DArray.MostDetailedMip, asked.Texture2DArray.MipLevels, r.mipLevels) &&
             asked.Texture2DArray.FirstArraySlice == 0 && asked.Texture2DArray.ArraySize == r.arraySize;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      return AllMips(asked.TextureCube.MostDetailedMip, asked.TextureCube.MipLevels, r.mipLevels);
    case D3D11_SRV_DIMENSION_TEXTURE3D:
      return AllMips(asked.Texture3D.MostDetailedMip, asked.Texture3D.MipLevels, r.mipLevels);
    default:
      return false;
  }
}

}  // namespace

// The device makes its one immediate context up front and shares core_ with it.
Device::Device(std::shared_ptr<DeviceCore> core, D3D_FEATURE_LEVEL level)
    : core_(std::move(core)), level_(level), context_(Ref<ImmediateContext>::Adopt(new ImmediateContext(core_))) {}

// Logs "<what> refused: <why>" to stderr and passes result back, which is E_INVALIDARG unless the
// caller names another code.
HRESULT Device::Refused(const char* what, const std::string& why, HRESULT result) {
  LayerLog(std::string(what) + " refused: " + why);
  return result;
}

// Adds the caller's reference before handing out the shared context, so each call must be matched
// by a Release.
void Device::GetImmediateContext(ID3D11DeviceContext** context) {
  context_->AddRef();
  *context = context_.Get();
}

// InitBuffer does all the validation, including for a null desc. created keeps the reference Adopt
// gave it and drops it on return, so a failed or validate-only call frees the buffer, and the
// AddRef gives the caller a reference that outlives created.
HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                             ID3D11Buffer** buffer) {
  Ref<Buffer> created = Ref<Buffer>::Adopt(new Buffer(core_));
  std::string why;
  const HRESULT result = InitBuffer(created->core, desc, initialData, why);
  if (FAILED(result)) return Refused("CreateBuffer", why, result);
  // A null out pointer asks only for validation: success is reported as S_FALSE and nothing is
  // kept.
  if (!buffer) return S_FALSE;
  created->AddRef();
  return Hand(created.Get(), buffer);
}

HRESULT Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture1D** texture) {
  if (!desc) return Refused("CreateTexture1D", "no description");
  // The 1D description is copied into the common TextureDescription that InitTexture checks for
  // every dimension; fields a 1D texture lacks stay at their defaults.
  TextureDescription d;
  d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
  d.width = desc->Width;
  d.mipLevels = desc->MipLevels;
  d.arraySize = desc->ArraySize;
  d.format = desc->Format;
  d.usage = desc->Usage;
  d.bindFlags = desc->BindFlags;
  d.cpuAccess = desc->CPUAccessFlags;
  d.miscFlags = desc->MiscFlags;
  Ref<Texture1D> created = Ref<Texture1D>::Adopt(new Texture1D(core_));
  std::string why;
  const HRESULT result = InitTexture(created->core, d, initialData, why);
  if (FAILED(result)) return Refused("CreateTexture1D", why, result);
  if (!texture) return S_FALSE;
  created->AddRef();
  return Hand(created.Get(), texture);
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture2D** texture) {
  if (!desc) return Refused("CreateTexture2D", "no description");
  TextureDescription d;
  d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  d.width = desc->Width;
  d.height = desc->Height;
  d.mipLevels = desc->MipLevels;
  d.arraySize = desc->ArraySize;
  d.format = desc->Format;
  // Only the 2D path carries a sample description for InitTexture to judge.
  d.sampleCount = desc->SampleDesc.Count;
  d.sampleQuality = desc->SampleDesc.Quality;
  d.usage = desc->Usage;
  d.bindFlags = desc->BindFlags;
  d.cpuAccess = desc->CPUAccessFlags;
  d.miscFlags = desc->MiscFlags;
  Ref<Texture2D> created = Ref<Texture2D>::Adopt(new Texture2D(core_));
  std::string why;
  const HRESULT result = InitTexture(created->core, d, initialData, why);
  if (FAILED(result)) return Refused("CreateTexture2D", why, result);
  if (!texture) return S_FALSE;
  created->AddRef();
  return Hand(created.Get(), texture);
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture3D** texture) {
  if (!desc) return Refused("CreateTexture3D", "no description");
  TextureDescription d;
  d.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  d.width = desc->Width;
  d.height = desc->Height;
  // A 3D texture has a depth but no array size.
  d.depth = desc->Depth;
  d.mipLevels = desc->MipLevels;
  d.format = desc->Format;
  d.usage = desc->Usage;
  d.bindFlags = desc->BindFlags;
  d.cpuAccess = desc->CPUAccessFlags;
  d.miscFlags = desc->MiscFlags;
  Ref<Texture3D> created = Ref<Texture3D>::Adopt(new Texture3D(core_));
  std::string why;
  const HRESULT result = InitTexture(created->core, d, initialData, why);
  if (FAILED(result)) return Refused("CreateTexture3D", why, result);
  if (!texture) return S_FALSE;
  created->AddRef();
  return Hand(created.Get(), texture);
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
  if (!resource) return Refused("CreateShaderResourceView", "no resource");
  // CoreOf casts by reported type, so the resource must be one of this layer's classes.
  ResourceCore* core = CoreOf(resource);
  if (core->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    return Refused("CreateShaderResourceView", "views of buffers are not offered");
  }
  if (!(core->bindFlags & D3D11_BIND_SHADER_RESOURCE)) {
    return Refused("CreateShaderResourceView", "the texture is not bound as a shader resource");
  }
  // The view always describes the whole texture; a given desc is only compared against it, so a
  // desc with format UNKNOWN is stored with the texture's format.
  const D3D11_SHADER_RESOURCE_VIEW_DESC whole = WholeView(*core);
  if (desc) {
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != core->format) {
      return Refused("CreateShaderResourceView", "views keep the texture's format");
    }
    if (!SameView(*desc, whole, *core)) {
      return Refused("CreateShaderResourceView", "views cover the whole texture in its own dimension");
    }
  }
  if (!view) return S_FALSE;
  auto* created = new ShaderResourceView;
  // The view keeps the resource and a pointer to its core, which lives inside that resource.
  created->resource = resource;
  created->core = core;
  created->desc = whole;
  return Hand(created, view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
  if (!resource) return Refused("CreateRenderTargetView", "no resource");
  ResourceCore* core = CoreOf(resource);
  if (!core->swapChainId) return Refused("CreateRenderTargetView", "only a swap chain's buffer is a render target");
  // A desc, when given, must name mip 0 of a 2D view in the buffer's format or UNKNOWN; the stored
  // desc is always built from the buffer itself.
  if (desc && ((desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != core->format) ||
               desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0)) {
    return Refused("CreateRenderTargetView", "the view must be the whole buffer in its format");
  }
  if (!view) return S_FALSE;
  auto* created = new RenderTargetView;
  created->resource = resource;
  created->core = core;
  created->desc.Format = core->format;
  created->desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  created->desc.Texture2D.MipSlice = 0;
  return Hand(created, view);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                       ID3D11DepthStencilView**) {
  return Refused("CreateDepthStencilView", "depth-stencil buffers are not offered");
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                  SIZE_T length, ID3D11InputLayout** layout) {
  if (!elements || count == 0 || count > D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT) {
    return Refused("CreateInputLayout", "no elements, or too many");
  }
  ShaderSource shader;
  std::string why;
  // The bytecode is parsed as a vertex shader only to learn which inputs it reads; the parsed
  // shader is not kept.
  if (!ParseShaderSource(bytecode, length, ShaderKind::Vertex, shader, why)) {
    return Refused("CreateInputLayout", "bytecode: " + why);
  }
  std::vector<LayoutElement> parsed;
  // slotEnd tracks, for each input slot, the furthest byte any element so far reaches;
  // D3D11_APPEND_ALIGNED_ELEMENT starts there.
  std::array<std::uint64_t, kVertexBufferSlots> slotEnd{};
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    LayoutElement element;
    if (!e.SemanticName || !*e.SemanticName) return Refused("CreateInputLayout", "an element has no semantic name");
    // Names are uppercased while they are checked, so "texcoord" and "TEXCOORD" count as the same
    // element in the duplicate test and in the match against the shader.
    for (const char* c = e.SemanticName; *c; ++c) {
      if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') {
        return Refused("CreateInputLayout", "semantic names are letters, digits and '_'");
      }
      element.semantic.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    }
    element.index = e.SemanticIndex;
    element.format = e.Format;
    element.vertexFormat = &VertexFormatOf(e.Format);
    if (!element.vertexFormat->supported) {
      return Refused("CreateInputLayout", "vertex format " + std::to_string(e.Format) + " is not offered");
    }
    if (e.InputSlot >= kVertexBufferSlots) return Refused("CreateInputLayout", "input slot beyond those offered");
    element.slot = e.InputSlot;
    // Per-vertex data must have step rate 0; per-instance data keeps its rate.
    if (e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA) {
      if (e.InstanceDataStepRate != 0) return Refused("CreateInputLayout", "a per-vertex element has a step rate");
    } else if (e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA) {
      element.perInstance = true;
      element.stepRate = e.InstanceDataStepRate;
    } else {
      return Refused("CreateInputLayout", "unknown input classification");
    }
    // An appended element starts where the slot's furthest element ends, with no further rounding:
    // after a 12-byte element at offset 0 in slot 0, an appended 8-byte element gets offset 12 and
    // ends at 20.
    const std::uint64_t offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[e.InputSlot]
                                                                                     : e.AlignedByteOffset;
    const std::uint64_t end = offset + element.vertexFormat->bytes;
    // The end, not the start, must stay within 2048 bytes: an 8-byte element at offset 2044 ends
    // at 2052 and is refused.
    if (end > 2048) return Refused("CreateInputLayout", "element offset beyond 2048 bytes");
    element.offset = static_cast<UINT>(offset);
    // max keeps an element at an explicit smaller offset from pulling the append point back.
    slotEnd[e.InputSlot] = std::max(slotEnd[e.InputSlot], end);
    if (std::any_of(parsed.begin(), parsed.end(), [&](const LayoutElement& other) {
          return other.semantic == element.semantic && other.index == element.index;
        })) {
      return Refused("CreateInputLayout", "semantic " + element.semantic + " appears twice");
    }
    parsed.push_back(std::move(element));
  }
  // Every input the shader reads must be fed with the same component type; elements the shader
  // ignores are allowed.
  for (const ShaderInput& input : shader.inputs) {
    auto found = std::find_if(parsed.begin(), parsed.end(), [&](const LayoutElement& e) {
      return e.semantic == input.semantic && e.index == input.index;
    });
    if (found == parsed.end()) {
      return Refused("CreateInputLayout", "the vertex shader reads " + input.glslName + ", which no element feeds");
    }
    if (found->vertexFormat->type != input.type) {
      return Refused("CreateInputLayout", "the element for " + input.glslName + " has another component type");
    }
  }
  if (!layout) return S_FALSE;
  auto* created = new InputLayout;
  created->elements = std::move(parsed);
  return Hand(created, layout);
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                   ID3D11VertexShader** shader) {
  if (linkage) return Refused("CreateVertexShader", "class linkage is not offered");
  ShaderSource source;
  std::string why;
  if (!ParseShaderSource(bytecode, length, ShaderKind::Vertex, source, why)) {
    return Refused("CreateVertexShader", why);
  }
  if (!shader) return S_FALSE;
  auto* created = new VertexShader(core_, std::move(source));
  // Vertex and pixel shaders are handed to the renderer as soon as they are made, keyed by their
  // id, so it can prepare them before any draw.
  if (GlRenderer* renderer = core_->renderer()) renderer->PrepareShader(created->id, created->source);
  return Hand(created, shader);
}

HRESULT Device::CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                     ID3D11GeometryShader** shader) {
  if (linkage) return Refused("CreateGeometryShader", "class linkage is not offered");
  ShaderSource source;
  std::string why;
  if (!ParseShaderSource(bytecode, length, ShaderKind::Geometry, source, why)) {
    return Refused("CreateGeometryShader", why);
  }
  if (!shader) return S_FALSE;
  // The geometry shader is not handed to the renderer here.
  return Hand(new GeometryShader(core_, std::move(source)), shader);
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                                  ID3D11PixelShader** shader) {
  if (linkage) return Refused("CreatePixelShader", "class linkage is not offered");
  ShaderSource source;
  std::string why;
  if (!ParseShaderSource(bytecode, length, ShaderKind::Pixel, source, why)) return Refused("CreatePixelShader", why);
  if (!shader) return S_FALSE;
  auto* created = new PixelShader(core_, std::move(source));
  if (GlRenderer* renderer = core_->renderer()) renderer->PrepareShader(created->id, created->source);
  return Hand(created, shader);
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
  if (!desc) return Refused("CreateBlendState", "no description");
  // Without independent blending only render target 0 is checked, as D3D then applies its settings
  // to every target.
  const int targets = desc->IndependentBlendEnable ? 8 : 1;
  for (int i = 0; i < targets; ++i) {
    const D3D11_RENDER_TARGET_BLEND_DESC& rt = desc->RenderTarget[i];
    // The write mask is checked even on targets with blending off.
    if (rt.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL) return Refused("CreateBlendState", "bad write mask");
    if (!rt.BlendEnable) continue;
    if (!ValidBlend(rt.SrcBlend) || !ValidBlend(rt.DestBlend) || !ValidBlend(rt.SrcBlendAlpha) ||
        !ValidBlend(rt.DestBlendAlpha) || ColourOnly(rt.SrcBlendAlpha) || ColourOnly(rt.DestBlendAlpha) ||
        !ValidBlendOp(rt.BlendOp) || !ValidBlendOp(rt.BlendOpAlpha)) {
      return Refused("CreateBlendState", "render target " + std::to_string(i) + " has an invalid blend");
    }
  }
  if (!state) return S_FALSE;
  return Hand(new BlendState(core_, *desc), state);
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
  if (!desc) return Refused("CreateDepthStencilState", "no description");
  // Both faces' stencil operations are checked whether or not stencil testing is enabled.
  auto faceValid = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return ValidStencilOp(f.StencilFailOp) && ValidStencilOp(f.StencilDepthFailOp) &&
           ValidStencilOp(f.StencilPassOp) && ValidFunc(f.StencilFunc);
  };
  // The depth write mask may only be ZERO or ALL.
  if (desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL || !ValidFunc(desc->DepthFunc) ||
      !faceValid(desc->FrontFace) || !faceValid(desc->BackFace)) {
    return Refused("CreateDepthStencilState", "invalid description");
  }
  if (!state) return S_FALSE;
  return Hand(new DepthStencilState(core_, *desc), state);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
  if (!desc) return Refused("CreateRasterizerState", "no description");
  if ((desc->FillMode != D3D11_FILL_SOLID && desc->FillMode != D3D11_FILL_WIREFRAME) ||
      desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) {
    return Refused("CreateRasterizerState", "invalid description");
  }
  if (!state) return S_FALSE;
  return Hand(new RasterizerState(core_, *desc), state);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
  if (!desc) return Refused("CreateSamplerState", "no description");
  // The range WRAP to BORDER leaves out MIRROR_ONCE, the one mode past BORDER.
  auto addressValid = [](D3D11_TEXTURE_ADDRESS_MODE m) {
    return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_BORDER;
  };
  if (!ValidFilter(desc->Filter)) return Refused("CreateSamplerState", "filter not offered (comparison filters)");
  if (!addressValid(desc->AddressU) || !addressValid(desc->AddressV) || !addressValid(desc->AddressW)) {
    return Refused("CreateSamplerState", "address mode not offered (MIRROR_ONCE)");
  }
  // ComparisonFunc is checked whatever the filter is; MaxAnisotropy may go up to
  // D3D11_MAX_MAXANISOTROPY, which is 16.
  if (desc->MaxAnisotropy > D3D11_MAX_MAXANISOTROPY || !ValidFunc(desc->ComparisonFunc)) {
    return Refused("CreateSamplerState", "invalid description");
  }
  if (!state) return S_FALSE;
  return Hand(new SamplerState(core_, *desc), state);
}

// ---- Creation -----------------------------------------------------------------------------------------------------

namespace {

// Shared by both exported entry points. Every check runs before anything is built, and out
// pointers are written only after all objects exist, so a failure leaves them as the wrappers set
// them.
HRESULT CreateDevice(D3D_DRIVER_TYPE driverType, const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                     UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain,
                     ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext) {
  // Each refusal logs its reason and, through the comma operator, returns the code after it.
  if (sdkVersion != D3D11_SDK_VERSION) return LayerLog("device refused: SDK version is not 7"), E_INVALIDARG;
  if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_UNKNOWN &&
      driverType != D3D_DRIVER_TYPE_WARP) {
    return LayerLog("device refused: driver type not offered"), E_INVALIDARG;
  }
  // Without a list the device reports 11_0; with one, the first level at or below 11_0 wins:
  // {11_1, 11_0, 10_1} gives 11_0, while {11_1} alone is refused.
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (featureLevels && featureLevelCount > 0) {
    const D3D_FEATURE_LEVEL* end = featureLevels + featureLevelCount;
    const D3D_FEATURE_LEVEL* found =
        std::find_if(featureLevels, end, [](D3D_FEATURE_LEVEL l) { return l <= D3D_FEATURE_LEVEL_11_0; });
    if (found == end) return LayerLog("device refused: no feature level up to 11_0 asked for"), E_INVALIDARG;
    level = *found;
  }

  // chain stays zeroed when no swap chain is asked for, so OutputWindow is null both for the
  // choice of back end and for the renderer.
  DXGI_SWAP_CHAIN_DESC chain{};
  if (swapChain) {
    if (!swapChainDesc) return LayerLog("device refused: no swap-chain description"), DXGI_ERROR_INVALID_CALL;
    chain = *swapChainDesc;
    const DXGI_FORMAT format = chain.BufferDesc.Format;
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM) {
      return LayerLog("swap chain refused: buffer format not offered"), DXGI_ERROR_INVALID_CALL;
    }
    if (chain.SampleDesc.Count != 1 || chain.SampleDesc.Quality != 0) {
      return LayerLog("swap chain refused: multisampling not offered"), DXGI_ERROR_INVALID_CALL;
    }
    if (chain.BufferCount == 0 || chain.BufferCount > 16 || !(chain.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT)) {
      return LayerLog("swap chain refused: buffer count or usage"), DXGI_ERROR_INVALID_CALL;
    }
    if (!chain.Windowed) return LayerLog("swap chain refused: full screen not offered"), DXGI_ERROR_UNSUPPORTED;
    if (chain.BufferDesc.Width == 0 || chain.BufferDesc.Height == 0 ||
        chain.BufferDesc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        chain.BufferDesc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
      return LayerLog("swap chain refused: buffer size"), DXGI_ERROR_INVALID_CALL;
    }
  }

  Backend backend = SelectedBackend();
  // Automatic picks Window only for a swap chain with a window on a windowing layer that is not
  // headless, and Offscreen when there is no such window.
  if (backend == Backend::Automatic) {
    // A window of the headless windowing layer has nothing to draw into: such programs run without a GPU.
    if (swapChain && chain.OutputWindow) {
      backend = platform::window::IsHeadless() ? Backend::Recording : Backend::Window;
    } else {
      backend = Backend::Offscreen;
    }
  }
  // An explicit Window choice still needs a window to draw into.
  if (backend == Backend::Window && !(swapChain && chain.OutputWindow)) {
    return LayerLog("device refused: the window back end needs a swap chain with a window"), DXGI_ERROR_INVALID_CALL;
  }
  std::unique_ptr<GlRenderer> renderer;
  // Recording builds no renderer, so the DeviceCore has none and the renderer steps below are
  // skipped.
  if (backend != Backend::Recording) {
    std::string error;
    renderer = GlRenderer::Create(backend, chain.OutputWindow, error);
    if (!renderer) return LayerLog("device refused: " + error), DXGI_ERROR_UNSUPPORTED;
  }
  // One DeviceCore is shared by the device, its context, the swap chain and every object the
  // device creates.
  auto core = std::make_shared<DeviceCore>(backend, std::move(renderer));
  Ref<Device> created = Ref<Device>::Adopt(new Device(core, level));
  if (swapChain) {
    // The swap chain is built after the device so it can share the device's immediate context; the
    // renderer then learns the buffer's swapChainId and size.
    auto* made = new SwapChain(core, created->context(), chain);
    if (core->renderer()) core->renderer()->PrepareSwapChain(made->buffer().swapChainId, made->buffer().width,
                                                             made->buffer().height);
    *swapChain = made;
  }
  // Each out pointer gets its own reference, while created drops the one from Adopt on return; so
  // when device is null the Device is freed, and the context and swap chain handed out live on
  // through their own references and the shared core.
  if (immediateContext) created->GetImmediateContext(immediateContext);
  if (featureLevel) *featureLevel = level;
  if (device) {
    created->AddRef();
    *device = created.Get();
  }
  return S_OK;
}

}  // namespace

}  // namespace platform::d3d11

// The adapter, module and flags are ignored. Outputs are nulled first, so a failed call never
// leaves stale pointers; featureLevel is written only on success.
HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter*, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                                      const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount,
                                      UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                      IDXGISwapChain** swapChain, ID3D11Device** device,
                                      D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext) {
  if (swapChain) *swapChain = nullptr;
  if (device) *device = nullptr;
  if (immediateContext) *immediateContext = nullptr;
  return platform::d3d11::CreateDevice(driverType, featureLevels, featureLevelCount, sdkVersion, swapChainDesc,
                                       swapChain, device, featureLevel, immediateContext);
}

// Same as above with no swap chain, so an Automatic back end becomes Offscreen.
HRESULT D3D11CreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE driverType, HMODULE, UINT,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** immediateContext) {
  if (device) *device = nullptr;
  if (immediateContext) *immediateContext = nullptr;
  return platform::d3d11::CreateDevice(driverType, featureLevels, featureLevelCount, sdkVersion, nullptr, nullptr,
                                       device, featureLevel, immediateContext);
}
