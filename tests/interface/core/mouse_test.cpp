// The mouse state machine of interface objects, driven through the interface's input entry points.

#include <gtest/gtest.h>

#include "tests/support/interface_objects.h"

namespace interface_test {
namespace {

// The root is click-through, so a press on empty space finds no target and returns false.
class Mouse : public InterfaceTest {
 protected:
  // A window-sized click-through root with a 50 x 50 button at (100, 100), one level above it.
  void SetUp() override {
    InterfaceTest::SetUp();
    root = AddRoot("R");
    root->SetClickThrough(true);
  }

  // The button spans x and y 100..150. The draggable flag and the drag bounds are passed straight
  // to the object.
  SharedPointer<TestObject> Button(bool draggable = false, VECTOR4<int, int, int, int> bounds = {0, 0, 0, 0}) {
    SharedPointer<TestObject> button(
        new TestObject("b", &log, root.Get(), PixelSize(50, 50), At(100, 100), draggable, false, bounds));
    root->AddChild(button);
    return button;
  }

  // The button's events and mouse hooks, without the per-move MouseMove event and the layout hooks.
  Log Events() const {
    // MouseMove is dropped because it is logged on every move, which would crowd out the enter,
    // leave and click entries.
    Log out;
    for (const std::string& entry : Filter(log, "b"))
      if (entry != "b:MouseMove" && entry.find(".OnLayout") == std::string::npos &&
          entry.find(".OnPosition") == std::string::npos)
        out.push_back(entry);
    return out;
  }

