/*
 * Keeps a set of child controls scrolled together inside a clipped rectangle and, in the wrapper,
 * drives that scroll from a vertical thumb. ScrollBox tracks the content's extent in contentMin
 * and contentMax and updates it as children arrive, leave or are laid out. It turns each requested
 * change into a clamped delta, which it adds both to scroll and to the pixel offsets of the
 * children not placed against a sibling. ScrollBoxWithBars routes children and input into its
 * inner box and, each frame, shows or hides track and thumb by whether the content overflows
 * vertically. Thumb drops, thumb drags and track clicks become fractions for ScrollTo, while wheel
 * events move the box first and then the thumb through UpdateBar.
 */
#include "interface/scroll_box.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "interface/interface.h"

namespace {

// Truncation toward zero into int; a value that is not a number is 0 and values beyond int's range saturate.
int ToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Clamps a 64-bit sum back into int's range, so scroll and offset sums computed in 64 bits cannot
// wrap when stored.
int Saturate(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// part / range kept within 0 to 1, in double precision. A range of 0 or less (nothing overflows, or the thumb
// fills its track) has no fraction: 0, as is a quotient that is not a number.
double Fraction(double part, double range) {
  if (!(range > 0.0)) return 0.0;
  const double f = part / range;
  if (!(f > 0.0)) return 0.0;
  return std::min(f, 1.0);
}

// The change of one axis's scroll for a requested delta: at least low (the content's far edge stays at or beyond
// the box's far edge), and the scroll never becomes positive.
std::int64_t ClampScrollDelta(std::int64_t delta, std::int64_t low, std::int64_t scroll) {
  // With contentMin.y 100, contentMax.y 600, a 200-pixel box and scroll −250, low is −50. A delta
  // of −120 becomes −50 and leaves scroll at −300, the least it may be. A delta of +400 is cut to
  // 250, which brings scroll to 0.
  std::int64_t d = std::max(delta, low);
  // The cap applies only to positive steps. When scroll lies below the least value the extent now
  // allows, low is positive, and even a zero delta becomes a step back toward that value, capped
  // so scroll stops at 0.
  if (d > 0) d = std::min(d, -scroll);
  return d;
}

const VECTOR4<float, float, float, float> White{1.0f, 1.0f, 1.0f, 1.0f};

// Maps an alpha of 0 to 255 onto 0 to 1: 30 gives about 0.12.
VECTOR4<float, float, float, float> WhiteAlpha(int alpha) {
  return {1.0f, 1.0f, 1.0f, static_cast<float>(alpha) / 255.0f};
}

// The thumb's place: y pixels below the track's top-left corner, one level above the track.
InterfacePosition_t ThumbPosition(int y) {
  return InterfacePosition_t(0.0, static_cast<double>(y), 1, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0},
                             InterfaceMargin_t());
}

}  // namespace

// ---- ScrollBox ---------------------------------------------------------------------------------------------------

ScrollBox::ScrollBox(Graphics::Device_t*, const InterfaceParent_t& parent, InterfaceObject*,
                     const InterfaceSize_t& size, const InterfacePosition_t& position)
    : InterfaceObject(parent, nullptr, size, position, false, true, {0, 0, 0, 0}) {
  // The extent starts empty at the box's top-left corner. ownClipRect is the box's own {left, top,
  // right, bottom}.
  contentMin = contentMax = pixelPosition;
  ownClipRect = {pixelPosition.x, pixelPosition.y, pixelPosition.x + pixelSize.x, pixelPosition.y + pixelSize.y};
  clipsChildHits = true;
  clickThrough = true;
}

void ScrollBox::UpdateClipRect() {
  ownClipRect = {pixelPosition.x, pixelPosition.y, pixelPosition.x + pixelSize.x, pixelPosition.y + pixelSize.y};
  SetClipRect(ownClipRect, true);
}

// Position and size changes both rebuild the clip, so it follows the box's current rectangle.
void ScrollBox::OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) { UpdateClipRect(); }
void ScrollBox::OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) { UpdateClipRect(); }

