/*
 * Implements the behaviour shared by every node of the interface tree: construction-time geometry,
 * event registration, visibility and enable state, child management with clip propagation,
 * per-frame drawing and updating, and mouse handling. Mouse input runs in phases: the Collect
 * walks gather hit objects deepest first, the caller presses the chosen targets, MouseMove arms
 * and runs drags and tracks hover, and the ButtonUp walks turn a press into a click, double click
 * or drop. Dragging shares the global captured object with the rest of the interface, read under
 * FocusMutex. Render objects join the shared render queue when drawn.
 */
#include "interface/object.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/locks.h"
#include "graphics/text/text_layout.h"
#include "interface/interface.h"
#include "interface/render.h"

namespace {

// Calls op on every child in order. Works on a copy of each child pointer, read by index, so that a handler that
// adds or removes children of this object, or drops the last other reference to the child it runs on, neither
// invalidates the walk nor destroys an object that is still executing.
template <typename Op>
void ForEachChild(std::vector<SharedPointer<InterfaceObject>>& children, Op op) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> child = children[i];
    if (child) op(child.Get());
  }
}

// Reads the global captured object under FocusMutex, so a comparison never races with a capture
// change.
bool IsCaptured(const InterfaceObject* object) {
  LOCK focusLock(&FocusMutex);
  return Interface::CapturedObject == object;
}

}  // namespace

// Takes the larger left and top and the smaller right and bottom; for a={0,0,100,100} and
// b={50,-10,200,60} the result is {50,0,100,60}.
VECTOR4<int, int, int, int> IntersectRect(const VECTOR4<int, int, int, int>& a, const VECTOR4<int, int, int, int>& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}

InterfaceObject::InterfaceObject(const InterfaceParent_t& parent_, InterfaceObject* relativeTo_,
                                 const InterfaceSize_t& size_, const InterfacePosition_t& position_, bool draggable_,
                                 bool wheelReceiver_, const VECTOR4<int, int, int, int>& dragBounds_)
    : size(size_),
      position(position_),
      relativeTo(relativeTo_),
      draggable(draggable_),
      wheelReceiver(wheelReceiver_),
      dragBounds(dragBounds_) {
  // draggable and wheelReceiver are set in the initializer list, so Construct only resolves the
  // parent and computes the pixel geometry.
  Construct(parent_, nullptr, nullptr, SharedPointer<Graphics::TextLayout_t>());
}

InterfaceObject::InterfaceObject(const InterfaceParent_t& parent_, InterfaceObject* relativeTo_,
                                 const InterfaceSize_t& size_, const InterfacePosition_t& position_,
                                 bool /*draggable*/, bool /*wheelReceiver*/, const std::u32string* text,
                                 const FontSize_t* font, SharedPointer<Graphics::TextLayout_t> layout,
                                 const VECTOR4<int, int, int, int>& dragBounds_)
    : size(size_), position(position_), relativeTo(relativeTo_), dragBounds(dragBounds_) {
  Construct(parent_, text, font, layout);
}

void InterfaceObject::Construct(const InterfaceParent_t& parent_, const std::u32string* text, const FontSize_t* font,
                                const SharedPointer<Graphics::TextLayout_t>& layout) {
  parent = parent_.object;
  // Unless direct, a control may redirect its new children to an inner container through
  // GetChildContainer.
  if (parent && !parent_.direct) parent = parent->GetChildContainer();
  // Depth comes after the parent is resolved, since a relative depth adds the parent's depth.
  depth = ComputeDepth();
  baseClipRect = clipRect = Interface::FullWindowRect;
  // The margin is computed first because the size needs it, and the size comes before the position
  // because the position needs pixelSize.
  const VECTOR4<int, int, int, int> margin = position.margin.ToPixels(parent);
  pixelSize = size.ToPixels(parent, margin, false, text, font, nullptr, layout);
  pixelPosition = position.ToPixels(parent, relativeTo, pixelSize);
  marginPixels = margin;
  paddingPixels = size.padding.ToPixels(parent);
}

