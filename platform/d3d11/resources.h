// Buffers and textures in processor memory: checking their descriptions, laying out their subresources, and the
// context's operations on their contents. Every function says why it refused through `why`.
#pragma once

#include <string>

#include "platform/d3d11/objects.h"

namespace platform::d3d11 {

HRESULT InitBuffer(ResourceCore& core, const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                   std::string& why);

struct TextureDescription {
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  UINT width = 0, height = 1, depth = 1, mipLevels = 1, arraySize = 1;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT sampleCount = 1, sampleQuality = 0;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0, cpuAccess = 0, miscFlags = 0;
};

HRESULT InitTexture(ResourceCore& core, const TextureDescription& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                    std::string& why);

// A swap chain's buffer: described, but without contents in processor memory.
void InitSwapChainBuffer(ResourceCore& core, UINT width, UINT height, DXGI_FORMAT format, std::uint64_t swapChainId);

// Brings back the contents of a texture that only the drawing back end holds (nothing for any other resource):
// read from its GPU copy, which needs the OpenGL context (free, or held by the calling thread).
bool EnsureContents(ResourceCore& core, std::string& why);

bool UpdateResource(ResourceCore& core, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                    UINT depthPitch, std::string& why);
HRESULT MapResource(ResourceCore& core, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped,
                    std::string& why);
bool UnmapResource(ResourceCore& core, UINT subresource, std::string& why);
bool CopyWholeResource(ResourceCore& destination, ResourceCore& source, std::string& why);
bool CopyResourceRegion(ResourceCore& destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                        ResourceCore& source, UINT sourceSubresource, const D3D11_BOX* sourceBox, std::string& why);

}  // namespace platform::d3d11
