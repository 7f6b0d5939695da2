// InterfaceBox: an invisible container that groups controls into a screen or panel. It is never a mouse target
// itself (click-through); its children are.
#pragma once

#include "interface/object.h"

class InterfaceBox : public InterfaceObject {
 public:
  // relativeTo is accepted for the callers' sake: a box is always placed inside its parent.
  InterfaceBox(InterfaceObject* parent, InterfaceObject* relativeTo, const InterfaceSize_t& size,
               const InterfacePosition_t& position);

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceBox); }
  void OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) override {}
  void OnHidden() override {}
};
