/*
 * Implements the image controls. The base constructor builds the quad from the pixel position and
 * size with the given texture coordinates, and both change handlers rebuild it with the stored
 * coordinates. Render draws the quad with the texture entry's view and the opacity, and the
 * destructor evicts the cache entry and frees the quad's buffer. InterfaceTexture only turns on
 * linear sampling, which its GetRenderType reads.
 */
#include "interface/texture.h"

InterfaceTextureBase::InterfaceTextureBase(InterfaceObject* parent, const InterfaceSize_t& size,
                                           const InterfacePosition_t& position,
                                           const SharedPointer<TextureEntry_t>& texture_,
                                           VECTOR2<float, float> uvStart_, VECTOR2<float, float> uvEnd_, float alpha_)
    : InterfaceRenderObject(InterfaceParent_t(parent, false), nullptr, size, position, false, false, {0, 0, 0, 0}),
      texture(texture_) {
  // The quad is first built with a null context; later rebuilds pass the frame's context.
  rect.Update(nullptr, pixelPosition, pixelSize, uvStart_, uvEnd_, 0.0f);
  uvStart = uvStart_;
  uvEnd = uvEnd_;
  alpha = alpha_;
}

InterfaceTextureBase::~InterfaceTextureBase() {
  EvictTexture(texture);
  ReleaseBuffer(rect.vertexBuffer);
  texture.Reset();
}

void InterfaceTextureBase::OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) {
  rect.Update(context, pixelPosition, pixelSize, uvStart, uvEnd, 0.0f);
}

void InterfaceTextureBase::OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) {
  rect.Update(context, pixelPosition, pixelSize, uvStart, uvEnd, 0.0f);
}

void InterfaceTextureBase::Render(Graphics::DeviceContext_t* context) {
  if (!texture || !rect.vertexBuffer) return;
  // An entry's drawView takes precedence when set, otherwise its plain view is drawn.
  ID3D11ShaderResourceView* view = texture->drawView ? texture->drawView : texture->view;
  if (!view) return;
  // The opacity travels in the first component of the constant; the others are zero.
  DrawTexturedRect(context, &rect, view, {alpha, 0.0f, 0.0f, 0.0f});
}

InterfaceTexture::InterfaceTexture(Graphics::Device_t*, InterfaceObject* parent, InterfaceObject*,
                                   const InterfaceSize_t& size, const InterfacePosition_t& position,
                                   const SharedPointer<TextureEntry_t>& texture_, int, VECTOR2<float, float> uvStart_,
                                   VECTOR2<float, float> uvEnd_, float alpha_)
    : InterfaceTextureBase(parent, size, position, texture_, uvStart_, uvEnd_, alpha_) {
  linearSampling = true;
}