InterfaceObject::~InterfaceObject() {
  ForgetLayout(this);
  {
    LOCK focusLock(&FocusMutex);
    // A stale capture would make a later object at the same address look dragged.
    if (Interface::CapturedObject == this) Interface::CapturedObject = nullptr;
  }
  // Children that outlive this object through other owners must not keep pointing at it.
  for (auto& child : children)
    if (child && child->parent == this) child->parent = nullptr;
}

int InterfaceObject::ComputeDepth() const {
  // The sum is formed in unsigned arithmetic so that it wraps instead of overflowing a signed int;
  // z=3 under a parent at depth 10 gives 13.
  if (position.depthRelative != 0 && parent)
    return static_cast<int>(static_cast<std::uint32_t>(position.z) + static_cast<std::uint32_t>(parent->depth));
  return position.z;
}

// ---- Events ------------------------------------------------------------------------------------------------------

void InterfaceObject::SetEvent(EEvent event, const EventCallback& callback, const SharedPointer<CustomArg_t>& arg,
                               void* user) {
  const int i = static_cast<int>(event);
  // A later registration for the same event replaces the earlier one; an empty callback clears the
  // slot.
  eventCallbacks[i] = callback;
  eventArgs[i] = arg;
  eventUserData[i] = user;
}

void InterfaceObject::FireEvent(EEvent event) {
  const int i = static_cast<int>(event);
  // Empty slots are skipped; the argument and user pointer go back exactly as they were
  // registered.
  if (eventCallbacks[i]) eventCallbacks[i](this, eventArgs[i], eventUserData[i]);
}

void InterfaceObject::SetOnMouseEnter(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::MouseEnter, c, a, u);
}
void InterfaceObject::SetOnMouseMove(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::MouseMove, c, a, u);
}
void InterfaceObject::SetOnMouseLeave(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::MouseLeave, c, a, u);
}
void InterfaceObject::SetOnFrame(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::Frame, c, a, u);
}
void InterfaceObject::SetOnDrag(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::Drag, c, a, u);
}
void InterfaceObject::SetOnDrop(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::Drop, c, a, u);
}
void InterfaceObject::SetOnClick(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::Click, c, a, u);
}
void InterfaceObject::SetOnDoubleClick(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::DoubleClick, c, a, u);
}
void InterfaceObject::SetOnRightClick(const EventCallback& c, const SharedPointer<CustomArg_t>& a, void* u) {
  SetEvent(EEvent::RightClick, c, a, u);
}

// ---- Geometry ----------------------------------------------------------------------------------------------------

void InterfaceObject::SetSizeAndPosition(const InterfaceSize_t& size_, const InterfacePosition_t& position_) {
  // Unchanged requests return early so that layoutDirty is not raised for nothing.
  if (size_ == size && position_ == position) return;
  size = size_;
  position = position_;
  layoutDirty = true;
}

void InterfaceObject::SetSize(const InterfaceSize_t& size_) { SetSizeAndPosition(size_, position); }

void InterfaceObject::SetPosition(const InterfacePosition_t& position_) { SetSizeAndPosition(size, position_); }

VECTOR2<int, int> InterfaceObject::GetPixelPosition() const { return pixelPosition; }
VECTOR2<int, int> InterfaceObject::GetPixelSize() const { return pixelSize; }

void InterfaceObject::SetDepth(const int& z, int depthRelative) {
  InterfacePosition_t copy = position;
  copy.z = z;
  copy.depthRelative = depthRelative;
  // Only the requested position changes here; the depth field itself is not recomputed by this
  // call.
  SetSizeAndPosition(size, copy);
  OnDepthChanged(z, depthRelative);
  // Set again because SetSizeAndPosition returns early when z and depthRelative were already
  // equal.
  layoutDirty = true;
}

VECTOR2<int, int> InterfaceObject::GetPixelOffset() const { return position.pixelOffset; }