void ScrollBox::ScrollBy(const VECTOR2<int, int>& delta) {
  // The least scroll, contentMin + box size − contentMax, minus the current scroll: the most
  // negative change still allowed. It is computed in 64 bits so the sum of ints cannot overflow.
  const std::int64_t lowX =
      static_cast<std::int64_t>(contentMin.x) + pixelSize.x - contentMax.x - static_cast<std::int64_t>(scroll.x);
  const std::int64_t lowY =
      static_cast<std::int64_t>(contentMin.y) + pixelSize.y - contentMax.y - static_cast<std::int64_t>(scroll.y);
  const VECTOR2<int, int> d{Saturate(ClampScrollDelta(delta.x, lowX, scroll.x)),
                            Saturate(ClampScrollDelta(delta.y, lowY, scroll.y))};
  // With nothing to move, every child's offset is left untouched, which keeps the per-frame call
  // from OnFrame cheap.
  if (d.x == 0 && d.y == 0) return;
  scroll.x = Saturate(static_cast<std::int64_t>(scroll.x) + d.x);
  scroll.y = Saturate(static_cast<std::int64_t>(scroll.y) + d.y);
  // A child placed against a sibling follows that sibling through the layout.
  const auto isChild = [this](const InterfaceObject* object) {
    return object && std::any_of(children.begin(), children.end(),
                                 [object](const SharedPointer<InterfaceObject>& c) { return c.Get() == object; });
  };
  // A scroll of −12 moves each remaining child's offset up 12 pixels, and the layout pass then
  // places it; shifting sibling-anchored children as well would apply the step twice.
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> child = children[i];
    if (!child || isChild(child->GetRelativeTo())) continue;
    const VECTOR2<int, int> offset = child->GetPixelOffset();
    child->SetPixelOffset({offset.x + d.x, offset.y + d.y});
  }
}

void ScrollBox::ScrollTo(const VECTOR2<double, double>& fraction) {
  // A fraction that is not a number becomes 0, the start. Fractions outside 0 to 1 are not cut
  // here but by ScrollBy's clamp.
  const double fx = std::isnan(fraction.x) ? 0.0 : fraction.x;
  const double fy = std::isnan(fraction.y) ? 0.0 : fraction.y;
  // range is the least scroll, negative when the content overflows: content from 100 to 600 in a
  // 200-pixel box gives −300. A fraction of 0.5 then targets −150, and with scroll at −50 the
  // delta passed on is −100.
  const std::int64_t rangeX = static_cast<std::int64_t>(contentMin.x) + pixelSize.x - contentMax.x;
  const std::int64_t rangeY = static_cast<std::int64_t>(contentMin.y) + pixelSize.y - contentMax.y;
  ScrollBy({Saturate(static_cast<std::int64_t>(ToInt(static_cast<double>(rangeX) * fx)) - scroll.x),
            Saturate(static_cast<std::int64_t>(ToInt(static_cast<double>(rangeY) * fy)) - scroll.y)});
}

void ScrollBox::OnMouseWheel(const VECTOR2<int, int>&, const int& delta) {
  // The content is taller than the box when bottom − box height − top is above 0. With no
  // children, the wheel always scrolls sideways.
  const bool tallerThanBox =
      !children.empty() && static_cast<std::int64_t>(contentMax.y) - pixelSize.y - contentMin.y > 0;
  if (tallerThanBox) {
    // Division truncates toward zero, so deltas under 10 (under 5 sideways) do not scroll. A
    // positive delta raises scroll toward 0, bringing the start of the content back into view.
    ScrollBy({0, static_cast<int>(static_cast<float>(delta) / 10.0f)});
  } else {
    ScrollBy({static_cast<int>(static_cast<float>(delta) / 5.0f), 0});
  }
}

// A zero delta still becomes a step when scroll lies below what the current extent allows, as
// after a removal, so scroll is re-clamped once per frame.
void ScrollBox::OnFrame() { ScrollBy({0, 0}); }

