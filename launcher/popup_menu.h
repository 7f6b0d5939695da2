// Popup menus: the row record, and where a menu opens beside the control that opened it.
#pragma once

#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/vector.h"
#include "interface/object.h"

// One row of a popup menu. An empty onClick makes the row a heading, which does nothing when clicked.
struct PopupMenuEntry_t {
  std::string label;  // UTF-8, already translated
  InterfaceObject::EventCallback onClick;
  SharedPointer<InterfaceObject::CustomArg_t> arg;
  void* userData = nullptr;
  std::vector<PopupMenuEntry_t> subEntries;  // not shown
};

inline constexpr int PopupMenuRowHeight = 30;

// Top-left corner of a menu of width × height beside anchor {left, top, right, bottom} in a window of windowWidth:
// above the anchor when it fits under the window's top edge, else below it; left edges aligned unless the menu would
// pass the window's right edge, then right edges aligned; never left of the window's left edge.
VECTOR2<int, int> PopupMenuPlacement(const VECTOR4<int, int, int, int>& anchor, int width, int height,
                                     int windowWidth);