void InterfaceObject::SetPixelOffset(const VECTOR2<int, int>& offset) {
  InterfacePosition_t copy = position;
  copy.pixelOffset = offset;
  SetSizeAndPosition(size, copy);
}

VECTOR4<int, int, int, int> InterfaceObject::GetPixelRect() const {
  return {pixelPosition.x, pixelPosition.y, pixelSize.x, pixelSize.y};
}

VECTOR4<int, int, int, int> InterfaceObject::GetClipRect() const {
  // Converts edges to extents: a clip of {10,20,110,70} is returned as {10,20,100,50}.
  return {clipRect.x, clipRect.y, clipRect.z - clipRect.x, clipRect.w - clipRect.y};
}

VECTOR4<int, int, int, int> InterfaceObject::GetPaddingPixels() const { return paddingPixels; }
VECTOR4<int, int, int, int> InterfaceObject::GetMarginPixels() const { return marginPixels; }

// ---- State -------------------------------------------------------------------------------------------------------

InterfaceObject* InterfaceObject::GetParent() const { return parent; }
InterfaceObject* InterfaceObject::GetRelativeTo() const { return relativeTo; }
bool InterfaceObject::IsHovered() const { return hovered; }
bool InterfaceObject::IsLeftPressed() const { return leftPressed; }
bool InterfaceObject::IsRightPressed() const { return rightPressed; }
int InterfaceObject::GetDepth() const { return depth; }
// The counter starts at 0, so a new object is enabled.
bool InterfaceObject::IsEnabled() const { return enableCount.load() >= 0; }
bool InterfaceObject::IsHidden() const { return !visible; }

void InterfaceObject::Show() { visible = true; }

bool InterfaceObject::ToggleVisible() {
  if (visible) {
    // Goes through Hide so the mouse state is reset and the subtree is notified, which plain
    // visible=false would skip.
    Hide();
    return false;
  }
  visible = true;
  return true;
}

void InterfaceObject::Hide() {
  // Cleared before ResetMouseState, so the button releases inside it return early and only its
  // final flag reset applies.
  visible = false;
  ResetMouseState();
  ForEachChild(children, [](InterfaceObject* child) { child->NotifyHidden(); });
  OnHidden();
}

void InterfaceObject::Enable() { enableCount.fetch_add(1); }

void InterfaceObject::Disable() {
  // fetch_sub returns the old value, so only the step from 0 to -1 resets the mouse; after two
  // Disables, two Enables are needed to re-enable.
  if (enableCount.fetch_sub(1) == 0) ResetMouseState();
}

void InterfaceObject::SetParent(InterfaceObject* parent_) {
  parent = parent_;
  layoutDirty = true;
}

void InterfaceObject::SetRelativeTo(InterfaceObject* relativeTo_) {
  relativeTo = relativeTo_;
  layoutDirty = true;
}

// ---- Tree and clipping -------------------------------------------------------------------------------------------

void InterfaceObject::AddChild(SharedPointer<InterfaceObject> child) {
  if (!child) return;
  // Checked again because the hook may empty child to take it elsewhere.
  OnChildAdded(child);
  if (!child) return;
  children.push_back(child);
  // The child's effective clip is its own base clip narrowed by this object's current clip.
  child->clipRect = IntersectRect(child->baseClipRect, clipRect);
  child->OnClipRectChanged(clipRect, true);
  const VECTOR4<int, int, int, int> clip = clipRect;
  // Grandchildren are narrowed with this object's clip, each against its own base clip.
  ForEachChild(child->children, [&](InterfaceObject* grandchild) { grandchild->SetClipRect(clip, true); });
}

void InterfaceObject::RemoveChild(SharedPointer<InterfaceObject> child) {
  if (!child) return;
  OnChildRemoved(child);
  if (!child) return;
  // The hidden notice goes out before the search, so it also reaches a child that is not in this
  // list.
  child->NotifyHidden();
  const auto found = std::find(children.begin(), children.end(), child);
  if (found == children.end()) return;
  *found = std::move(children.back());
  children.pop_back();
  if (child->parent == this) child->parent = nullptr;
}

