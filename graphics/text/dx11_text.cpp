/*
 * Keeps a text object's coverage pixels, one byte each, in an R8_UNORM texture with a
 * shader-resource view. The constructor uploads with no context, which always builds a new
 * texture. Update relayouts and then uploads, writing into the existing texture when a context is
 * given and the box has not changed size. textureSize records the box the current texture was made
 * for, and that decides between updating and rebuilding.
 */
#include "graphics/text/dx11_text.h"

#include "graphics/direct3d.h"

Dx11Text::Dx11Text(Graphics::Device_t* device, const VECTOR2<unsigned, unsigned>& box_, float fontSize_,
                   const std::u32string& text_, int hAlign_, int vAlign_, bool truncate_,
                   SharedPointer<Graphics::TextLayout_t> layout_, std::uint64_t maxLines_)
    : FreeTypeText_t(box_, fontSize_, text_, hAlign_, vAlign_, truncate_, std::move(layout_), maxLines_) {
  // The context is null, so this upload always takes the path that creates a texture.
  Upload(device, nullptr);
}

Dx11Text::~Dx11Text() {
  ReleaseShaderResourceView(view);
  delete texture;
}

bool Dx11Text::Upload(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  // Draw's result is read as one byte per pixel, rows box.x bytes apart, matching the R8 format
  // below.
  const std::vector<unsigned char> pixels = Draw();
  // A texture made for another box would be read past its end (or only partly filled): it is made again instead.
  if (context && texture && textureSize == box && !pixels.empty()) {
    // The row pitch is box.x bytes and the depth pitch box.x * box.y. For a 100 x 20 box that is
    // 100 and 2000.
    context->UpdateSubresource(texture, 0, nullptr, pixels.data(), box.x, box.x * box.y);
    return true;
  }

  // The old view and texture go first, so when creation fails below the object is left with no
  // view.
  ReleaseShaderResourceView(view);
  delete texture;
  texture = nullptr;
  // Cleared until creation succeeds, so a later Upload cannot take the update path with stale
  // sizes.
  textureSize = VECTOR2<unsigned, unsigned>();
  Graphics::Device_t* maker = device ? device : GraphicsDevice;
  if (!maker) return false;

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = box.x;
  desc.Height = box.y;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA data{pixels.data(), box.x, box.x * box.y};
  HRESULT result = S_OK;
  // Without pixels the texture is made with no initial data.
  if (!maker->CreateTexture2D(&desc, pixels.empty() ? nullptr : &data, &texture, &result)) return false;
  textureSize = box;
  return maker->CreateShaderResourceView(texture, nullptr, &view, &result);
}

void Dx11Text::Update(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  // Relayout comes first so that Draw produces pixels for the new layout.
  Relayout();
  Upload(device, context);
}
