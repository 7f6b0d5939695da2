// The retained interface tree: InterfaceObject, the node and base of every control, and InterfaceRenderObject, the
// base of the controls that draw themselves.
//
// A node owns its children, knows its parent and an optional relative-to object (anchor), carries its requested
// geometry and the pixel geometry the layout computed, a depth that orders drawing and mouse targeting (compared as
// unsigned), visibility and an enable counter, a clip rectangle, nine event callbacks and its mouse state (hover,
// press, click, double click, drag). Subclasses change behaviour only through the hooks (the virtual operations from
// OnDraw on), whose defaults do nothing.
//
// Every operation runs with InterfaceMutex, FocusMutex and RootObjectsMutex held, in that order; Enable and Disable
// change the enable counter atomically.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/units.h"

namespace Graphics {
class Device_t;
class DeviceContext_t;
class TextLayout_t;
}  // namespace Graphics

// The point that stands for "no pointer position".
inline const VECTOR2<int, int> NoPosition{-100000, -100000};

// GetType values of the controls.
enum class EInterfaceType : int {
  InterfaceTextArea = 0,
  InterfaceText = 1,
  InterfaceTexture = 2,
  Button = 5,
  ProgressBarWithColors = 7,
  ScrollBox = 9,
  ScrollBoxWithBars = 10,
  InterfaceColorRect = 11,
  InterfaceBox = 15,
  ColorButton = 16,
  TextureButton = 17,
};

class InterfaceObject;

// Constructor argument naming the parent. Unless direct, the parent is the given object's child container.
struct InterfaceParent_t {
  InterfaceObject* object = nullptr;
  bool direct = false;

  InterfaceParent_t(InterfaceObject* object_, bool direct_ = false) : object(object_), direct(direct_) {}  // NOLINT
};

class InterfaceObject {
 public:
  enum class EEvent : int { Click, DoubleClick, RightClick, Drag, Drop, MouseEnter, MouseMove, MouseLeave, Frame };
  static constexpr int EventCount = 9;

  // Argument handed back to an event callback; its content belongs to whoever registered the callback.
  struct CustomArg_t {
    virtual ~CustomArg_t() = default;
  };
  using EventCallback = std::function<void(InterfaceObject* sender, SharedPointer<CustomArg_t> arg, void* user)>;
  using TargetList = std::list<InterfaceObject*>;

  InterfaceObject(const InterfaceParent_t& parent, InterfaceObject* relativeTo, const InterfaceSize_t& size,
                  const InterfacePosition_t& position, bool draggable, bool wheelReceiver,
                  const VECTOR4<int, int, int, int>& dragBounds);
  // For objects sized by their text: the first size is measured with text and font (both may be null), reusing
  // layout when set. Such an object is neither draggable nor a wheel receiver; the two flags are ignored.
  InterfaceObject(const InterfaceParent_t& parent, InterfaceObject* relativeTo, const InterfaceSize_t& size,
                  const InterfacePosition_t& position, bool draggable, bool wheelReceiver, const std::u32string* text,
                  const FontSize_t* font, SharedPointer<Graphics::TextLayout_t> layout,
                  const VECTOR4<int, int, int, int>& dragBounds);
  InterfaceObject(const InterfaceObject&) = delete;
  InterfaceObject& operator=(const InterfaceObject&) = delete;
  virtual ~InterfaceObject();