void InterfaceObject::RemoveAllChildren() {
  OnChildrenRemoved();
  ForEachChild(children, [](InterfaceObject* child) { child->NotifyHidden(); });
  std::vector<SharedPointer<InterfaceObject>> removed;
  // The children are swapped into a local vector so the list is empty before any parent pointer is
  // cleared; the references are released when the function returns.
  removed.swap(children);
  for (auto& child : removed)
    if (child && child->parent == this) child->parent = nullptr;
}

void InterfaceObject::SetClipRect(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  if (intersect) {
    // With intersect the base clip is kept, so a later narrower or wider parent clip is always
    // applied to the same base.
    clipRect = IntersectRect(baseClipRect, clip);
  } else {
    baseClipRect = clipRect = clip;
  }
  OnClipRectChanged(clip, intersect);
  // The original clip, not the narrowed one, is passed down, so each descendant intersects it with
  // its own base clip.
  ForEachChild(children, [&](InterfaceObject* child) { child->SetClipRect(clip, intersect); });
}

std::vector<SharedPointer<InterfaceObject>>* InterfaceObject::GetChildren() { return &children; }
VECTOR4<int, int, int, int>* InterfaceObject::GetClipRectPointer() { return &clipRect; }

// ---- Frame -------------------------------------------------------------------------------------------------------

void InterfaceObject::Draw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  // A hidden object skips its whole subtree; the parent draws before its children.
  if (!visible) return;
  OnDraw(context, time);
  ForEachChild(children, [&](InterfaceObject* child) { child->Draw(context, time); });
}

void InterfaceObject::NotifyHidden() {
  ForEachChild(children, [](InterfaceObject* child) { child->NotifyHidden(); });
  OnHidden();
}

void InterfaceObject::Update() {
  // Visibility is not checked, so hidden but enabled objects keep receiving frames; a disabled
  // object stops its subtree.
  if (!IsEnabled()) return;
  OnFrame();
  FireEvent(EEvent::Frame);
  ForEachChild(children, [](InterfaceObject* child) { child->Update(); });
}

// ---- Mouse -------------------------------------------------------------------------------------------------------

bool InterfaceObject::HitTest(const VECTOR2<int, int>& pos) {
  // Recurses up through every ancestor that clips child hits, so a point outside any such ancestor
  // misses.
  if (parent && parent->clipsChildHits && !parent->HitTest(pos)) return false;
  // Both ranges are half-open: at pixelPosition (10,20) with size (30,40), x 10..39 and y 20..59
  // hit, and the clip's right and bottom edges are excluded likewise.
  return pixelPosition.x <= pos.x && pos.x < pixelPosition.x + pixelSize.x && pixelPosition.y <= pos.y &&
         pos.y < pixelPosition.y + pixelSize.y && clipRect.x <= pos.x && pos.x < clipRect.z && clipRect.y <= pos.y &&
         pos.y < clipRect.w;
}

void InterfaceObject::CollectLeftButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  if (!visible || !IsEnabled()) return;
  BeforeCollectLeftButtonTargets(pos, targets);
  // Children are added before their parent, so the list runs deepest first: a hit child C under a
  // hit parent P yields [C, P].
  ForEachChild(children, [&](InterfaceObject* child) { child->CollectLeftButtonTargets(pos, targets); });
  if (!clickThrough && HitTest(pos)) targets.push_back(this);
}

void InterfaceObject::CollectRightButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  if (!visible || !IsEnabled()) return;
  BeforeCollectRightButtonTargets(pos, targets);
  ForEachChild(children, [&](InterfaceObject* child) { child->CollectRightButtonTargets(pos, targets); });
  if (!clickThrough && HitTest(pos)) targets.push_back(this);
}

