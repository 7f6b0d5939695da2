// Device slot 16: an image file as a two-dimensional texture and its shader-resource view.
#include <string>
#include <vector>

#include "foundation/text.h"
#include "graphics/dx11.h"
#include "graphics/image/dds.h"
#include "graphics/image/image_readers.h"

namespace {

// Decoded RGBA pixels as a one-mip shader-resource texture (device slot 13) and its view (slot 4). The caller's
// wrapper and view are replaced by the factories' rules: a texture whose view fails stays in *texture.
bool CreateRgbaTexture(Graphics::Device_t* device, const DecodedImage_t& image, bool sRGB,
                       Graphics::Texture2D_t** texture, ID3D11ShaderResourceView** view) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = image.width;
  desc.Height = image.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = sRGB ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA initial{image.pixels.data(), image.width * 4, 0};
  HRESULT result = S_OK;
  if (!device->CreateTexture2D(&desc, image.pixels.empty() ? nullptr : &initial, texture, &result)) return false;
  return device->CreateShaderResourceView(*texture, nullptr, view, &result);
}

}  // namespace

bool Dx11Device_t::CreateTextureFromFile(const std::string& path, Graphics::Texture2D_t** texture,
                                         ID3D11ShaderResourceView** view, bool defaultUsage, bool sRGB) {
  const std::string extension = GetLowerCaseExtension(path);

  if (extension == "dds") {
    std::vector<std::uint8_t> buffer;
    DdsFile_t file;
    if (FAILED(ReadDdsFile(Utf8ToUtf16(path).c_str(), buffer, file))) return false;
    ID3D11Resource* resource = nullptr;
    ID3D11ShaderResourceView* created = nullptr;
    if (FAILED(CreateTextureFromDds(object, file, defaultUsage ? D3D11_USAGE_DEFAULT : D3D11_USAGE_IMMUTABLE,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0, sRGB, &resource, &created)))
      return false;
    // Only two-dimensional textures (cube maps among them) can be drawn.
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
      created->Release();
      resource->Release();
      return false;
    }
    Graphics::Texture2D_t* replaced = *texture;
    *texture = new Dx11Texture2D_t(static_cast<ID3D11Texture2D*>(resource));
    delete replaced;
    if (*view) ReleaseShaderResourceView(view);
    *view = created;
    return true;
  }

  DecodedImage_t image;
  if (extension == "png") {
    std::uint8_t bitDepth = 0;
    if (!ReadPng(path, image, bitDepth)) return false;
  } else if (extension == "tga") {
    if (!ReadTga(path, image)) return false;
  } else if (extension == "jpg" || extension == "jpeg") {
    if (!ReadJpeg(path, image)) return false;
  } else {
    return false;
  }
  return CreateRgbaTexture(this, image, sRGB, texture, view);
}
