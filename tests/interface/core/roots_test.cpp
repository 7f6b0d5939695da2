// The registry of root objects: changes requested during a dispatch, its order, popups that close themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/support/interface_objects.h"

namespace interface_test {
namespace {

bool IsRoot(const InterfaceObject* object) {
  return std::any_of(Interface::RootObjects.begin(), Interface::RootObjects.end(),
                     [&](const RootObjectEntry_t& entry) { return entry.object.Get() == object; });
}

using Roots = InterfaceTest;

TEST_F(Roots, AdditionsAndRemovalsDuringADispatchTakeEffectAfterIt) {
  SharedPointer<TestObject> button = AddRoot("b", PixelSize(50, 50), At(100, 100));
  SharedPointer<TestObject> leaving = AddRoot("l", PixelSize(50, 50), At(100, 100));
  SharedPointer<TestObject> arriving = Make("a", &log, nullptr, PixelSize(50, 50), At(100, 100));
  bool checked = false;
  button->SetOnClick(
      [&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        Interface::AddRootObject(arriving);
        Interface::RemoveRootObject(leaving);
        EXPECT_FALSE(IsRoot(arriving.Get()));
        EXPECT_FALSE(IsRoot(leaving.Get()));  // its entry is emptied at once and skipped by the rest of the walk
        checked = true;
      },
      {}, nullptr);
  Click(110, 110);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(IsRoot(arriving.Get()));
  EXPECT_FALSE(IsRoot(leaving.Get()));
  EXPECT_EQ(Interface::RootObjects.size(), 2u);
  EXPECT_EQ(Interface::RootObjects.back().object.Get(), arriving.Get());
  // Neither took part in the release that changed them.
  EXPECT_EQ(Filter(log, "a"), Log{});
  EXPECT_EQ(Containing(log, "l:"), Log{});
}

TEST_F(Roots, RequestsDuringADispatchApplyInTheOrderMade) {
  SharedPointer<TestObject> button = AddRoot("b", PixelSize(50, 50), At(100, 100));
  SharedPointer<TestObject> addedThenRemoved = Make("x", nullptr, nullptr, PixelSize(1, 1), At(0, 0));
  SharedPointer<TestObject> removedThenAdded = AddRoot("y");
  button->SetOnClick(
      [&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        Interface::AddRootObject(addedThenRemoved);
        Interface::RemoveRootObject(addedThenRemoved);
        Interface::RemoveRootObject(removedThenAdded);
        Interface::AddRootObject(removedThenAdded);
      },
      {}, nullptr);
  Click(110, 110);
  EXPECT_FALSE(IsRoot(addedThenRemoved.Get()));
  EXPECT_TRUE(IsRoot(removedThenAdded.Get()));
  EXPECT_EQ(Interface::RootObjects.size(), 2u);
}

TEST_F(Roots, DirectChangesOutsideADispatchAndRepeatedRequests) {
  SharedPointer<TestObject> a = AddRoot("a");
  Interface::AddRootObject(a);  // a second addition is ignored
  EXPECT_EQ(Interface::RootObjects.size(), 1u);
  SharedPointer<TestObject> notRoot = Make("n", nullptr, nullptr, PixelSize(1, 1), At(0, 0));
  Interface::RemoveRootObject(notRoot);
  Interface::AddRootObject(SharedPointer<InterfaceObject>());
  EXPECT_EQ(Interface::RootObjects.size(), 1u);
  Interface::RemoveRootObject(a);
  EXPECT_TRUE(Interface::RootObjects.empty());
}

// The roots are walked in the order they were added, so ties between roots do not depend on where the objects
// happen to lie in memory: two roots hit at the same depth, the one added first is the target.
TEST_F(Roots, TheFirstRootAddedWinsATie) {
  for (bool firstIsA : {true, false}) {
    SCOPED_TRACE(firstIsA ? "a first" : "b first");
    ResetInterface();
    log.clear();
    SharedPointer<TestObject> a = Make("a", &log, nullptr, PixelSize(50, 50), At(0, 0, 4));
    SharedPointer<TestObject> b = Make("b", &log, nullptr, PixelSize(50, 50), At(0, 0, 4));
    Interface::AddRootObject(firstIsA ? a : b);
    Interface::AddRootObject(firstIsA ? b : a);
    Click(10, 10);
    EXPECT_EQ(Containing(log, ":Click"), Log{firstIsA ? "a:Click" : "b:Click"});
  }
}

TEST_F(Roots, TheFrameHoverCallDoesNothingBeforeAnyMouseEvent) {
  SharedPointer<TestObject> a = AddRoot("a");
  Interface::OnMouseMove(NoPosition);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(Interface::MousePosition, NoPosition);
}

TEST_F(Roots, TheFrameHoverCallFindsObjectsThatAppearUnderARestingPointer) {
  Interface::OnMouseMove({20, 20});
  SharedPointer<TestObject> popup = AddRoot("p", PixelSize(50, 50), At(0, 0));
  Interface::OnMouseMove(NoPosition);
  EXPECT_EQ(Filter(log, "p:MouseEnter"), Log{"p:MouseEnter"});
  EXPECT_TRUE(popup->IsHovered());
}

TEST_F(Roots, TheWheelGoesToOneReceiverInEachRoot) {
  for (const char* name : {"r1", "r2"}) {
    SharedPointer<TestObject> root = AddRoot(name);
    for (int i = 0; i < 2; ++i) {
      SharedPointer<TestObject> receiver(new TestObject(std::string(name) + "w" + std::to_string(i), &log,
                                                        root.Get(), PixelSize(50, 50), At(0, 0), false, true));
      root->AddChild(receiver);
    }
  }
  Interface::OnMouseWheel({10, 10}, -120);
  EXPECT_EQ(log, (Log{"r1w0.OnMouseWheel -120", "r2w0.OnMouseWheel -120"}));
}

// A popup whose entry closes it from its own click: the popup lives until the release dispatch ends, hears that it
// is hidden, and is destroyed after it; the popup slot is emptied only while it still holds that popup.
class Popup : public InterfaceTest {
 protected:
  void Open(const std::string& name) {
    SharedPointer<TestObject> popup = Make(name, &log, nullptr, PixelSize(200, 60), At(100, 100, 1000));
    popup->destroyed = &destroyed[name];
    SharedPointer<TestObject> entry = AddChild(popup.Get(), name + "e", &log, PixelSize(200, 30), At(0, 0));
    entries[name] = entry.Get();
    Interface::popupMenu = popup;
    Interface::popupMenuJustOpened = true;
    Interface::AddRootObject(popup);
  }