void InterfaceObject::CollectHoverTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  if (!visible || !IsEnabled()) return;
  BeforeCollectHoverTargets(pos, targets);
  ForEachChild(children, [&](InterfaceObject* child) { child->CollectHoverTargets(pos, targets); });
  if (!clickThrough && HitTest(pos)) targets.push_back(this);
}

void InterfaceObject::MarkDoubleClick() { doubleClicked = true; }

void InterfaceObject::LeftButtonDown(const VECTOR2<int, int>& pos, TargetList& targets) {
  leftPressed = true;
  OnLeftButtonDown(pos, targets);
}

void InterfaceObject::RightButtonDown(const VECTOR2<int, int>& pos, TargetList& targets) {
  rightPressed = true;
  OnRightButtonDown(pos, targets);
}

void InterfaceObject::EndDrag(const VECTOR2<int, int>& pos) {
  dragging = false;
  OnDrop(pos);
  FireEvent(EEvent::Drop);
  Interface::SetCapturedObject(nullptr);
  dragArmed = false;
}

void InterfaceObject::LeftButtonUp(const VECTOR2<int, int>& pos) {
  if (!visible || !IsEnabled()) return;
  BeforeLeftButtonUp(pos);
  ForEachChild(children, [&](InterfaceObject* child) { child->LeftButtonUp(pos); });
  // NoPosition, used by resets, normally misses, so such a call skips the click and double-click
  // branches.
  if (HitTest(pos)) {
    if (leftPressed) {
      if (draggable && dragArmed && dragging) {
        // A drag that was not captured ends without a drop or a click.
        if (IsCaptured(this)) EndDrag(pos);
      } else {
        dragArmed = dragging = false;
        FireEvent(EEvent::Click);
        OnClick(pos);
      }
      leftPressed = doubleClicked = false;
      return;
    }
    // A release without a fresh press after MarkDoubleClick; with double clicks turned off, the
    // Click event fires instead, while OnDoubleClick still runs.
    if (doubleClicked) {
      dragArmed = dragging = false;
      FireEvent(doubleClickEnabled ? EEvent::DoubleClick : EEvent::Click);
      OnDoubleClick(pos);
      leftPressed = doubleClicked = false;
      return;
    }
  }
  // Ends a captured drag released outside the object; the NoPosition check keeps resets from
  // dropping.
  if ((leftPressed || doubleClicked) && pos != NoPosition && draggable && dragArmed && IsCaptured(this))
    EndDrag(pos);
  leftPressed = doubleClicked = false;
}

void InterfaceObject::RightButtonUp(const VECTOR2<int, int>& pos) {
  if (!visible || !IsEnabled()) return;
  BeforeRightButtonUp(pos);
  ForEachChild(children, [&](InterfaceObject* child) { child->RightButtonUp(pos); });
  if (HitTest(pos) && rightPressed) {
    if (draggable && dragArmed && dragging) {
      if (IsCaptured(this)) EndDrag(pos);
    } else {
      dragArmed = dragging = false;
      FireEvent(EEvent::RightClick);
      OnRightClick(pos);
    }
    rightPressed = false;
    return;
  }
  if (rightPressed && pos != NoPosition && draggable && dragArmed && IsCaptured(this)) EndDrag(pos);
  rightPressed = false;
}

