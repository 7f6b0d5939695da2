/*
 * Validates buffer and texture descriptions and keeps their contents in processor memory. Creation
 * lays out one SubresourceLayout per subresource and fills a single byte vector, zeroed or copied
 * from the initial data. Later changes never write into the shared bytes: updates, unmaps and
 * copies build a new vector and hand it to ResourceCore::Replace (or share the source's bytes), so
 * a recorded draw keeps the version it read. Updates and copies first call EnsureContents, which
 * reads dropped texture contents back from the drawing back end, then take the resource's mutex
 * and check again that data is present. A swap chain's buffer has no contents here, and everything
 * that touches contents refuses it.
 */
#include "platform/d3d11/resources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/d3d11/gl_renderer.h"

namespace platform::d3d11 {
namespace {

// Upper bounds that keep size arithmetic far from overflow and refuse absurd allocations.
constexpr std::uint64_t kMaxResourceBytes = 1ull << 30;
// Buffers are capped at 128 MiB and a texture's subresources at 1 GiB in all.
constexpr UINT kMaxBufferBytes = 128u << 20;
// Constant buffer elements are 16 bytes each, so this cap is 4096 * 16 = 65536 bytes.
constexpr UINT kMaxConstantBufferBytes = D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16;
// Reported when data became null again between EnsureContents and taking the resource's lock.
constexpr const char* kContentsGone = "the texture's contents left processor memory meanwhile";

// Counts how often the largest side can be halved before it reaches 1, plus one. For 256 x 64 x 1
// that gives 256, 128, ..., 1, which is 9 levels; for a largest side of 5 it gives 5, 2, 1, which
// is 3 levels.
UINT FullMipChain(UINT width, UINT height, UINT depth) {
  UINT largest = std::max({width, height, depth});
  UINT levels = 1;
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

// Bytes of one unit (pixel, block, or byte of a buffer) and whether units are 4 x 4 blocks.
std::uint32_t UnitBytes(const ResourceCore& core) { return core.textureFormat ? core.textureFormat->bytes : 1; }
// A buffer has no textureFormat, so it is a row of single bytes and never blocks.
bool Blocks(const ResourceCore& core) { return core.textureFormat && core.textureFormat->compressed; }

// Each refusal sets why and yields false through the comma operator. DYNAMIC needs exactly CPU
// write access and some bind flag. STAGING needs some CPU access and no bind flags. IMMUTABLE
// needs initial data.
bool CheckUsage(D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, bool hasInitialData, std::string& why) {
  const UINT knownCpu = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  if (cpuAccess & ~knownCpu) return why = "unknown CPU access flags", false;
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      if (cpuAccess) return why = "DEFAULT usage with CPU access", false;
      return true;
    case D3D11_USAGE_IMMUTABLE:
      if (cpuAccess) return why = "IMMUTABLE usage with CPU access", false;
      if (!hasInitialData) return why = "IMMUTABLE usage without initial data", false;
      return true;
    case D3D11_USAGE_DYNAMIC:
      if (cpuAccess != D3D11_CPU_ACCESS_WRITE) return why = "DYNAMIC usage needs exactly CPU write access", false;
      if (bindFlags == 0) return why = "DYNAMIC usage without bind flags", false;
      return true;
    case D3D11_USAGE_STAGING:
      if (bindFlags != 0) return why = "STAGING usage with bind flags", false;
      if (cpuAccess == 0) return why = "STAGING usage without CPU access", false;
      return true;
  }
  // Reached only for a usage value outside the four cases.
  return why = "unknown usage", false;
}

// Copies a box of units: rows of rowBytes bytes, `rows` rows and `slices` slices from the source pitches into the
// subresource at (unitX, unitRow, slice) of contents laid out as the resource's.
void CopyIntoSubresource(const ResourceCore& core, Bytes& contents, const SubresourceLayout& s, std::uint64_t unitX,
                         std::uint64_t unitRow, std::uint64_t slice, const std::uint8_t* source,
                         std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t slices,
                         std::uint64_t sourceRowPitch, std::uint64_t sourceSlicePitch) {
  // Nothing here checks bounds: callers must have fitted the box to the layout, and their source
  // pitches must cover rowBytes and rows.
  const std::uint64_t unit = UnitBytes(core);
  for (std::uint64_t z = 0; z < slices; ++z) {
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Destination byte = subresource offset + slice * slicePitch + row * rowPitch + column *
      // unit bytes. With rowPitch 400, 4-byte pixels and a box starting at (3, 2, 0), that is
      // offset + 800 + 12.
      std::uint8_t* to = contents.data() + s.offset + (slice + z) * s.slicePitch + (unitRow + r) * s.rowPitch +
                         unitX * unit;
      std::memcpy(to, source + z * sourceSlicePitch + r * sourceRowPitch, rowBytes);
    }
  }
}

// A box of a subresource in units: [x0, x1) x [y0, y1) x [z0, z1), checked against its size and, for compressed
// formats, against block edges. Empty boxes are valid (and copy nothing).
struct UnitBox {
  std::uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
  // Empty when any axis is zero-wide or inverted.
  bool empty() const { return x0 >= x1 || y0 >= y1 || z0 >= z1; }
};

bool ToUnitBox(const ResourceCore& core, const SubresourceLayout& s, const D3D11_BOX* box, UnitBox& out,
               std::string& why) {
  // A null box stands for the whole subresource.
  D3D11_BOX b = box ? *box : D3D11_BOX{0, 0, 0, s.width, s.height, s.depth};
  // An empty or inverted box succeeds before the size check, so it is accepted even when it lies
  // outside the subresource.
  if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back) {
    out = UnitBox{};
    return true;
  }
  if (b.right > s.width || b.bottom > s.height || b.back > s.depth) {
    return why = "the box reaches outside the subresource", false;
  }
  if (Blocks(core)) {
    // On compressed formats, left and top must be multiples of 4. Right and bottom must be too,
    // unless they equal the subresource's edge, as they do on mips smaller than a block. For
    // example, width 10 and right 10 is allowed, and it becomes x1 = (10 + 3) / 4 = 3 blocks.
    if (b.left % 4 || b.top % 4 || (b.right % 4 && b.right != s.width) || (b.bottom % 4 && b.bottom != s.height)) {
      return why = "the box is not on block edges", false;
    }
    // Blocks are 4 x 4 in width and height only, so front and back stay in slices.
    out = {b.left / 4, (b.right + 3) / 4, b.top / 4, (b.bottom + 3) / 4, b.front, b.back};
  } else {
    out = {b.left, b.right, b.top, b.bottom, b.front, b.back};
  }
  return true;
}

