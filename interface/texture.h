// Image controls: InterfaceTextureBase draws a texture-cache entry on a quad with chosen texture coordinates and
// opacity; InterfaceTexture is the image control of the screens (logos, backgrounds, button faces, news pictures).
#pragma once

#include "foundation/shared_pointer.h"
#include "graphics/image/texture_cache.h"
#include "graphics/vector.h"
#include "interface/object.h"
#include "interface/render.h"

class InterfaceTextureBase : public InterfaceRenderObject {
 public:
  // The image leaves the texture cache with its last control: an entry that only the cache and this control hold
  // is evicted before the reference is dropped.
  ~InterfaceTextureBase() override;

  void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  // Draws nothing without an image (a file that did not load): the control is still laid out and hit-tested.
  void Render(Graphics::DeviceContext_t* context) override;

  SharedPointer<TextureEntry_t> texture;  // may be empty
  InterfaceRect rect;
  bool linearSampling = false;
  VECTOR2<float, float> uvStart{0.0f, 0.0f};  // texture coordinates of the top-left corner
  VECTOR2<float, float> uvEnd{1.0f, 1.0f};    // and of the bottom-right corner
  float alpha = 1.0f;                         // opacity, 1 = opaque

 protected:
  InterfaceTextureBase(InterfaceObject* parent, const InterfaceSize_t& size, const InterfacePosition_t& position,
                       const SharedPointer<TextureEntry_t>& texture, VECTOR2<float, float> uvStart,
                       VECTOR2<float, float> uvEnd, float alpha);
};

class InterfaceTexture : public InterfaceTextureBase {
 public:
  // device, relativeTo and unused are accepted for the callers' sake: the quad is made through GraphicsDevice, and
  // the image is always placed inside its parent.
  InterfaceTexture(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                   const InterfaceSize_t& size, const InterfacePosition_t& position,
                   const SharedPointer<TextureEntry_t>& texture, int unused, VECTOR2<float, float> uvStart,
                   VECTOR2<float, float> uvEnd, float alpha);

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceTexture); }
  ERenderType GetRenderType() override {
    return linearSampling ? ERenderType::TextureLinear : ERenderType::Texture;
  }
};