void ScrollBox::OnChildAdded(SharedPointer<InterfaceObject>& child) {
  // Clip the newcomer, its subtree, the box and the children already there to the box.
  child->clipRect = IntersectRect(child->baseClipRect, ownClipRect);
  child->OnClipRectChanged(ownClipRect, true);
  const VECTOR4<int, int, int, int> own = ownClipRect;
  for (std::size_t i = 0; i < child->children.size(); ++i) {
    SharedPointer<InterfaceObject> grandchild = child->children[i];
    if (grandchild) grandchild->SetClipRect(own, true);
  }
  clipRect = IntersectRect(baseClipRect, own);
  OnClipRectChanged(own, true);
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> existing = children[i];
    if (existing) existing->SetClipRect(own, true);
  }

  // Scroll compensation (vertical only): the newcomer lines up with the scrolled children, unless it follows an
  // existing child; children placed against the newcomer follow it instead of the scroll.
  bool placedAgainstExisting = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> existing = children[i];
    if (!existing) continue;
    // The newcomer receives +scroll.y below, and ScrollBy does not move a child anchored to it, so
    // scroll.y is taken out of this child's offset to keep it from being shifted twice.
    if (existing->GetRelativeTo() == child.Get()) {
      const VECTOR2<int, int> offset = existing->GetPixelOffset();
      existing->SetPixelOffset({offset.x, offset.y - scroll.y});
    }
    if (child->GetRelativeTo() == existing.Get()) placedAgainstExisting = true;
  }
  if (!placedAgainstExisting) {
    const VECTOR2<int, int> offset = child->GetPixelOffset();
    // With scroll.y −120 and an offset y of 40, the newcomer gets −80 and lines up with the
    // already scrolled children.
    child->SetPixelOffset({offset.x, offset.y + scroll.y});
  }

  // Extent, from the newcomer's unscrolled rectangle with its margins.
  const VECTOR2<int, int> p = child->GetPixelPosition();
  const VECTOR2<int, int> s = child->GetPixelSize();
  const VECTOR4<int, int, int, int> m = child->GetMarginPixels();  // {top, left, bottom, right}
  // A child at y 50 with a top margin of 8 starts the content at 42.
  const int top = p.y - m.x;
  if (top < contentMin.y) {
    // scroll falls as far as contentMin does, so its distance above the least value (contentMin +
    // size − contentMax) is unchanged. For example, contentMin 100 and top 80 lower scroll by 20.
    scroll.y -= contentMin.y - top;
    contentMin.y = top;
  }
  // Far edges only grow here; they shrink only on removal or in OnLayoutDone.
  contentMax.y = std::max(contentMax.y, p.y + s.y + m.z);
  const int left = p.x - m.y;
  if (left < contentMin.x) {
    scroll.x -= contentMin.x - left;
    contentMin.x = left;
  }
  contentMax.x = std::max(contentMax.x, p.x + s.x + m.w);
}

void ScrollBox::OnChildRemoved(SharedPointer<InterfaceObject>& child) {
  const VECTOR2<int, int> p = child->GetPixelPosition();
  const VECTOR2<int, int> s = child->GetPixelSize();
  const VECTOR4<int, int, int, int> m = child->GetMarginPixels();
  // Returns only when the child touches neither vertical edge, so the extent is unchanged.
  if (p.y - m.x != contentMin.y && p.y + s.y + m.z != contentMax.y) return;
  // The removed child was at an edge: the vertical extent is recomputed from the others.
  contentMin = contentMax = pixelPosition;
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> other = children[i];
    if (!other || other.Get() == child.Get()) continue;
    const VECTOR2<int, int> op = other->GetPixelPosition();
    const VECTOR2<int, int> os = other->GetPixelSize();
    const VECTOR4<int, int, int, int> om = other->GetMarginPixels();
    contentMin.y = std::min(contentMin.y, op.y - om.x);
    contentMax.y = std::max(contentMax.y, op.y + os.y + om.z);
  }
}