  // ---- Events --------------------------------------------------------------------------------------------------
  virtual void SetOnMouseEnter(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnMouseMove(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnMouseLeave(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnFrame(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnDrag(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnDrop(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnClick(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnDoubleClick(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  virtual void SetOnRightClick(const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);

  // ---- Requested and laid-out geometry (new requests take effect in the next layout pass) -----------------------
  virtual void SetSizeAndPosition(const InterfaceSize_t& size, const InterfacePosition_t& position);
  virtual void SetSize(const InterfaceSize_t& size);
  virtual void SetPosition(const InterfacePosition_t& position);
  virtual VECTOR2<int, int> GetPixelPosition() const;
  virtual VECTOR2<int, int> GetPixelSize() const;

  // ---- Mouse (recursive over the subtree) ----------------------------------------------------------------------
  virtual void MouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos, InterfaceObject* hoverTarget);
  virtual bool MouseWheel(const VECTOR2<int, int>& pos, const int& delta);
  virtual void CollectLeftButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets);
  virtual void MarkDoubleClick();
  virtual void LeftButtonDown(const VECTOR2<int, int>& pos, TargetList& targets);
  virtual void LeftButtonUp(const VECTOR2<int, int>& pos);
  virtual void CollectRightButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets);
  virtual void RightButtonDown(const VECTOR2<int, int>& pos, TargetList& targets);
  virtual void RightButtonUp(const VECTOR2<int, int>& pos);
  virtual void CollectHoverTargets(const VECTOR2<int, int>& pos, TargetList& targets);
  virtual bool HitTest(const VECTOR2<int, int>& pos);
  virtual void ResetMouseState();

  // ---- Frame ---------------------------------------------------------------------------------------------------
  virtual void Draw(Graphics::DeviceContext_t* context, const std::int64_t& time);
  virtual void NotifyHidden();
  virtual void Update();
  // Classifies the object (with recursive, its subtree) for the next layout pass.
  virtual void UpdateLayout(bool recursive);

  // ---- State ---------------------------------------------------------------------------------------------------
  virtual InterfaceObject* GetParent() const;
  virtual InterfaceObject* GetRelativeTo() const;
  virtual bool IsHovered() const;
  virtual bool IsLeftPressed() const;
  virtual bool IsRightPressed() const;
  virtual int GetDepth() const;
  virtual void SetDepth(const int& z, int depthRelative);
  virtual VECTOR4<int, int, int, int> GetPixelRect() const;  // {x, y, width, height}
  virtual VECTOR4<int, int, int, int> GetClipRect() const;   // {x, y, width, height}
  virtual void Show();
  virtual bool ToggleVisible();  // true when the object is visible afterwards
  virtual void Hide();
  virtual void Enable();
  virtual void Disable();
  virtual bool IsEnabled() const;
  virtual bool IsHidden() const;
  virtual VECTOR2<int, int> GetPixelOffset() const;
  virtual void SetPixelOffset(const VECTOR2<int, int>& offset);

  // ---- Tree ----------------------------------------------------------------------------------------------------
  virtual void AddChild(SharedPointer<InterfaceObject> child);
  // The child leaves the tree: hidden notice, out of the children (the last child takes its place), parent cleared.
  virtual void RemoveChild(SharedPointer<InterfaceObject> child);
  virtual void RemoveAllChildren();
  virtual bool NeedsLayout(bool checkParent, bool checkRelativeTo);
  virtual int GetType() = 0;
  virtual void SetParent(InterfaceObject* parent);
  virtual void SetRelativeTo(InterfaceObject* relativeTo);
  // clip is {left, top, right, bottom}; with intersect, the effective clip becomes the base clip ∩ clip.
  virtual void SetClipRect(const VECTOR4<int, int, int, int>& clip, bool intersect);
  virtual VECTOR4<int, int, int, int> GetPaddingPixels() const;
  virtual VECTOR4<int, int, int, int> GetMarginPixels() const;
  virtual std::vector<SharedPointer<InterfaceObject>>* GetChildren();
  virtual VECTOR4<int, int, int, int>* GetClipRectPointer();

  // ---- Hooks ---------------------------------------------------------------------------------------------------
  virtual void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) = 0;
  virtual void OnUpdateLayout() {}
  virtual bool HasLayoutChanged() { return false; }
  virtual void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {}
  virtual void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {}
  virtual void OnLayoutApplied() {}
  virtual void OnDepthChanged(const int& z, int depthRelative) {}
  virtual void OnMouseEnter(const VECTOR2<int, int>& pos) {}
  virtual void OnMouseLeave(const VECTOR2<int, int>& pos) {}
  virtual void OnLeftButtonDown(const VECTOR2<int, int>& pos, TargetList& targets) {}
  virtual void OnRightButtonDown(const VECTOR2<int, int>& pos, TargetList& targets) {}
  virtual void OnClick(const VECTOR2<int, int>& pos) {}
  virtual void OnDoubleClick(const VECTOR2<int, int>& pos) {}
  virtual void OnRightClick(const VECTOR2<int, int>& pos) {}
  virtual void OnMouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                           InterfaceObject* hoverTarget) {}
  virtual void OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta) {}
  // May empty child to take it elsewhere; it then does not enter this object's children.
  virtual void OnChildAdded(SharedPointer<InterfaceObject>& child) {}
  // May empty child to take over its removal.
  virtual void OnChildRemoved(SharedPointer<InterfaceObject>& child) {}
  virtual void OnChildrenRemoved() {}
  // False refuses the drag.
  virtual bool OnDragStart(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                           const VECTOR2<int, int>& offset) {
    return true;
  }
  virtual void OnDrop(const VECTOR2<int, int>& pos) {}
  virtual void OnFrame() {}
  // The Before hooks let a control hand the call to member objects that are not its children.
  virtual void BeforeCollectLeftButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {}
  virtual void BeforeLeftButtonUp(const VECTOR2<int, int>& pos) {}
  virtual void BeforeCollectRightButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {}
  virtual void BeforeRightButtonUp(const VECTOR2<int, int>& pos) {}
  virtual void BeforeCollectHoverTargets(const VECTOR2<int, int>& pos, TargetList& targets) {}
  virtual void OnHidden() = 0;
  virtual void OnLayoutDone() {}
  virtual void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {}
  virtual InterfaceObject* GetChildContainer() { return this; }
  // The text and font that size the object in the layout pass (the text control's); false for objects without.
  virtual bool GetLayoutText(const std::u32string** text, const FontSize_t** font) { return false; }

  void SetClickThrough(bool value) { clickThrough = value; }
  void SetDoubleClickEnabled(bool value) { doubleClickEnabled = value; }

  // ---- Layout pass -----------------------------------------------------------------------------------------------
  // Whether o must be laid out this frame; classifies it on demand. False for null.
  static bool IsLayoutDirty(InterfaceObject* o);
  // Recomputes the sizes, then the positions, of the objects classified dirty, in dependency order, and notifies
  // them. Called by Interface::UpdateLayout after it classified every root.
  static void LayoutPass(Graphics::Device_t* device, Graphics::DeviceContext_t* context);
  // Whether the object waits in a dirty set of the layout pass (for tests and diagnostics).
  bool IsInDirtySizeSet() const { return inDirtySizeSet; }
  bool IsInDirtyPositionSet() const { return inDirtyPositionSet; }

  // ---- Fields ----------------------------------------------------------------------------------------------------
  bool clipsChildHits = false;  // a child is hit only where this object is hit too
  bool clickThrough = false;    // never a mouse target itself; its children still are
  InterfaceSize_t size;
  InterfacePosition_t position;
  InterfaceObject* parent = nullptr;      // not owning
  InterfaceObject* relativeTo = nullptr;  // not owning
  std::int32_t depth = 0;
  VECTOR2<int, int> pixelPosition{0, 0};
  VECTOR2<int, int> pixelSize{0, 0};
  VECTOR4<int, int, int, int> paddingPixels{0, 0, 0, 0};  // {top, left, bottom, right}, fixed at construction
  VECTOR4<int, int, int, int> marginPixels{0, 0, 0, 0};   // {top, left, bottom, right}, fixed at construction
  VECTOR2<int, int> dragStart = NoPosition;  // meaningful while dragArmed
  std::vector<SharedPointer<InterfaceObject>> children;
  std::atomic<std::int32_t> enableCount{0};  // enabled while >= 0
  bool visible = true;
  bool draggable = false;
  bool wheelReceiver = false;
  bool doubleClickEnabled = true;
  bool leftPressed = false;
  bool doubleClicked = false;
  bool rightPressed = false;
  bool dragArmed = false;
  bool dragging = false;
  bool hovered = false;
  bool layoutDirty = false;
  std::array<EventCallback, EventCount> eventCallbacks;
  std::array<SharedPointer<CustomArg_t>, EventCount> eventArgs;
  std::array<void*, EventCount> eventUserData{};
  VECTOR4<int, int, int, int> dragBounds{0, 0, 0, 0};    // {minX, minY, maxX, maxY}; all 0 = unlimited
  VECTOR4<int, int, int, int> baseClipRect{0, 0, 0, 0};  // {left, top, right, bottom}
  VECTOR4<int, int, int, int> clipRect{0, 0, 0, 0};      // {left, top, right, bottom}

 protected:
  void FireEvent(EEvent event);

 private:
  void Construct(const InterfaceParent_t& parent, const std::u32string* text, const FontSize_t* font,
                 const SharedPointer<Graphics::TextLayout_t>& layout);
  void SetEvent(EEvent event, const EventCallback& callback, const SharedPointer<CustomArg_t>& arg, void* user);
  void EndDrag(const VECTOR2<int, int>& pos);
  bool NeedsLayoutWalk(bool checkParent, bool checkRelativeTo, std::uint64_t walk);
  int ComputeDepth() const;

  friend class LayoutPassRunner;
  // Takes a dying object out of the layout pass's bookkeeping.
  static void ForgetLayout(InterfaceObject* object);

  // Layout bookkeeping (see layout.cpp).
  bool inDirtySizeSet = false;
  bool inDirtyPositionSet = false;
  bool classifying = false;         // UpdateLayout is deciding about this object (guards anchor cycles)
  std::uint64_t cleanMark = 0;      // equals the pass counter while the object is in the clean set
  std::uint64_t needsLayoutWalk = 0;  // the NeedsLayout walk that last visited the object
};

enum class ERenderType : std::uint32_t;  // interface/render.h

// Base of the controls that draw themselves: OnDraw puts the object into the render queue.
class InterfaceRenderObject : public InterfaceObject {
 public:
  using InterfaceObject::InterfaceObject;

  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnHidden() override {}

  virtual ERenderType GetRenderType() = 0;
  // Appends {this, depth, GetRenderType()} to the render queue.
  virtual void PushToRenderQueue();
  virtual void Render(Graphics::DeviceContext_t* context) = 0;
  virtual void PrepareRender(Graphics::DeviceContext_t* context, const std::int64_t& time) {}
};

// Intersection of two {left, top, right, bottom} rectangles; may be empty (right <= left or bottom <= top).
VECTOR4<int, int, int, int> IntersectRect(const VECTOR4<int, int, int, int>& a, const VECTOR4<int, int, int, int>& b);
