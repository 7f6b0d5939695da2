/*
 * Builds an InterfaceBox as a non-draggable, click-through child of its parent, ignoring
 * relativeTo.
 */
#include "interface/box.h"

InterfaceBox::InterfaceBox(InterfaceObject* parent, InterfaceObject*, const InterfaceSize_t& size,
                           const InterfacePosition_t& position)
    : InterfaceObject(InterfaceParent_t(parent, false), nullptr, size, position, false, false, {0, 0, 0, 0}) {
  clickThrough = true;
}