bool CheckSubresource(const ResourceCore& core, UINT subresource, std::string& why) {
  // A swap chain's buffer is refused first, since it has a layout but no bytes in data.
  if (core.swapChainId) return why = "a swap chain's buffer has no contents here", false;
  if (subresource >= core.subresources.size()) return why = "no such subresource", false;
  return true;
}

}  // namespace

// Refuses a bad description without touching core. On success, the buffer is one subresource of
// ByteWidth bytes, one row high.
HRESULT InitBuffer(ResourceCore& core, const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                   std::string& why) {
  if (!desc) return why = "no description", E_INVALIDARG;
  if (desc->ByteWidth == 0 || desc->ByteWidth > kMaxBufferBytes) return why = "buffer size out of range", E_INVALIDARG;
  const UINT geometry = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER;
  // A constant buffer must carry the constant-buffer flag alone, and its size must be a multiple
  // of 16.
  if (desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
    if (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER) {
      return why = "a constant buffer cannot be bound as anything else", E_INVALIDARG;
    }
    if (desc->ByteWidth % 16 || desc->ByteWidth > kMaxConstantBufferBytes) {
      return why = "constant buffer size is not a multiple of 16 up to 65536", E_INVALIDARG;
    }
  } else if (desc->BindFlags & ~geometry) {
    return why = "buffers are offered as vertex, index or constant buffers only", E_INVALIDARG;
  }
  if (desc->MiscFlags) return why = "buffer misc flags are not offered", E_INVALIDARG;
  if (!CheckUsage(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initialData != nullptr, why)) {
    return E_INVALIDARG;
  }
  // For buffers only pSysMem is read; the pitches of the initial data are ignored.
  if (initialData && !initialData->pSysMem) return why = "initial data without memory", E_INVALIDARG;

  core.format = DXGI_FORMAT_UNKNOWN;
  core.width = desc->ByteWidth;
  core.usage = desc->Usage;
  core.bindFlags = desc->BindFlags;
  core.cpuAccess = desc->CPUAccessFlags;
  core.miscFlags = desc->MiscFlags;
  core.structureStride = desc->StructureByteStride;
  SubresourceLayout s;
  s.width = desc->ByteWidth;
  s.height = s.depth = 1;
  s.rowPitch = s.slicePitch = s.size = desc->ByteWidth;
  s.rows = 1;
  core.subresources = {s};
  // Without initial data, the contents start as zeros.
  Bytes contents(desc->ByteWidth, 0);
  if (initialData) std::memcpy(contents.data(), initialData->pSysMem, desc->ByteWidth);
  core.data = std::make_shared<const Bytes>(std::move(contents));
  return S_OK;
}

