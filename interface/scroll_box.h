// Scroll boxes: ScrollBox moves its children together by a scroll offset (through their pixel offsets, so the
// layout pass places them) and clips them to itself; ScrollBoxWithBars wraps one with a vertical bar, a thin track
// with a square draggable thumb, shown only while the content is taller than the box.
//
// Extents are kept in unscrolled window pixels, margins included. The scroll offset runs from the most negative
// value that still fills the box up to 0.
#pragma once

#include "graphics/vector.h"
#include "interface/button.h"
#include "interface/color_rect.h"
#include "interface/object.h"

class ScrollBox : public InterfaceObject {
 public:
  // device and relativeTo are accepted for the callers' sake.
  ScrollBox(Graphics::Device_t* device, const InterfaceParent_t& parent, InterfaceObject* relativeTo,
            const InterfaceSize_t& size, const InterfacePosition_t& position);

  int GetType() override { return static_cast<int>(EInterfaceType::ScrollBox); }
  void OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) override {}
  void OnHidden() override {}
  void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  // 120 per notch: 12 pixels vertically while the content is taller than the box, else 24 pixels sideways.
  void OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta) override;
  void OnChildAdded(SharedPointer<InterfaceObject>& child) override;
  void OnChildRemoved(SharedPointer<InterfaceObject>& child) override;
  void OnChildrenRemoved() override;
  // Re-clamps the scroll after the content or the box changed.
  void OnFrame() override;
  // Keeps the vertical extent exact after every layout pass that processed the box.
  void OnLayoutDone() override;

  // Scrolls by delta, clamped to the scrollable range.
  void ScrollBy(const VECTOR2<int, int>& delta);
  // Scrolls to a fraction of the scrollable range per axis (0 start, 1 end); a fraction that is not a number counts
  // as 0.
  void ScrollTo(const VECTOR2<double, double>& fraction);
  // The box's own pixel rectangle becomes its clip and its children's.
  void UpdateClipRect();

  VECTOR2<int, int> contentMin{0, 0};  // left and top edge of the content
  VECTOR2<int, int> contentMax{0, 0};  // right and bottom edge of the content
  VECTOR2<int, int> scroll{0, 0};
  VECTOR4<int, int, int, int> ownClipRect{0, 0, 0, 0};  // {left, top, right, bottom}
};

class ScrollBoxWithBars : public InterfaceObject {
 public:
  // The four colours, the bool and the three last margins are accepted for the callers' sake: the bar's colours are
  // fixed. trackWidth is the track's width and trackGap the room kept free beside it, both in percent of the inner
  // width; boxMargin is the margin of the inner box.
  ScrollBoxWithBars(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                    const InterfaceSize_t& size, const InterfacePosition_t& position,
                    const VECTOR4<float, float, float, float>& unused1,
                    const VECTOR4<float, float, float, float>& unused2,
                    const VECTOR4<float, float, float, float>& unused3,
                    const VECTOR4<float, float, float, float>& unused4, double trackWidth, double trackGap,
                    bool unused5, const InterfaceMargin_t& boxMargin, const InterfaceMargin_t& unused6,
                    const InterfaceMargin_t& unused7, const InterfaceMargin_t& unused8);
  ScrollBoxWithBars(const ScrollBoxWithBars&) = delete;
  ScrollBoxWithBars& operator=(const ScrollBoxWithBars&) = delete;

  int GetType() override { return static_cast<int>(EInterfaceType::ScrollBoxWithBars); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnMouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                   InterfaceObject* hoverTarget) override;
  void OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta) override;
  void OnChildAdded(SharedPointer<InterfaceObject>& child) override;
  void OnChildRemoved(SharedPointer<InterfaceObject>& child) override;
  void OnChildrenRemoved() override;
  void OnFrame() override;
  void BeforeCollectLeftButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) override;
  void BeforeLeftButtonUp(const VECTOR2<int, int>& pos) override;
  void BeforeCollectRightButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) override;
  void BeforeRightButtonUp(const VECTOR2<int, int>& pos) override;
  void BeforeCollectHoverTargets(const VECTOR2<int, int>& pos, TargetList& targets) override;
  void OnHidden() override;
  // Controls made with this object as their parent (not direct) are made in the inner box.
  InterfaceObject* GetChildContainer() override { return &box; }

  // Puts the thumb where the vertical scroll is.
  void UpdateBar();

  // Declared in this order so that they are destroyed thumb first, box last.
  ScrollBox box;  // holds every child
  InterfaceColorRect track;
  bool barsHidden = true;
  bool childrenChanged = false;
  double trackWidth;
  double trackGap;
  ColorButton bar;  // the thumb

 private:
  // Pixels the thumb can travel in the track (track height − thumb height).
  int ThumbRange() const;
  // Fraction of the horizontal range that the box is scrolled now; 0 without horizontal overflow.
  double HorizontalFraction() const;
  // Places the thumb y pixels below the track's top, with drag bounds that keep it inside the track.
  void PlaceThumb(int y);
  void OnThumbDrop();
  void OnThumbFrame();
  void OnTrackClick();
};
