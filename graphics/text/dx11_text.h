// Text objects drawn by the device: the coverage pixels in an R8_UNORM texture and its shader-resource view.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/graphics.h"
#include "graphics/text/text.h"

class Dx11Text : public FreeTypeText_t {
 public:
  // Lays the text out and uploads it at once (a new texture through device).
  Dx11Text(Graphics::Device_t* device, const VECTOR2<unsigned, unsigned>& box, float fontSize,
           const std::u32string& text, int hAlign, int vAlign, bool truncate,
           SharedPointer<Graphics::TextLayout_t> layout, std::uint64_t maxLines);
  // Releases the view through GraphicsDevice (skipped once it is gone) and destroys the texture.
  ~Dx11Text() override;
  Dx11Text(const Dx11Text&) = delete;
  Dx11Text& operator=(const Dx11Text&) = delete;

  ID3D11ShaderResourceView** GetShaderResourceView() override { return &view; }
  // With a context and a texture of the box's size: the texture's contents are replaced. Otherwise a new texture
  // and view are made through device (GraphicsDevice when null); false when either cannot be made, and then the
  // object has no view.
  bool Upload(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void Update(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;

  Graphics::Texture2D_t* texture = nullptr;  // owned
  ID3D11ShaderResourceView* view = nullptr;  // owned

 private:
  VECTOR2<unsigned, unsigned> textureSize;  // the box the texture was made for
};