// Checks sides, array size, sampling, format, mips, binding, usage and cube flags before writing
// anything into core.
HRESULT InitTexture(ResourceCore& core, const TextureDescription& d, const D3D11_SUBRESOURCE_DATA* initialData,
                    std::string& why) {
  const bool is1D = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D;
  const bool is3D = d.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  // Three-dimensional textures have their own side limit; one- and two-dimensional textures share
  // the 2D one.
  const UINT sideLimit = is3D ? D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION : D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
  if (d.width == 0 || d.height == 0 || d.depth == 0) return why = "a texture side is 0", E_INVALIDARG;
  if (d.width > sideLimit || d.height > sideLimit || d.depth > sideLimit) {
    return why = "a texture side is too large", E_INVALIDARG;
  }
  if (d.arraySize == 0 || d.arraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) {
    return why = "array size out of range", E_INVALIDARG;
  }
  if (d.sampleCount != 1 || d.sampleQuality != 0) return why = "multisampled textures are not offered", E_INVALIDARG;

  const TextureFormat& format = TextureFormatOf(d.format);
  if (!format.supported) return why = "format " + std::to_string(d.format) + " is not offered", E_INVALIDARG;
  // A format listed as supported may still be refused here, depending on the device's
  // capabilities.
  if (!core.device->CanSample(d.format)) {
    return why = "format " + std::to_string(d.format) + " is not available in this OpenGL", E_INVALIDARG;
  }
  if (format.compressed && is1D) return why = "compressed one-dimensional textures do not exist", E_INVALIDARG;

  const UINT fullChain = FullMipChain(d.width, d.height, d.depth);
  // A mipLevels of 0 asks for the full chain. For 256 x 64 that is 9, and asking for 10 is
  // refused.
  const UINT mipLevels = d.mipLevels == 0 ? fullChain : d.mipLevels;
  if (mipLevels > fullChain || mipLevels > D3D11_REQ_MIP_LEVELS) return why = "too many mip levels", E_INVALIDARG;

  const UINT allowedBind = D3D11_BIND_SHADER_RESOURCE;
  if (d.bindFlags & ~allowedBind) {
    return why = "textures are offered as shader resources only (no render targets, depth or UAV)", E_INVALIDARG;
  }
  if (!CheckUsage(d.usage, d.bindFlags, d.cpuAccess, initialData != nullptr, why)) return E_INVALIDARG;
  // A DYNAMIC texture is limited to a single subresource.
  if (d.usage == D3D11_USAGE_DYNAMIC && (mipLevels != 1 || d.arraySize != 1)) {
    return why = "a DYNAMIC texture has one mip level and one slice", E_INVALIDARG;
  }
  bool cube = false;
  if (d.miscFlags & ~static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE)) {
    return why = "texture misc flags other than TEXTURECUBE are not offered", E_INVALIDARG;
  }
  if (d.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
    if (d.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || d.width != d.height) {
      return why = "a cube map is two-dimensional and square", E_INVALIDARG;
    }
    if (d.arraySize != 6) return why = "cube maps of one cube only (no cube arrays)", E_INVALIDARG;
    cube = true;
  }

  core.format = d.format;
  core.textureFormat = &format;
  core.width = d.width;
  // Height is forced to 1 for 1D, depth to 1 for anything but 3D, and the array size to 1 for 3D.
  core.height = is1D ? 1 : d.height;
  core.depth = is3D ? d.depth : 1;
  core.mipLevels = mipLevels;
  core.arraySize = is3D ? 1 : d.arraySize;
  core.cube = cube;
  core.usage = d.usage;
  core.bindFlags = d.bindFlags;
  core.cpuAccess = d.cpuAccess;
  core.miscFlags = d.miscFlags;

  // Subresources are ordered slice by slice, each slice listing its mips, so index = slice *
  // mipLevels + mip. Offsets are packed with no padding.
  std::uint64_t total = 0;
  core.subresources.clear();
  for (UINT a = 0; a < core.arraySize; ++a) {
    for (UINT m = 0; m < mipLevels; ++m) {
      SubresourceLayout s;
      // Each side halves per mip and stops at 1. For width 100, mip 3 gives 100 >> 3 = 12, and mip
      // 7 gives 0, which becomes 1.
      s.width = std::max(1u, core.width >> m);
      s.height = std::max(1u, core.height >> m);
      s.depth = std::max(1u, core.depth >> m);
      const SurfaceSize surface = SurfaceSizeOf(format, s.width, s.height);
      s.rowPitch = surface.rowBytes;
      s.rows = surface.rows;
      s.slicePitch = s.rowPitch * s.rows;
      const std::uint64_t size = s.slicePitch * s.depth;
      s.offset = static_cast<std::size_t>(total);
      s.size = static_cast<std::size_t>(size);
      total += size;
      // The total is checked after every subresource, so a huge texture is refused before the byte
      // vector is allocated.
      if (total > kMaxResourceBytes) return why = "texture too large", E_OUTOFMEMORY;
      core.subresources.push_back(s);
    }
  }

  // Every initial-data entry is checked before any allocation. initialData must hold one entry per
  // subresource, in the order above.
  if (initialData) {
    for (std::size_t i = 0; i < core.subresources.size(); ++i) {
      const SubresourceLayout& s = core.subresources[i];
      const D3D11_SUBRESOURCE_DATA& init = initialData[i];
      if (!init.pSysMem) return why = "initial data without memory", E_INVALIDARG;
      // The row pitch matters only when there is more than one row of pixels or blocks.
      if (s.rows > 1 && init.SysMemPitch < s.rowPitch) return why = "row pitch shorter than a row", E_INVALIDARG;
      // A slice must reach past the last row of the one before it. With 4 rows, SysMemPitch 256
      // and rowPitch 200, the minimum is 3 * 256 + 200 = 968.
      if (s.depth > 1 && init.SysMemSlicePitch < (s.rows - 1) * static_cast<std::uint64_t>(init.SysMemPitch) +
                                                     s.rowPitch) {
        return why = "slice pitch shorter than a slice", E_INVALIDARG;
      }
    }
  }
  Bytes contents(static_cast<std::size_t>(total), 0);
  if (initialData) {
    for (std::size_t i = 0; i < core.subresources.size(); ++i) {
      const SubresourceLayout& s = core.subresources[i];
      // Each subresource is copied whole from its origin, using the caller's pitches.
      CopyIntoSubresource(core, contents, s, 0, 0, 0, static_cast<const std::uint8_t*>(initialData[i].pSysMem),
                          s.rowPitch, s.rows, s.depth, initialData[i].SysMemPitch, initialData[i].SysMemSlicePitch);
    }
  }
  core.data = std::make_shared<const Bytes>(std::move(contents));
  return S_OK;
}