void ScrollBox::OnChildrenRemoved() {
  UpdateClipRect();
  // All children are gone, so the extent collapses to the box's corner and scroll returns to 0.
  scroll = {0, 0};
  contentMin = contentMax = pixelPosition;
}

void ScrollBox::OnLayoutDone() {
  if (children.empty()) return;
  bool any = false;
  int top = 0, bottom = 0;
  // Positions here are laid out and scrolled. Only the vertical extent is rebuilt, and unlike the
  // other paths it does not include the box's corner.
  for (std::size_t i = 0; i < children.size(); ++i) {
    SharedPointer<InterfaceObject> child = children[i];
    if (!child) continue;
    const VECTOR2<int, int> p = child->GetPixelPosition();
    const VECTOR2<int, int> s = child->GetPixelSize();
    const VECTOR4<int, int, int, int> m = child->GetMarginPixels();
    const int childTop = p.y - m.x, childBottom = p.y + s.y + m.z;
    top = any ? std::min(top, childTop) : childTop;
    bottom = any ? std::max(bottom, childBottom) : childBottom;
    any = true;
  }
  if (!any) return;
  // Subtracting scroll.y turns on-screen edges into unscrolled ones: a child top at 50 with scroll
  // −120 becomes 170.
  const int newMin = top - scroll.y, newMax = bottom - scroll.y;
  if (contentMin.y != newMin) contentMin.y = newMin;
  if (contentMax.y != newMax) contentMax.y = newMax;
}

// ---- ScrollBoxWithBars -------------------------------------------------------------------------------------------

ScrollBoxWithBars::ScrollBoxWithBars(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject*,
                                     const InterfaceSize_t& size, const InterfacePosition_t& position,
                                     const VECTOR4<float, float, float, float>&,
                                     const VECTOR4<float, float, float, float>&,
                                     const VECTOR4<float, float, float, float>&,
                                     const VECTOR4<float, float, float, float>&, double trackWidth_,
                                     double trackGap_, bool, const InterfaceMargin_t& boxMargin,
                                     const InterfaceMargin_t&, const InterfaceMargin_t&, const InterfaceMargin_t&)
    : InterfaceObject(InterfaceParent_t(parent, false), nullptr, size, position, false, true, {0, 0, 0, 0}),
      box(device, InterfaceParent_t(this, true), nullptr,
          InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
          InterfacePosition_t(0.0, 0.0, 1, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0}, boxMargin)),
      track(device, InterfaceParent_t(this, true), nullptr,
            InterfaceSize_t(trackWidth_, 100.0, PercentParentWidth, PercentParentHeight),
            InterfacePosition_t(0.0, 0.0, 1, Pixels, Pixels, 1, End, Start, InsideParent, {0, 0}, InterfaceMargin_t()),
            WhiteAlpha(30)),
      trackWidth(trackWidth_),
      trackGap(trackGap_),
      bar(device, &track, nullptr, InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentWidth),
          ThumbPosition(0), White, White, White, WhiteAlpha(30), WhiteAlpha(90), WhiteAlpha(60), false, false,
          SharedPointer<Button*>(), White, WhiteAlpha(255), true,
          {0, 0, 0, box.GetPixelSize().y - track.GetPixelSize().x}) {
  // A thumb as tall as its track has nowhere to go (and all-zero bounds would leave its drag unlimited).
  bar.draggable = bar.dragBounds.w > 0;
  // The lambdas keep this, which is why copying is deleted. Dropping or dragging the thumb drives
  // the scroll, and a click on the track jumps it.
  bar.SetOnDrop([this](InterfaceObject*, SharedPointer<CustomArg_t>, void*) { OnThumbDrop(); }, {}, nullptr);
  bar.SetOnFrame([this](InterfaceObject*, SharedPointer<CustomArg_t>, void*) { OnThumbFrame(); }, {}, nullptr);
  track.SetOnClick([this](InterfaceObject*, SharedPointer<CustomArg_t>, void*) { OnTrackClick(); }, {}, nullptr);
  clipsChildHits = true;
  clickThrough = true;
  // Both start hidden, matching barsHidden; OnFrame shows them once the content overflows.
  track.Hide();
  bar.Hide();
}