void InterfaceObject::MouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                                InterfaceObject* hoverTarget) {
  if (!visible || !IsEnabled()) return;
  OnMouseMove(pos, lastPos, hoverTarget);
  ForEachChild(children, [&](InterfaceObject* child) { child->MouseMove(pos, lastPos, hoverTarget); });

  // Children move first; the drag arms only on the hover target while a button is held, starting
  // from the previous pointer position.
  if (this == hoverTarget && draggable && !dragArmed && hovered && (leftPressed || rightPressed)) {
    dragStart = lastPos;
    dragArmed = true;
  }

  if (draggable && dragArmed) {
    VECTOR2<int, int> offset{pos.x - dragStart.x, pos.y - dragStart.y};
    // Distance is the larger axis offset, taken before clamping.
    const int distance = std::max(std::abs(offset.x), std::abs(offset.y));
    // Any nonzero bound clamps the offset: bounds {-50,0,50,0} turn (80,30) into (50,0).
    if (dragBounds.x != 0 || dragBounds.y != 0 || dragBounds.z != 0 || dragBounds.w != 0) {
      offset.x = std::min(dragBounds.z, std::max(dragBounds.x, offset.x));
      offset.y = std::min(dragBounds.w, std::max(dragBounds.y, offset.y));
    }
    if (!dragging) {
      // Moves below 5 pixels do nothing: from (100,100), (103,104) gives 4 and waits, while
      // (106,101) gives 6 and starts the drag.
      if (distance < 5) return;
      if (!OnDragStart(pos, lastPos, offset)) {
        // Releasing at NoPosition clears the presses without a click or drop, then hover is
        // dropped and the drag is disarmed.
        RightButtonUp(NoPosition);
        LeftButtonUp(NoPosition);
        if (hovered) {
          hovered = false;
          OnMouseLeave(NoPosition);
          FireEvent(EEvent::MouseLeave);
        }
        dragArmed = dragging = false;
        dragStart = NoPosition;
        return;
      }
    }
    if (!IsCaptured(this)) Interface::SetCapturedObject(this);
    dragging = true;
    InterfacePosition_t moved = position;
    // The offset replaces pixelOffset rather than adding to it, since it is always measured from
    // dragStart.
    moved.pixelOffset = offset;
    SetSizeAndPosition(size, moved);
    FireEvent(EEvent::Drag);
    // Returning here freezes hover tracking while a drag is armed.
    return;
  }

  // Only the single hover target can be over, even where siblings overlap.
  const bool over = HitTest(pos) && this == hoverTarget;
  if (over) FireEvent(EEvent::MouseMove);
  if (hovered && !over) {
    hovered = false;
    OnMouseLeave(pos);
    FireEvent(EEvent::MouseLeave);
    // Presses are forgotten on leaving, so a release outside never turns into a click.
    leftPressed = rightPressed = false;
  } else if (!hovered && over) {
    hovered = true;
    OnMouseEnter(pos);
    FireEvent(EEvent::MouseEnter);
  }
}

void InterfaceObject::ResetMouseState() {
  // Both releases use NoPosition, so no click, double click or drop fires.
  RightButtonUp(NoPosition);
  LeftButtonUp(NoPosition);
  if (hovered) {
    hovered = false;
    OnMouseLeave(NoPosition);
    FireEvent(EEvent::MouseLeave);
  }
  dragArmed = dragging = false;
  dragStart = NoPosition;
  // A hidden or disabled object skips the releases above; its press must still not outlive the reset, or a later
  // release over it would click without a press.
  leftPressed = rightPressed = doubleClicked = false;
}

bool InterfaceObject::MouseWheel(const VECTOR2<int, int>& pos, const int& delta) {
  // Parents are asked before children, and the first receiver hit stops the walk, so later
  // siblings never see the wheel.
  if (visible && wheelReceiver && HitTest(pos)) {
    OnMouseWheel(pos, delta);
    return true;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> child = children[i];
    if (child && child->MouseWheel(pos, delta)) return true;
  }
  return false;
}

// ---- Render objects ----------------------------------------------------------------------------------------------

void InterfaceRenderObject::OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  // PrepareRender runs before the object is queued, so rendering sees the prepared state.
  PrepareRender(context, time);
  PushToRenderQueue();
}

void InterfaceRenderObject::PushToRenderQueue() {
  // A negative depth becomes a large unsigned value: -1 turns into 4294967295 and orders after
  // every nonnegative depth.
  RenderQueue.push_back({this, static_cast<std::uint32_t>(depth), static_cast<std::uint32_t>(GetRenderType())});
}