// Records only size, format and swap chain id. The single layout has no pitches or size, and data
// stays as the constructor made it, because CheckSubresource refuses any access to contents.
void InitSwapChainBuffer(ResourceCore& core, UINT width, UINT height, DXGI_FORMAT format, std::uint64_t swapChainId) {
  core.format = format;
  core.textureFormat = &TextureFormatOf(format);
  core.width = width;
  core.height = height;
  core.usage = D3D11_USAGE_DEFAULT;
  core.bindFlags = D3D11_BIND_RENDER_TARGET;
  core.swapChainId = swapChainId;
  SubresourceLayout s;
  s.width = width;
  s.height = height;
  s.depth = 1;
  core.subresources = {s};
}

// Returns at once while contents are present. Otherwise it notes the version, reads the GPU copy
// back without the resource's lock, and installs the bytes only if data is still null and the
// version has not moved on. If another thread installed contents meanwhile, it succeeds with
// theirs.
bool EnsureContents(ResourceCore& core, std::string& why) {
  std::uint64_t version = 0;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    if (core.data) return true;
    version = core.version;
  }
  // Without the resource's lock: the drawing back end takes it under its own while it uploads.
  Bytes bytes;
  GlRenderer* renderer = core.device->renderer();
  if (!renderer || !renderer->ReadTexture(core, version, bytes)) {
    return why = "the texture's contents cannot be read back from the drawing thread's copy", false;
  }
  std::lock_guard<std::mutex> lock(core.mutex);
  // If the version changed during the read-back, the bytes read belong to an older version and are
  // discarded.
  if (!core.data && core.version == version) core.data = std::make_shared<const Bytes>(std::move(bytes));
  if (!core.data) return why = "the texture's contents changed while they were read back", false;
  return true;
}

