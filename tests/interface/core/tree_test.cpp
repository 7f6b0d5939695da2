// The object tree: children, clipping, visibility and the enable counter.

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/interface_objects.h"

namespace interface_test {
namespace {

using Children = std::vector<InterfaceObject*>;

// Raw pointers of the current children in their stored order, so that lists can be compared with
// EXPECT_EQ.
Children ChildrenOf(InterfaceObject* object) {
  Children out;
  for (const auto& child : *object->GetChildren()) out.push_back(child.Get());
  return out;
}

// Each test starts with parent P, 200 x 200, holding C1, C2 and C3 in that order, all logging to
// log.
class Tree : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    parent = Make("P", &log, nullptr, PixelSize(200, 200), At(0, 0));
    for (const char* name : {"C1", "C2", "C3"}) kids.push_back(AddChild(parent.Get(), name, &log, PixelSize(10, 10), At(0, 0)));
  }

  SharedPointer<TestObject> parent;
  std::vector<SharedPointer<TestObject>> kids;
};

TEST_F(Tree, RemovingAChildHidesItAndTakesItOutOfTheTree) {
  SharedPointer<TestObject> grandchild = AddChild(kids[1].Get(), "G", &log, PixelSize(5, 5), At(0, 0));
  parent->RemoveChild(kids[1]);
  EXPECT_EQ(ChildrenOf(parent.Get()), (Children{kids[0].Get(), kids[2].Get()}));
  // Hiding runs children first: the grandchild hears OnHidden before the removed child does.
  EXPECT_EQ(log, (Log{"G.OnHidden", "C2.OnHidden"}));
  // The removed child no longer points at its former parent; its own subtree is untouched.
  EXPECT_EQ(kids[1]->GetParent(), nullptr);
  EXPECT_EQ(grandchild->GetParent(), kids[1].Get());
  EXPECT_EQ(kids[0]->GetParent(), parent.Get());
  // Though it heard OnHidden, the removed child is not left flagged as hidden.
  EXPECT_FALSE(kids[1]->IsHidden());

  // Removing an object that is no longer a child, or an empty pointer, leaves the children as they
  // are.
  parent->RemoveChild(kids[1]);  // no longer a child: the children stay as they are
  parent->RemoveChild(SharedPointer<InterfaceObject>());
  EXPECT_EQ(ChildrenOf(parent.Get()), (Children{kids[0].Get(), kids[2].Get()}));
}

TEST_F(Tree, RemovingAllChildrenHidesAndReleasesEveryOne) {
  parent->RemoveAllChildren();
  EXPECT_EQ(ChildrenOf(parent.Get()), Children{});
  EXPECT_EQ(log, (Log{"C1.OnHidden", "C2.OnHidden", "C3.OnHidden"}));
  for (const auto& kid : kids) EXPECT_EQ(kid->GetParent(), nullptr);
}

TEST_F(Tree, AChildThatOutlivesItsParentForgetsIt) {
  bool destroyed = false;
  parent->destroyed = &destroyed;
  // Dropping the last reference destroys the parent; the kids, kept alive by the fixture, lose
  // their parent pointer.
  parent.Reset();
  EXPECT_TRUE(destroyed);
  for (const auto& kid : kids) EXPECT_EQ(kid->GetParent(), nullptr);
}

class Taker : public TestObject {
 public:
  using TestObject::TestObject;
  // Moving the pointer out leaves the argument empty, so AddChild stores nothing.
  void OnChildAdded(SharedPointer<InterfaceObject>& child) override { taken.push_back(std::move(child)); }
  std::vector<SharedPointer<InterfaceObject>> taken;
};

TEST_F(Tree, AddChildIgnoresEmptyPointersAndChildrenTakenByTheHook) {
  parent->AddChild(SharedPointer<InterfaceObject>());
  EXPECT_EQ(ChildrenOf(parent.Get()).size(), 3u);
  // Lives on the stack; only its child is held by a shared pointer.
  Taker taker("T", &log, nullptr, PixelSize(10, 10), At(0, 0));
  SharedPointer<TestObject> child = Make("K", &log, &taker, PixelSize(1, 1), At(0, 0));
  taker.AddChild(child);
  EXPECT_EQ(ChildrenOf(&taker), Children{});
  ASSERT_EQ(taker.taken.size(), 1u);
  EXPECT_EQ(taker.taken[0].Get(), child.Get());
}

TEST_F(Tree, ClipRectanglesIntersectDownTheTree) {
  // The unclipped rectangle is the 1000 x 500 window, given as its right and bottom edges.
  const VECTOR4<int, int, int, int> full{0, 0, 1000, 500};
  EXPECT_EQ(kids[0]->clipRect, full);
  SharedPointer<TestObject> box = Make("B", &log, nullptr, PixelSize(10, 10), At(0, 0));
  box->SetClipRect({10, 20, 100, 200}, false);
  // A new child and its own children take the parent's clip (intersected with their base clip).
  SharedPointer<TestObject> child = Make("C", &log, box.Get(), PixelSize(10, 10), At(0, 0));
  SharedPointer<TestObject> grandchild = AddChild(child.Get(), "G", &log, PixelSize(5, 5), At(0, 0));
  box->AddChild(child);
  EXPECT_EQ(child->clipRect, (VECTOR4<int, int, int, int>{10, 20, 100, 200}));
  EXPECT_EQ(child->baseClipRect, full);
  EXPECT_EQ(grandchild->clipRect, (VECTOR4<int, int, int, int>{10, 20, 100, 200}));
  // A base clip set on the child bounds what a later intersection gives.
  child->SetClipRect({0, 0, 50, 50}, false);
  EXPECT_EQ(grandchild->baseClipRect, (VECTOR4<int, int, int, int>{0, 0, 50, 50}));
  child->SetClipRect({30, 30, 500, 500}, true);
  // Set with intersecting, {30, 30, 500, 500} is cut down to the base {0, 0, 50, 50}.
  EXPECT_EQ(child->clipRect, (VECTOR4<int, int, int, int>{30, 30, 50, 50}));
  // GetClipRect gives position and size instead of edges: 50 - 30 = 20 on each axis.
  EXPECT_EQ(child->GetClipRect(), (VECTOR4<int, int, int, int>{30, 30, 20, 20}));
  // Disjoint rectangles give an empty clip.
  child->SetClipRect({60, 60, 70, 70}, true);
  // With no overlap with the base, the right edge ends up at or before the left edge.
  EXPECT_LE(child->clipRect.z, child->clipRect.x);
}

TEST_F(Tree, VisibilityAndTheEnableCounter) {
  // Returns the new visibility; the children hear OnHidden before the parent does.
  EXPECT_FALSE(parent->ToggleVisible());
  EXPECT_TRUE(parent->IsHidden());
  EXPECT_EQ(log, (Log{"C1.OnHidden", "C2.OnHidden", "C3.OnHidden", "P.OnHidden"}));
  EXPECT_TRUE(parent->ToggleVisible());
  EXPECT_FALSE(parent->IsHidden());

  // Disables are counted: two of them need two Enables before the object is enabled again.
  parent->Disable();
  parent->Disable();
  parent->Enable();
  EXPECT_FALSE(parent->IsEnabled());
  parent->Enable();
  EXPECT_TRUE(parent->IsEnabled());
}

}  // namespace
}  // namespace interface_test