  std::map<std::string, bool> destroyed;
  std::map<std::string, TestObject*> entries;
};

TEST_F(Popup, ClosingItselfFromItsOwnEntry) {
  Open("m");
  Interface::OnLeftButtonUp({0, 0});  // the release that opened it only clears the just-opened flag
  ASSERT_TRUE(IsRoot(Interface::popupMenu.Get()));
  TestObject* entry = entries["m"];
  bool clicked = false;
  entry->SetOnClick(
      [&](InterfaceObject* sender, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        clicked = true;
        Interface::ClosePopupMenu();
        EXPECT_FALSE(destroyed["m"]);
        EXPECT_EQ(static_cast<TestObject*>(sender)->name, "me");  // still usable after its menu closed
      },
      {}, nullptr);
  log.clear();
  Click(110, 110);
  EXPECT_TRUE(destroyed["m"]);
  EXPECT_EQ(Interface::popupMenu.Get(), nullptr);
  EXPECT_TRUE(Interface::RootObjects.empty());
  EXPECT_EQ(Containing(log, "OnHidden"), (Log{"me.OnHidden", "m.OnHidden"}));
  EXPECT_TRUE(clicked);
}

TEST_F(Popup, AMenuOpenedByAnEntryReplacesTheOneThatClosed) {
  Open("m");
  Interface::OnLeftButtonUp({0, 0});
  entries["m"]->SetOnClick(
      [&](InterfaceObject*, SharedPointer<InterfaceObject::CustomArg_t>, void*) {
        Interface::RemoveRootObject(Interface::popupMenu);
        Interface::ReleaseRootObjectLater(&Interface::popupMenu);
        Open("n");
      },
      {}, nullptr);
  Click(110, 110);
  EXPECT_TRUE(destroyed["m"]);
  EXPECT_FALSE(destroyed["n"]);
  ASSERT_NE(Interface::popupMenu.Get(), nullptr);
  EXPECT_EQ(static_cast<TestObject*>(Interface::popupMenu.Get())->name, "n");
  EXPECT_TRUE(IsRoot(Interface::popupMenu.Get()));
  EXPECT_FALSE(Interface::popupMenuJustOpened);  // the release's own close only cleared the flag
  Click(600, 400);  // the next release anywhere closes it
  EXPECT_TRUE(destroyed["n"]);
  EXPECT_TRUE(Interface::RootObjects.empty());
}

}  // namespace
}  // namespace interface_test
