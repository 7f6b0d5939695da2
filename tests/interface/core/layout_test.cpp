// The per-frame layout pass: what it re-lays out, in which order, and that it ends.

#include <gtest/gtest.h>

#include "tests/support/interface_objects.h"

namespace interface_test {
namespace {

class Layout : public InterfaceTest {
 protected:
  // root (1000 x 500 at the window's corner) > a (half of root, centred) > g (all of a).
  void SetUp() override {
    InterfaceTest::SetUp();
    root = AddRoot("R");
    a = AddChild(root.Get(), "A", &log, InterfaceSize_t(50, 50, PercentParentWidth, PercentParentHeight),
                 InterfacePosition_t());
    g = AddChild(a.Get(), "G", &log, InterfaceSize_t(), At(0, 0));
  }

  static Log LayoutHooks(const Log& log) {
    Log out;
    for (const std::string& entry : log)
      if (entry.find(".OnSize") != std::string::npos || entry.find(".OnPosition") != std::string::npos ||
          entry.find(".OnLayout") != std::string::npos)
        out.push_back(entry);
    return out;
  }

  SharedPointer<TestObject> root, a, g;
};

TEST_F(Layout, ConstructorsLayOutAndACleanTreeDoesNothing) {
  EXPECT_EQ(a->pixelSize, (VECTOR2<int, int>{500, 250}));
  EXPECT_EQ(a->pixelPosition, (VECTOR2<int, int>{250, 125}));
  EXPECT_EQ(g->pixelPosition, a->pixelPosition);
  EXPECT_EQ(a->depth, 1);
  EXPECT_EQ(g->depth, 2);
  Interface::UpdateLayout();
  Interface::UpdateLayout();
  EXPECT_EQ(LayoutHooks(log), Log{});
  for (InterfaceObject* o : {root.Get(), a.Get(), g.Get()}) {
    EXPECT_FALSE(o->IsInDirtySizeSet());
    EXPECT_FALSE(o->IsInDirtyPositionSet());
  }
}

TEST_F(Layout, ParentBeforeChildrenAndParentFinishesAfterThem) {
  root->SetSize(PixelSize(800, 400));
  Interface::UpdateLayout();
  EXPECT_EQ(LayoutHooks(log), (Log{"R.OnSizeChanged", "A.OnSizeChanged", "G.OnSizeChanged", "A.OnPositionChanged",
                                   "G.OnPositionChanged", "R.OnLayoutApplied", "A.OnLayoutApplied",
                                   "G.OnLayoutApplied", "G.OnLayoutDone", "A.OnLayoutDone", "R.OnLayoutDone"}));
  EXPECT_EQ(a->pixelSize, (VECTOR2<int, int>{400, 200}));
  EXPECT_EQ(a->pixelPosition, (VECTOR2<int, int>{200, 100}));
  EXPECT_EQ(g->pixelSize, (VECTOR2<int, int>{400, 200}));
  EXPECT_EQ(g->pixelPosition, (VECTOR2<int, int>{200, 100}));
  EXPECT_FALSE(root->layoutDirty || a->layoutDirty || g->layoutDirty);

  log.clear();
  Interface::UpdateLayout();
  EXPECT_EQ(LayoutHooks(log), Log{});
}

TEST_F(Layout, AMovedParentMovesItsSubtreeWithoutResizingIt) {
  a->SetPixelOffset({30, -20});
  Interface::UpdateLayout();
  EXPECT_EQ(a->pixelPosition, (VECTOR2<int, int>{280, 105}));
  EXPECT_EQ(g->pixelPosition, (VECTOR2<int, int>{280, 105}));
  EXPECT_EQ(g->pixelSize, (VECTOR2<int, int>{500, 250}));
  EXPECT_EQ(Containing(log, "OnSizeChanged"), Log{});
  EXPECT_EQ(Containing(log, "OnPositionChanged"), (Log{"A.OnPositionChanged", "G.OnPositionChanged"}));
  // The parent of a re-laid-out object hears of it too, after it.
  EXPECT_EQ(Containing(log, "OnLayoutDone"), (Log{"G.OnLayoutDone", "A.OnLayoutDone", "R.OnLayoutDone"}));
}

TEST_F(Layout, ObjectsPlacedAgainstAnAnchorFollowIt) {
  SharedPointer<TestObject> below(new TestObject(
      "B", &log, root.Get(), PixelSize(10, 10),
      InterfacePosition_t(0.0, 3.0, 1, Pixels, Pixels, 1, Center, Start, Below, {0, 0}, InterfaceMargin_t()),
      false, false, {0, 0, 0, 0}, a.Get()));
  root->AddChild(below);
  EXPECT_EQ(below->pixelPosition, (VECTOR2<int, int>{250 + 245, 125 + 250 + 3}));
  a->SetPixelOffset({0, -100});
  Interface::UpdateLayout();
  EXPECT_EQ(below->pixelPosition, (VECTOR2<int, int>{250 + 245, 25 + 250 + 3}));
}

TEST_F(Layout, DepthFollowsTheParentWhenRelative) {
  a->SetDepth(5, 1);
  Interface::UpdateLayout();
  EXPECT_EQ(a->depth, 5);
  EXPECT_EQ(g->depth, 6);
  g->SetDepth(3, 0);
  Interface::UpdateLayout();
  EXPECT_EQ(g->depth, 3);
}

// Two objects placed against each other have no layout order; the pass lays them out once and ends instead of
// sweeping for ever, and classifying them does not recurse for ever either.
TEST_F(Layout, AnAnchorCycleIsLaidOutOnceAndThePassEnds) {
  SharedPointer<TestObject> x = AddChild(root.Get(), "X", &log, PixelSize(10, 10), At(0, 0));
  SharedPointer<TestObject> y = AddChild(root.Get(), "Y", &log, PixelSize(10, 10), At(0, 0));
  x->SetPosition(InterfacePosition_t(0.0, 0.0, 1, Pixels, Pixels, 1, Start, Start, RightOf, {0, 0}, {}));
  y->SetPosition(InterfacePosition_t(0.0, 0.0, 1, Pixels, Pixels, 1, Start, Start, Below, {0, 0}, {}));
  x->SetRelativeTo(y.Get());
  y->SetRelativeTo(x.Get());
  Interface::UpdateLayout();
  EXPECT_EQ(Containing(log, "X.OnLayoutApplied").size(), 1u);
  EXPECT_EQ(Containing(log, "Y.OnLayoutApplied").size(), 1u);
  EXPECT_FALSE(x->layoutDirty || y->layoutDirty);
  log.clear();
  Interface::UpdateLayout();  // clean now: the classification meets the cycle and must end as well
  EXPECT_EQ(LayoutHooks(log), Log{});
  EXPECT_FALSE(x->NeedsLayout(true, true));
}

// A hook that marks its object again after every sweep would hold the frame thread for ever; the pass stops after a
// bounded number of sweeps and takes the object up again next frame.
TEST_F(Layout, HooksThatKeepMarkingObjectsDoNotHoldThePass) {
  int width = 10;
  g->onLayoutDone = [&] {
    g->SetSize(PixelSize(++width, 10));
    g->UpdateLayout(false);
  };
  g->SetSize(PixelSize(width, 10));
  Interface::UpdateLayout();
  const std::size_t firstFrame = Containing(log, "G.OnLayoutDone").size();
  EXPECT_GT(firstFrame, 1u);
  EXPECT_LT(firstFrame, 100u);
  EXPECT_EQ(g->pixelSize.x, width - 1);  // the last request waits for the next frame
  Interface::UpdateLayout();
  EXPECT_EQ(Containing(log, "G.OnLayoutDone").size(), 2 * firstFrame);
}

TEST_F(Layout, ClassificationOnlyTouchesWhatChanged) {
  SharedPointer<TestObject> other = AddChild(root.Get(), "O", &log, PixelSize(10, 10), At(0, 0));
  g->SetPixelOffset({1, 1});
  Interface::UpdateLayout();
  EXPECT_EQ(Containing(log, "O."), Log{});
  EXPECT_EQ(Containing(log, "Changed"), Log{"G.OnPositionChanged"});
  EXPECT_EQ(Containing(log, "A.OnLayoutDone").size(), 1u);
}

}  // namespace
}  // namespace interface_test
