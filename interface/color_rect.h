// InterfaceColorRect: a rectangle filled with one colour (panels, title bar, backgrounds of colour buttons and text
// areas, the caret, the scroll track).
#pragma once

#include "graphics/vector.h"
#include "interface/object.h"
#include "interface/render.h"

class InterfaceColorRect : public InterfaceRenderObject {
 public:
  // device and relativeTo are accepted for the callers' sake: the quad is made through GraphicsDevice, and the
  // rectangle is always placed inside its parent.
  InterfaceColorRect(Graphics::Device_t* device, const InterfaceParent_t& parent, InterfaceObject* relativeTo,
                     const InterfaceSize_t& size, const InterfacePosition_t& position,
                     const VECTOR4<float, float, float, float>& colour);

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceColorRect); }
  void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  ERenderType GetRenderType() override { return ERenderType::Color; }
  void Render(Graphics::DeviceContext_t* context) override;

  VECTOR4<float, float, float, float> colour;  // owners may rewrite it before each draw
  InterfaceRect rect;                          // releases its vertex buffer when destroyed
};