// Refusals come before any contents are read back. An empty box succeeds without changing
// anything.
bool UpdateResource(ResourceCore& core, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                    UINT depthPitch, std::string& why) {
  if (!CheckSubresource(core, subresource, why)) return false;
  if (!data) return why = "no source data", false;
  if (core.usage != D3D11_USAGE_DEFAULT) return why = "UpdateSubresource needs DEFAULT usage", false;
  // Constant buffers accept only a null box.
  if (box && (core.bindFlags & D3D11_BIND_CONSTANT_BUFFER)) {
    return why = "a constant buffer is updated whole", false;
  }
  const SubresourceLayout& s = core.subresources[subresource];
  UnitBox units;
  if (!ToUnitBox(core, s, box, units, why)) return false;
  if (units.empty()) return true;
  const std::uint64_t rowBytes = (units.x1 - units.x0) * UnitBytes(core);
  const std::uint64_t rows = units.y1 - units.y0, slices = units.z1 - units.z0;
  // A buffer subresource has one row and one slice, so its pitches are not checked.
  const bool buffer = core.dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
  if (!buffer && rows > 1 && rowPitch < rowBytes) return why = "row pitch shorter than a row of the box", false;
  if (!buffer && slices > 1 && depthPitch < (rows - 1) * static_cast<std::uint64_t>(rowPitch) + rowBytes) {
    return why = "depth pitch shorter than a slice of the box", false;
  }
  if (!EnsureContents(core, why)) return false;
  std::lock_guard<std::mutex> lock(core.mutex);
  // The contents may have been dropped again after EnsureContents released the lock.
  if (!core.data) return why = kContentsGone, false;
  // The whole contents are copied, patched and replaced. Replace keeps the version when every byte
  // stays the same.
  Bytes contents(*core.data);
  CopyIntoSubresource(core, contents, s, units.x0, units.y0, units.z0, static_cast<const std::uint8_t*>(data),
                      rowBytes, rows, slices, rowPitch, depthPitch);
  core.Replace(std::move(contents));
  return true;
}