// The thumb is as tall as the track is wide. A track of 300 with a 12-pixel thumb leaves 288. The
// result is negative when the thumb is taller than the track, and callers clamp it with max(…, 0).
int ScrollBoxWithBars::ThumbRange() const { return track.GetPixelSize().y - bar.GetPixelSize().y; }

double ScrollBoxWithBars::HorizontalFraction() const {
  // Lets the vertical thumb actions keep the current horizontal position when they call ScrollTo.
  // For example, scroll.x −50 with 200 pixels of overflow gives 0.25.
  return Fraction(-static_cast<double>(box.scroll.x),
                  static_cast<double>(box.contentMax.x) - box.contentMin.x - box.GetPixelSize().x);
}

void ScrollBoxWithBars::PlaceThumb(int y) {
  const int range = ThumbRange();
  bar.SetPosition(ThumbPosition(y));
  // Bounds are relative to the current place: with range 288 and y 100, the thumb may rise 100 and
  // sink 188, which keeps it inside the track.
  bar.dragBounds = {0, -y, 0, range - y};
  // Not while a drag runs: its end needs the flag to release the capture.
  if (!bar.dragArmed) bar.draggable = range > 0;
}

void ScrollBoxWithBars::UpdateBar() {
  // Scroll depth over vertical overflow: scroll −150 with 300 pixels overflowing gives 0.5, so
  // with range 288 the thumb goes to 144 (truncated).
  const double f = Fraction(-static_cast<double>(box.scroll.y),
                            static_cast<double>(box.contentMax.y) - box.GetPixelSize().y - box.contentMin.y);
  PlaceThumb(static_cast<int>(f * std::max(ThumbRange(), 0)));
}

void ScrollBoxWithBars::OnThumbDrop() {
  // The thumb's top relative to the track after the drag. Placing it again resets the drag bounds
  // around its new spot, and Fraction keeps a drop past either end at that end.
  const int c = bar.GetPixelPosition().y - track.GetPixelPosition().y;
  PlaceThumb(c);
  box.ScrollTo({HorizontalFraction(), Fraction(c, ThumbRange())});
}

void ScrollBoxWithBars::OnThumbFrame() {
  // Runs every frame but scrolls only while the thumb is held, so the content follows a drag live.
  if (!bar.IsLeftPressed()) return;
  box.ScrollTo({HorizontalFraction(), Fraction(bar.GetPixelPosition().y - track.GetPixelPosition().y, ThumbRange())});
}

void ScrollBoxWithBars::OnTrackClick() {
  const int range = ThumbRange();
  // Centres the thumb on the cursor: track top 100, thumb 12 and cursor 250 give (250 − 100 − 6) /
  // 288 = 0.5, so y is 144. Clicks beyond the thumb's reach clamp to 0 or 1.
  const double m = Fraction(static_cast<double>(Interface::MousePosition.y) - track.GetPixelPosition().y -
                                bar.GetPixelSize().y / 2,
                            range);
  const int y = static_cast<int>(m * std::max(range, 0));
  PlaceThumb(y);
  box.ScrollTo({HorizontalFraction(), Fraction(y, range)});
}

void ScrollBoxWithBars::OnChildAdded(SharedPointer<InterfaceObject>& child) {
  // Children given this object as parent move into box, so the bars never sit among the scrolled
  // content.
  if (child->GetParent() == this) child->SetParent(&box);
  if (child->GetParent() != &box) return;  // a child of some third object stays with this one
  box.AddChild(child);
  // childrenChanged lets OnFrame hide the bars once the content no longer overflows.
  child.Reset();
  childrenChanged = true;
}

