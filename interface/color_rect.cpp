/*
 * Keeps a one-colour rectangle's quad in step with its pixel geometry: the constructor builds it,
 * every position or size notice rebuilds it from pixelPosition and pixelSize, and Render draws it
 * in colour.
 */
#include "interface/color_rect.h"

InterfaceColorRect::InterfaceColorRect(Graphics::Device_t*, const InterfaceParent_t& parent, InterfaceObject*,
                                       const InterfaceSize_t& size, const InterfacePosition_t& position,
                                       const VECTOR4<float, float, float, float>& colour_)
    : InterfaceRenderObject(parent, nullptr, size, position, false, false, {0, 0, 0, 0}), colour(colour_) {
  // No device context exists at construction, so none is passed; later rebuilds pass the one
  // handed with the notice.
  rect.Update(nullptr, pixelPosition, pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
}

void InterfaceColorRect::OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) {
  rect.Update(context, pixelPosition, pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
}

void InterfaceColorRect::OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t* context) {
  rect.Update(context, pixelPosition, pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
}

void InterfaceColorRect::Render(Graphics::DeviceContext_t* context) {
  // A quad whose buffer could not be made has nothing to draw (the next geometry change tries again).
  if (!rect.vertexBuffer) return;
  rect.DrawColor(context, colour, colour);
}
