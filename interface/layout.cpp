// The per-frame layout pass: classification of the tree, then sweeps over the dirty objects in dependency order.
//
// Bookkeeping lives in the objects themselves (flags and marks) with insertion-ordered lists beside them, so that a
// clean tree costs one mark per object and the pass visits independent objects in the order they became dirty,
// the same on every run.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graphics/text/text_layout.h"
#include "interface/object.h"

// Insertion-ordered set of objects whose membership is a flag in the object.
class LayoutPassRunner {
 public:
  using Flag = bool InterfaceObject::*;

  struct DirtySet {
    Flag flag;
    std::vector<InterfaceObject*> order;  // may hold objects that have left since (flag cleared)

    void Add(InterfaceObject* object) {
      if (object->*flag) return;
      object->*flag = true;
      order.push_back(object);
    }
    bool Empty() const {
      for (InterfaceObject* object : order)
        if (object->*flag) return false;
      return true;
    }
    // The members in insertion order, once each; the list starts again empty (members keep their flag until the
    // pass lets them leave).
    std::vector<InterfaceObject*> Take() {
      std::vector<InterfaceObject*> members;
      std::unordered_set<InterfaceObject*> seen;
      for (InterfaceObject* object : order)
        if (object->*flag && seen.insert(object).second) members.push_back(object);
      order.clear();
      return members;
    }
    void Forget(InterfaceObject* object) {
      object->*flag = false;
      std::erase(order, object);
    }
    void Clear() {
      for (InterfaceObject* object : order) object->*flag = false;
      order.clear();
    }
  };

  // Dependency graph visited in topological order: nodes without incoming edges first, freed nodes queued first in,
  // first out. Nodes that a cycle keeps from ever being freed come last, in the order they were added, so that a
  // cycle in the parent and anchor links is laid out once instead of holding the pass for ever.
  class Graph {
   public:
    void Node(InterfaceObject* object) {
      if (index.try_emplace(object, nodes.size()).second) {
        nodes.push_back(object);
        edges.emplace_back();
        incoming.push_back(0);
      }
    }
    // from -> to: to waits for from. Both become nodes; a null from adds nothing.
    void Edge(InterfaceObject* from, InterfaceObject* to) {
      if (!from) return;
      Node(from);
      Node(to);
      edges[index[from]].push_back(index[to]);
      ++incoming[index[to]];
    }
    std::vector<InterfaceObject*> Order() {
      std::vector<InterfaceObject*> order;
      order.reserve(nodes.size());
      std::vector<bool> done(nodes.size(), false);
      std::vector<std::size_t> queue;
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (incoming[i] == 0) queue.push_back(i);
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t i = queue[head];
        done[i] = true;
        order.push_back(nodes[i]);
        for (std::size_t next : edges[i])
          if (--incoming[next] == 0) queue.push_back(next);
      }
      for (std::size_t i = 0; i < nodes.size(); ++i)
        if (!done[i]) order.push_back(nodes[i]);
      return order;
    }