void ScrollBoxWithBars::OnChildRemoved(SharedPointer<InterfaceObject>& child) {
  if (child->GetParent() != &box) return;
  box.RemoveChild(child);
  child.Reset();
  childrenChanged = true;
}

void ScrollBoxWithBars::OnChildrenRemoved() {
  box.OnChildrenRemoved();
  std::vector<SharedPointer<InterfaceObject>> removed;
  // Swapping the list out empties box before any child is notified or detached.
  removed.swap(box.children);
  for (const SharedPointer<InterfaceObject>& child : removed) {
    if (!child) continue;
    child->NotifyHidden();
    if (child->GetParent() == &box) child->SetParent(nullptr);
  }
  childrenChanged = true;
}

void ScrollBoxWithBars::OnFrame() {
  const bool overflow = !box.children.empty() &&
                        static_cast<std::int64_t>(box.contentMax.y) - box.GetPixelSize().y - box.contentMin.y > 0;
  if (overflow) {
    // Shows the bars once per transition. The box gives up trackWidth + trackGap percent of the
    // width and is laid out again, so its children reflow.
    if (barsHidden) {
      box.SetSize(InterfaceSize_t(100.0 - trackWidth - trackGap, 100.0, PercentParentWidth, PercentParentHeight));
      track.Show();
      bar.Show();
      box.UpdateLayout(true);
    }
    barsHidden = false;
  } else if (!barsHidden && childrenChanged) {
    box.SetSize(InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight));
    track.Hide();
    bar.Hide();
    box.UpdateLayout(true);
    barsHidden = true;
    childrenChanged = false;
  }
  box.Update();
  track.Update();
  bar.Update();
}

void ScrollBoxWithBars::OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta) {
  // The box scrolls first, so UpdateBar reads the new scroll.
  box.OnMouseWheel(pos, delta);
  track.MouseWheel(pos, delta);
  bar.MouseWheel(pos, delta);
  UpdateBar();
}

void ScrollBoxWithBars::OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  // Content first, then track, then the thumb on top; the input handlers below use the same order.
  box.Draw(context, time);
  track.Draw(context, time);
  bar.Draw(context, time);
}

void ScrollBoxWithBars::OnUpdateLayout() {
  box.UpdateLayout(true);
  track.UpdateLayout(true);
  bar.UpdateLayout(true);
}

void ScrollBoxWithBars::OnHidden() {
  box.NotifyHidden();
  track.NotifyHidden();
  bar.NotifyHidden();
}

void ScrollBoxWithBars::OnMouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                                    InterfaceObject* hoverTarget) {
  box.MouseMove(pos, lastPos, hoverTarget);
  track.MouseMove(pos, lastPos, hoverTarget);
  bar.MouseMove(pos, lastPos, hoverTarget);
}

void ScrollBoxWithBars::BeforeCollectLeftButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  box.CollectLeftButtonTargets(pos, targets);
  track.CollectLeftButtonTargets(pos, targets);
  bar.CollectLeftButtonTargets(pos, targets);
}

void ScrollBoxWithBars::BeforeLeftButtonUp(const VECTOR2<int, int>& pos) {
  box.LeftButtonUp(pos);
  track.LeftButtonUp(pos);
  bar.LeftButtonUp(pos);
}

void ScrollBoxWithBars::BeforeCollectRightButtonTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  box.CollectRightButtonTargets(pos, targets);
  track.CollectRightButtonTargets(pos, targets);
  bar.CollectRightButtonTargets(pos, targets);
}

void ScrollBoxWithBars::BeforeRightButtonUp(const VECTOR2<int, int>& pos) {
  box.RightButtonUp(pos);
  track.RightButtonUp(pos);
  bar.RightButtonUp(pos);
}

void ScrollBoxWithBars::BeforeCollectHoverTargets(const VECTOR2<int, int>& pos, TargetList& targets) {
  box.CollectHoverTargets(pos, targets);
  track.CollectHoverTargets(pos, targets);
  bar.CollectHoverTargets(pos, targets);
}