  SharedPointer<TestObject> root;
};

// The press returns true because it hit a target. The release 2 px away still clicks, with the
// "b:Click" event logged before the OnClick hook, and MousePosition follows the release point.
TEST_F(Mouse, PressAndReleaseOverAnObjectClicksIt) {
  SharedPointer<TestObject> button = Button();
  Interface::OnMouseMove({110, 110});
  EXPECT_TRUE(Interface::OnLeftButtonDown({110, 110}));
  EXPECT_TRUE(button->IsLeftPressed());
  Interface::OnLeftButtonUp({112, 111});
  EXPECT_EQ(Events(), (Log{"b.OnMouseEnter", "b:MouseEnter", "b:Click", "b.OnClick"}));
  EXPECT_FALSE(button->IsLeftPressed());
  EXPECT_EQ(Interface::MousePosition, (VECTOR2<int, int>{112, 111}));
}

// Moving to (300, 300) during the press sends a leave, so the release there does not click. Coming
// back and releasing again does not click either, because the press has already ended.
TEST_F(Mouse, APressThatLeavesTheObjectNeverClicks) {
  Button();
  Interface::OnLeftButtonDown({110, 110});  // the press moves the pointer there first
  Interface::OnMouseMove({300, 300});
  Interface::OnLeftButtonUp({300, 300});
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonUp({110, 110});
  EXPECT_EQ(Events(), (Log{"b.OnMouseEnter", "b:MouseEnter", "b.OnMouseLeave", "b:MouseLeave", "b.OnMouseEnter",
                           "b:MouseEnter"}));
}

// (600, 400) is outside the button and the root lets it through, so neither button finds a target.
TEST_F(Mouse, NoTargetWhereNothingIsHit) {
  Button();
  EXPECT_FALSE(Interface::OnLeftButtonDown({600, 400}));
  EXPECT_FALSE(Interface::OnRightButtonDown({600, 400}));
}

TEST_F(Mouse, RightClick) {
  SharedPointer<TestObject> button = Button();
  EXPECT_TRUE(Interface::OnRightButtonDown({110, 110}));
  EXPECT_TRUE(button->IsRightPressed());
  Interface::OnRightButtonUp({110, 110});
  EXPECT_EQ(Filter(Events(), "b:RightClick"), Log{"b:RightClick"});
  EXPECT_FALSE(button->IsRightPressed());
}

// A travel of (4, -4) stays below the drag threshold, so the button clicks and nothing captures
// the mouse.
TEST_F(Mouse, FourPixelsOfTravelAreStillAClick) {
  Button(true);
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonDown({110, 110});
  Interface::OnMouseMove({114, 106});
  Interface::OnLeftButtonUp({114, 106});
  EXPECT_EQ(Events(), (Log{"b.OnMouseEnter", "b:MouseEnter", "b:Click", "b.OnClick"}));
  EXPECT_EQ(Interface::CapturedObject, nullptr);
}

// A travel of 5 px in x starts the drag and captures the button, giving offset (5, 0) and, after
// layout, position (105, 100). The move to (400, 300) gives (400 - 110, 300 - 110) = (290, 190);
// every move logs a Drag and the release logs the drop.
TEST_F(Mouse, FivePixelsOfTravelDragAndDropWithCapture) {
  SharedPointer<TestObject> button = Button(true);
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonDown({110, 110});
  Interface::OnMouseMove({115, 110});
  EXPECT_EQ(Interface::CapturedObject, button.Get());
  EXPECT_EQ(button->GetPixelOffset(), (VECTOR2<int, int>{5, 0}));
  Interface::UpdateLayout();
  EXPECT_EQ(button->pixelPosition, (VECTOR2<int, int>{105, 100}));
  // The offset counts from where the drag was armed, however far the pointer goes, released anywhere.
  Interface::OnMouseMove({400, 300});
  EXPECT_EQ(button->GetPixelOffset(), (VECTOR2<int, int>{290, 190}));
  Interface::OnLeftButtonUp({400, 300});
  EXPECT_EQ(Events(), (Log{"b.OnMouseEnter", "b:MouseEnter", "b.OnDragStart", "b:Drag", "b:Drag", "b.OnDrop",
                           "b:Drop"}));
  EXPECT_EQ(Interface::CapturedObject, nullptr);
  EXPECT_FALSE(button->dragging || button->dragArmed);
}

// Bounds {0, 0, 100, 0} clamp the offset: a move far right and down stops at x 100 with y held at
// 0, and a move left of the start stops at x 0.
TEST_F(Mouse, DragBoundsLimitTheOffset) {
  SharedPointer<TestObject> button = Button(true, {0, 0, 100, 0});
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonDown({110, 110});
  Interface::OnMouseMove({112, 110});  // arms the drag while the pointer is still over the button
  Interface::OnMouseMove({410, 160});
  EXPECT_EQ(button->GetPixelOffset(), (VECTOR2<int, int>{100, 0}));
  Interface::OnMouseMove({60, 110});
  EXPECT_EQ(button->GetPixelOffset(), (VECTOR2<int, int>{0, 0}));
  Interface::OnLeftButtonUp({60, 110});
}

// With the drag refused, the OnDragStart hook still runs, but the button at once drops its press,
// arm and hover and logs a leave, and nothing is captured. The pointer at (130, 110) enters the
// button again, yet the release does not click because the press was dropped.
TEST_F(Mouse, ARefusedDragLeavesAndWaitsForTheNextPress) {
  SharedPointer<TestObject> button = Button(true);
  button->allowDrag = false;
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonDown({110, 110});
  Interface::OnMouseMove({120, 110});
  EXPECT_FALSE(button->IsLeftPressed() || button->dragArmed || button->IsHovered());
  Interface::OnMouseMove({130, 110});
  Interface::OnLeftButtonUp({130, 110});
  EXPECT_EQ(Events(), (Log{"b.OnMouseEnter", "b:MouseEnter", "b.OnDragStart", "b.OnMouseLeave", "b:MouseLeave",
                           "b.OnMouseEnter", "b:MouseEnter"}));
  EXPECT_EQ(Interface::CapturedObject, nullptr);
}

// The double click at the point of the first click returns true and logs Click, OnClick,
// DoubleClick, OnDoubleClick in that order.
TEST_F(Mouse, DoubleClickFiresClickThenDoubleClick) {
  Button();
  Click(110, 110);
  EXPECT_TRUE(Interface::OnLeftDoubleClick({110, 110}));
  Interface::OnLeftButtonUp({110, 110});
  EXPECT_EQ(Containing(Events(), "Click"), (Log{"b:Click", "b.OnClick", "b:DoubleClick", "b.OnDoubleClick"}));
}

// With double clicks disabled, the second press logs another "b:Click" event, while the
// OnDoubleClick hook is still logged.
TEST_F(Mouse, DoubleClickDisabledFiresClickTwice) {
  SharedPointer<TestObject> button = Button();
  button->SetDoubleClickEnabled(false);
  Click(110, 110);
  Interface::OnLeftDoubleClick({110, 110});
  Interface::OnLeftButtonUp({110, 110});
  EXPECT_EQ(Containing(Events(), "Click"), (Log{"b:Click", "b.OnClick", "b:Click", "b.OnDoubleClick"}));
}

// a covers x 0..50 and b covers x 40..90. At 45 both are hit and a stays the target; at 60 only b
// is hit, so a leaves and b enters; at (700, 400) nothing is hit and b leaves. Each move's
// MouseMove goes to that move's target before its enter.
TEST_F(Mouse, EnterAndLeaveFollowTheSingleHoverTarget) {
  SharedPointer<TestObject> a = AddChild(root.Get(), "a", &log, PixelSize(50, 50), At(0, 0));
  SharedPointer<TestObject> b = AddChild(root.Get(), "b", &log, PixelSize(50, 50), At(40, 0));
  Interface::OnMouseMove({10, 10});
  Interface::OnMouseMove({45, 10});  // both are hit: equal depth, the first collected (a) is the target
  Interface::OnMouseMove({60, 10});
  Interface::OnMouseMove({700, 400});
  EXPECT_EQ(Containing(log, "Mouse"), (Log{"a:MouseMove", "a.OnMouseEnter", "a:MouseEnter", "a:MouseMove",
                                           "a.OnMouseLeave", "a:MouseLeave", "b:MouseMove", "b.OnMouseEnter",
                                           "b:MouseEnter", "b.OnMouseLeave", "b:MouseLeave"}));
}

// Depth 7 beats depth 3. Depth -1 is 0xFFFFFFFF when compared unsigned, so after the layout it
// still beats depth 9.
TEST_F(Mouse, TheGreatestDepthWinsComparedUnsigned) {
  SharedPointer<TestObject> low = AddChild(root.Get(), "low", &log, PixelSize(50, 50), At(0, 0, 3));
  SharedPointer<TestObject> high = AddChild(root.Get(), "high", &log, PixelSize(50, 50), At(0, 0, 7));
  Click(10, 10);
  EXPECT_EQ(Containing(log, ":Click"), Log{"high:Click"});
  high->SetDepth(-1, 0);  // 0xFFFFFFFF unsigned: still the deepest
  low->SetDepth(9, 0);
  Interface::UpdateLayout();
  Click(10, 10);
  EXPECT_EQ(Containing(log, ":Click"), (Log{"high:Click", "high:Click"}));
}

// Inside the hidden panel the press finds no target. The wheel still reaches the child, which
// takes the wheel, with its delta of 120, and Update still walks all three objects.
TEST_F(Mouse, HiddenSubtreesAreNeitherHitNorMovedButStillUpdateAndTakeTheWheel) {
  SharedPointer<TestObject> panel = AddChild(root.Get(), "p", &log, PixelSize(200, 200), At(0, 0));
  SharedPointer<TestObject> child(
      new TestObject("c", &log, panel.Get(), PixelSize(50, 50), At(10, 10), false, /*wheelReceiver=*/true));
  panel->AddChild(child);
  panel->Hide();
  log.clear();
  EXPECT_FALSE(Interface::OnLeftButtonDown({20, 20}));
  Interface::OnLeftButtonUp({20, 20});
  Interface::OnMouseWheel({20, 20}, 120);
  root->Update();
  EXPECT_EQ(log, (Log{"c.OnMouseWheel 120", "R:Frame", "p:Frame", "c:Frame"}));
}

// The press finds no target and Update reaches only the root. The child keeps its hover while the
// panel is disabled, and the pending leave is delivered by the first move after the panel is
// enabled again.
TEST_F(Mouse, DisabledSubtreesAreNotHitNorUpdated) {
  SharedPointer<TestObject> panel = AddChild(root.Get(), "p", &log, PixelSize(200, 200), At(0, 0));
  SharedPointer<TestObject> child = AddChild(panel.Get(), "c", &log, PixelSize(50, 50), At(10, 10));
  Interface::OnMouseMove({20, 20});
  panel->Disable();  // the panel was not the hover target: nothing to reset on it
  log.clear();
  EXPECT_FALSE(Interface::OnLeftButtonDown({20, 20}));
  Interface::OnLeftButtonUp({20, 20});
  root->Update();
  EXPECT_EQ(log, Log{"R:Frame"});
  EXPECT_TRUE(child->IsHovered());  // the disabled subtree is not walked, so its state stays until enabled
  panel->Enable();
  Interface::OnMouseMove({300, 300});
  EXPECT_EQ(Containing(log, "c:MouseLeave"), Log{"c:MouseLeave"});
}

// Disabling an object that is hovered and pressed clears both states and sends one MouseLeave.
TEST_F(Mouse, DisablingTheHoveredObjectEndsItsHover) {
  SharedPointer<TestObject> button = Button();
  Interface::OnMouseMove({110, 110});
  Interface::OnLeftButtonDown({110, 110});
  button->Disable();
  EXPECT_FALSE(button->IsHovered() || button->IsLeftPressed());
  EXPECT_EQ(Filter(Events(), "b:MouseLeave"), Log{"b:MouseLeave"});
}

// S is a second root at (600, 300), 50 x 50. Leaving the window ends its hover with a leave and
// sets LastMousePosition to NoPosition, and a move to NoPosition hovers nothing again.
TEST_F(Mouse, LeavingTheWindowResetsTheRootsAndForgetsThePosition) {
  SharedPointer<TestObject> other = AddRoot("S", PixelSize(50, 50), At(600, 300, 0));
  Interface::OnMouseMove({610, 310});
  EXPECT_TRUE(other->IsHovered());
  Interface::OnMouseLeftWindow();
  EXPECT_FALSE(other->IsHovered());
  EXPECT_EQ(Filter(log, "S:MouseLeave"), Log{"S:MouseLeave"});
  EXPECT_EQ(Interface::LastMousePosition, NoPosition);
  Interface::OnMouseMove(NoPosition);  // no position to hover again at
  EXPECT_FALSE(other->IsHovered());
}

}  // namespace
}  // namespace interface_test