// Only DYNAMIC and STAGING can be mapped. The subresource's current bytes are copied into
// core.mapped and a pointer to that copy is handed out.
HRESULT MapResource(ResourceCore& core, UINT subresource, D3D11_MAP type, UINT flags,
                    D3D11_MAPPED_SUBRESOURCE* mapped, std::string& why) {
  if (!CheckSubresource(core, subresource, why)) return E_INVALIDARG;
  if (flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT) return why = "unknown map flags", E_INVALIDARG;
  bool write = false;
  switch (core.usage) {
    case D3D11_USAGE_DYNAMIC:
      // WRITE_NO_OVERWRITE is accepted only on DYNAMIC buffers; DYNAMIC textures need
      // WRITE_DISCARD.
      if (type == D3D11_MAP_WRITE_DISCARD ||
          (type == D3D11_MAP_WRITE_NO_OVERWRITE && core.dimension == D3D11_RESOURCE_DIMENSION_BUFFER)) {
        write = true;
        break;
      }
      return why = "a DYNAMIC resource is mapped with WRITE_DISCARD (or WRITE_NO_OVERWRITE)", E_INVALIDARG;
    case D3D11_USAGE_STAGING: {
      const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
      write = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
      if ((!reads && !write) || (reads && !(core.cpuAccess & D3D11_CPU_ACCESS_READ)) ||
          (write && !(core.cpuAccess & D3D11_CPU_ACCESS_WRITE))) {
        return why = "the map type does not match the STAGING resource's CPU access", E_INVALIDARG;
      }
      break;
    }
    default:
      return why = "only DYNAMIC and STAGING resources can be mapped", E_INVALIDARG;
  }
  if (!mapped) return why = "no mapped-subresource output", E_INVALIDARG;
  std::lock_guard<std::mutex> lock(core.mutex);
  // Only one map per resource at a time, whichever subresource it is.
  if (core.mappedSubresource >= 0) return why = "the resource is mapped already", E_INVALIDARG;
  const SubresourceLayout& s = core.subresources[subresource];
  // The current contents, also for WRITE_DISCARD (whose contents Direct3D leaves undefined).
  core.mapped.assign(core.data->begin() + static_cast<std::ptrdiff_t>(s.offset),
                     core.data->begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
  core.mappedSubresource = static_cast<int>(subresource);
  core.mappedForWrite = write;
  // The pointer stays valid until Unmap clears core.mapped.
  mapped->pData = core.mapped.data();
  mapped->RowPitch = static_cast<UINT>(s.rowPitch);
  mapped->DepthPitch = static_cast<UINT>(s.slicePitch);
  return S_OK;
}

// Fails unless exactly this subresource is mapped. A read-only map commits nothing.
bool UnmapResource(ResourceCore& core, UINT subresource, std::string& why) {
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.mappedSubresource < 0 || static_cast<UINT>(core.mappedSubresource) != subresource) {
    return why = "the subresource is not mapped", false;
  }
  if (core.mappedForWrite) {
    const SubresourceLayout& s = core.subresources[subresource];
    // When the subresource spans the whole contents, as for buffers and single-subresource
    // textures, the mapped bytes are moved in without a copy.
    if (s.offset == 0 && s.size == core.data->size()) {
      core.Replace(std::move(core.mapped));
    } else {
      Bytes contents(*core.data);
      std::copy(core.mapped.begin(), core.mapped.end(), contents.begin() + static_cast<std::ptrdiff_t>(s.offset));
      core.Replace(std::move(contents));
    }
  }
  core.mapped.clear();
  // Releases the map's memory, not only its size.
  core.mapped.shrink_to_fit();
  core.mappedSubresource = -1;
  return true;
}

// Size, format, dimension, mips and array size must all match.
bool CopyWholeResource(ResourceCore& destination, ResourceCore& source, std::string& why) {
  if (&destination == &source) return why = "a resource cannot be copied onto itself", false;
  if (destination.swapChainId || source.swapChainId) return why = "a swap chain's buffer cannot be copied", false;
  if (destination.usage == D3D11_USAGE_IMMUTABLE) return why = "the destination is IMMUTABLE", false;
  if (destination.dimension != source.dimension || destination.format != source.format ||
      destination.width != source.width || destination.height != source.height ||
      destination.depth != source.depth || destination.mipLevels != source.mipLevels ||
      destination.arraySize != source.arraySize) {
    return why = "the resources differ in kind, format or size", false;
  }
  if (!EnsureContents(destination, why) || !EnsureContents(source, why)) return false;
  // scoped_lock takes both mutexes in a deadlock-free way, even while another thread copies
  // between the same pair the other way round.
  std::scoped_lock lock(destination.mutex, source.mutex);
  if (!destination.data || !source.data) return why = kContentsGone, false;
  if (destination.mappedSubresource >= 0 || source.mappedSubresource >= 0) return why = "a resource is mapped", false;
  // Contents are never changed in place, so the two resources can share them.
  if (destination.data != source.data && *destination.data != *source.data) {
    // The version moves only when the bytes differ, matching Replace's rule that an unchanged
    // write is no change.
    destination.data = source.data;
    ++destination.version;
    destination.changed = true;
  }
  return true;
}

