// The frame every walk of the root objects runs in, and the interface lock set.
#pragma once

#include <cstddef>

#include "foundation/locks.h"
#include "interface/interface.h"

// InterfaceMutex, FocusMutex and RootObjectsMutex, taken in that order and released in reverse.
class InterfaceLocks {
 public:
  InterfaceLocks() = default;
  InterfaceLocks(const InterfaceLocks&) = delete;
  InterfaceLocks& operator=(const InterfaceLocks&) = delete;

 private:
  LOCK interfaceLock{&InterfaceMutex};
  LOCK focusLock{&FocusMutex};
  LOCK rootLock{&RootObjectsMutex};
};

// While it lives, root additions and removals are queued instead of changing RootObjects under the walk. The
// outermost one applies the queued work when it ends (pending releases first), unless made with NoFlush: then the
// next flushing dispatch does it.
class RootDispatch {
 public:
  enum FlushMode { Flush, NoFlush };

  explicit RootDispatch(FlushMode mode = Flush) : saved(Interface::RootObjectsDirectMode), flush(mode == Flush) {
    Interface::RootObjectsDirectMode = false;
  }
  ~RootDispatch() {
    Interface::RootObjectsDirectMode = saved;
    if (saved && flush) {
      Interface::FlushPendingReleases();
      Interface::FlushDeferredRootOperations();
    }
  }
  RootDispatch(const RootDispatch&) = delete;
  RootDispatch& operator=(const RootDispatch&) = delete;

 private:
  bool saved;
  bool flush;
};

// Calls op on every root object in registry order, skipping entries whose removal waits. Call it inside a
// RootDispatch, which keeps the registry's shape fixed during the walk.
template <typename Op>
void ForEachRootObject(Op op) {
  for (std::size_t i = 0; i < Interface::RootObjects.size(); ++i) {
    SharedPointer<InterfaceObject> root = Interface::RootObjects[i].object;
    if (root) op(root.Get());
  }
}