   private:
    std::vector<InterfaceObject*> nodes;
    std::unordered_map<InterfaceObject*, std::size_t> index;
    std::vector<std::vector<std::size_t>> edges;
    std::vector<int> incoming;
  };

  static inline DirtySet DirtySizeSet{&InterfaceObject::inDirtySizeSet, {}};
  static inline DirtySet DirtyPositionSet{&InterfaceObject::inDirtyPositionSet, {}};
  // An object is in the clean set while its cleanMark equals this; emptying the set is a new value.
  static inline std::uint64_t CleanLayoutSet = 1;
  static inline std::uint64_t NeedsLayoutWalks = 0;

  // Sweeps after which the pass leaves what hooks keep dirtying to the next frame.
  static constexpr int MaxSweeps = 16;

  static bool IsClean(const InterfaceObject* object) { return object->cleanMark == CleanLayoutSet; }

  static void Sweep(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
    std::vector<InterfaceObject*> handled;
    std::unordered_set<InterfaceObject*> handledSet;
    auto handle = [&](InterfaceObject* object) {
      if (handledSet.insert(object).second) handled.push_back(object);
    };

    // Sizes: a parent before its children.
    {
      Graph graph;
      for (InterfaceObject* object : DirtySizeSet.Take()) {
        graph.Node(object);
        graph.Edge(object->parent, object);
      }
      for (InterfaceObject* o : graph.Order()) {
        if (o->layoutDirty || o->HasLayoutChanged() || (o->parent && o->parent->NeedsLayout(true, false))) {
          // A text control is measured with its current text; the layout made for that is not kept.
          const std::u32string* text = nullptr;
          const FontSize_t* font = nullptr;
          if (!o->GetLayoutText(&text, &font)) {
            text = nullptr;
            font = nullptr;
          }
          const VECTOR2<int, int> newSize = o->size.ToPixels(o->parent, o->marginPixels, false, text, font, nullptr,
                                                             SharedPointer<Graphics::TextLayout_t>());
          if (newSize != o->pixelSize) {
            o->layoutDirty = true;
            o->pixelSize = newSize;
            o->OnSizeChanged(device, context);
          }
        }
        o->inDirtySizeSet = false;
        handle(o);
      }
    }

    // Positions: a parent and an anchor before the objects that depend on them, with this sweep's final sizes.
    {
      Graph graph;
      for (InterfaceObject* object : DirtyPositionSet.Take()) {
        graph.Node(object);
        graph.Edge(object->parent, object);
        graph.Edge(object->relativeTo, object);
      }
      for (InterfaceObject* o : graph.Order()) {
        if (o->layoutDirty || o->HasLayoutChanged() || (o->parent && o->parent->NeedsLayout(true, true)) ||
            (o->relativeTo && o->relativeTo->NeedsLayout(true, true))) {
          const VECTOR2<int, int> newPosition = o->position.ToPixels(o->parent, o->relativeTo, o->pixelSize);
          const int newDepth = o->ComputeDepth();
          if (newPosition != o->pixelPosition || newDepth != o->depth) {
            o->layoutDirty = true;
            o->pixelPosition = newPosition;
            o->depth = newDepth;
            o->OnPositionChanged(device, context);
          }
        }
        o->inDirtyPositionSet = false;
        handle(o);
      }
    }

    // Finish: applied in dependency order, done in reverse (dependants first, so containers see final children).
    Graph graph;
    for (InterfaceObject* object : handled) {
      graph.Node(object);
      graph.Edge(object->parent, object);
      graph.Edge(object->relativeTo, object);
    }
    const std::vector<InterfaceObject*> order = graph.Order();
    for (InterfaceObject* o : order) {
      o->OnLayoutApplied();
      o->layoutDirty = false;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->OnLayoutDone();
  }
};

void InterfaceObject::ForgetLayout(InterfaceObject* object) {
  if (object->inDirtySizeSet) LayoutPassRunner::DirtySizeSet.Forget(object);
  if (object->inDirtyPositionSet) LayoutPassRunner::DirtyPositionSet.Forget(object);
  object->cleanMark = 0;
}

void InterfaceObject::UpdateLayout(bool recursive) {
  classifying = true;
  const bool needs = layoutDirty || HasLayoutChanged() || IsLayoutDirty(parent) || IsLayoutDirty(relativeTo);
  classifying = false;
  if (needs) {
    LayoutPassRunner::DirtySizeSet.Add(this);
    LayoutPassRunner::DirtyPositionSet.Add(this);
  } else {
    cleanMark = LayoutPassRunner::CleanLayoutSet;
  }
  if (!recursive) return;
  OnUpdateLayout();
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> child = children[i];
    if (child) child->UpdateLayout(true);
  }
}

bool InterfaceObject::IsLayoutDirty(InterfaceObject* o) {
  if (!o || LayoutPassRunner::IsClean(o)) return false;
  if (o->inDirtySizeSet) return true;
  // An object whose classification is under way depends on itself through its anchors: a cycle, not a reason.
  if (o->classifying) return false;
  o->UpdateLayout(false);
  return o->inDirtySizeSet;
}

bool InterfaceObject::NeedsLayout(bool checkParent, bool checkRelativeTo) {
  return NeedsLayoutWalk(checkParent, checkRelativeTo, ++LayoutPassRunner::NeedsLayoutWalks);
}

// Each object is asked once per walk: an object met again has already answered false (a true ends the walk), which
// keeps shared ancestors from being walked again and ends cycles.
bool InterfaceObject::NeedsLayoutWalk(bool checkParent, bool checkRelativeTo, std::uint64_t walk) {
  if (needsLayoutWalk == walk) return false;
  needsLayoutWalk = walk;
  if (layoutDirty || HasLayoutChanged()) return true;
  if (checkParent && parent && parent->NeedsLayoutWalk(checkParent, checkRelativeTo, walk)) return true;
  if (checkRelativeTo && relativeTo && relativeTo->NeedsLayoutWalk(checkParent, checkRelativeTo, walk)) return true;
  return false;
}

void InterfaceObject::LayoutPass(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  for (int sweep = 0; !LayoutPassRunner::DirtySizeSet.Empty() || !LayoutPassRunner::DirtyPositionSet.Empty();
       ++sweep) {
    if (sweep == LayoutPassRunner::MaxSweeps) {
      // Hooks keep marking objects: leave them to the next frame (their layoutDirty flag brings them back) rather
      // than hold the frame thread here.
      LayoutPassRunner::DirtySizeSet.Clear();
      LayoutPassRunner::DirtyPositionSet.Clear();
      break;
    }
    LayoutPassRunner::Sweep(device, context);
  }
  ++LayoutPassRunner::CleanLayoutSet;
}