// Copies a box of one subresource into another at (x, y, z), as units of the source's format.
bool CopyResourceRegion(ResourceCore& destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                        ResourceCore& source, UINT sourceSubresource, const D3D11_BOX* sourceBox, std::string& why) {
  if (!CheckSubresource(destination, destinationSubresource, why) ||
      !CheckSubresource(source, sourceSubresource, why)) {
    return false;
  }
  if (destination.usage == D3D11_USAGE_IMMUTABLE) return why = "the destination is IMMUTABLE", false;
  // Only buffer against texture and the format are compared, so textures of different dimensions
  // may exchange regions.
  if ((destination.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) !=
          (source.dimension == D3D11_RESOURCE_DIMENSION_BUFFER) ||
      destination.format != source.format) {
    return why = "the resources differ in kind or format", false;
  }
  const SubresourceLayout& from = source.subresources[sourceSubresource];
  const SubresourceLayout& to = destination.subresources[destinationSubresource];
  UnitBox units;
  if (!ToUnitBox(source, from, sourceBox, units, why)) return false;
  if (units.empty()) return true;
  if (Blocks(destination) && (x % 4 || y % 4)) return why = "the destination is not on block edges", false;
  // Destination offsets become block units on compressed formats; z stays in slices.
  const std::uint64_t ux = Blocks(destination) ? x / 4 : x, uy = Blocks(destination) ? y / 4 : y;
  // A compressed destination is measured in blocks, rounding up, and its rows are already rows of
  // blocks. For width 10, that is 3 blocks.
  const std::uint64_t destinationWide = Blocks(destination) ? (to.width + 3) / 4 : to.width;
  if (ux + (units.x1 - units.x0) > destinationWide || uy + (units.y1 - units.y0) > to.rows ||
      z + (units.z1 - units.z0) > to.depth) {
    return why = "the region reaches outside the destination", false;
  }
  const std::uint64_t unit = UnitBytes(source);
  const std::uint64_t rowBytes = (units.x1 - units.x0) * unit;
  const std::uint64_t rows = units.y1 - units.y0, slices = units.z1 - units.z0;
  if (!EnsureContents(destination, why) || !EnsureContents(source, why)) return false;
  // The source is copied out under its own lock first. Only one lock is ever held at a time, and a
  // source and destination that are the same resource read the contents as they were before the
  // copy.
  std::vector<std::uint8_t> staged(static_cast<std::size_t>(rowBytes * rows * slices));
  {
    std::lock_guard<std::mutex> lock(source.mutex);
    if (!source.data) return why = kContentsGone, false;
    for (std::uint64_t s = 0; s < slices; ++s) {
      for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint8_t* at = source.data->data() + from.offset + (units.z0 + s) * from.slicePitch +
                                 (units.y0 + r) * from.rowPitch + units.x0 * unit;
        std::memcpy(&staged[static_cast<std::size_t>((s * rows + r) * rowBytes)], at, rowBytes);
      }
    }
  }
  std::lock_guard<std::mutex> lock(destination.mutex);
  if (!destination.data) return why = kContentsGone, false;
  Bytes contents(*destination.data);
  // The staged bytes are packed, so their row pitch is rowBytes and their slice pitch is rowBytes
  // * rows.
  CopyIntoSubresource(destination, contents, to, ux, uy, z, staged.data(), rowBytes, rows, slices, rowBytes,
                      rowBytes * rows);
  destination.Replace(std::move(contents));
  return true;
}

}  // namespace platform::d3d11
