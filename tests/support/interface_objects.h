// Small interface objects that write what happens to them into a shared log, and a fixture that starts every test
// from an empty interface.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "interface/interface.h"
#include "interface/object.h"

namespace interface_test {

using Log = std::vector<std::string>;

inline InterfaceSize_t PixelSize(double w, double h) { return InterfaceSize_t(w, h, Pixels, Pixels); }

// Top-left of the parent's inner area plus (x, y), z levels above the parent.
inline InterfacePosition_t At(double x, double y, int z = 1) {
  return InterfacePosition_t(x, y, z, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0}, InterfaceMargin_t());
}

// An object that logs its hooks ("name.Hook") and its events ("name:Event") when given a log.
class TestObject : public InterfaceObject {
 public:
  TestObject(const std::string& name_, Log* log_, InterfaceObject* parent, const InterfaceSize_t& size,
             const InterfacePosition_t& position, bool draggable = false, bool wheelReceiver = false,
             const VECTOR4<int, int, int, int>& dragBounds = {0, 0, 0, 0}, InterfaceObject* relativeTo = nullptr)
      : InterfaceObject(InterfaceParent_t(parent, true), relativeTo, size, position, draggable, wheelReceiver,
                        dragBounds),
        name(name_),
        log(log_) {
    static const char* const events[] = {"Click",      "DoubleClick", "RightClick", "Drag", "Drop",
                                         "MouseEnter", "MouseMove",   "MouseLeave", "Frame"};
    if (!log) return;
    for (int e = 0; e < EventCount; ++e) {
      const std::string entry = name + ":" + events[e];
      eventCallbacks[e] = [this, entry](InterfaceObject* sender, SharedPointer<CustomArg_t>, void*) {
        EXPECT_EQ(sender, this);
        Write(entry);
      };
    }
  }
  ~TestObject() override {
    if (destroyed) *destroyed = true;
  }

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceBox); }
  void OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) override { Write(name + ".OnDraw"); }
  void OnHidden() override { Write(name + ".OnHidden"); }
  void OnClick(const VECTOR2<int, int>&) override { Write(name + ".OnClick"); }
  void OnDoubleClick(const VECTOR2<int, int>&) override { Write(name + ".OnDoubleClick"); }
  void OnRightClick(const VECTOR2<int, int>&) override { Write(name + ".OnRightClick"); }
  void OnDrop(const VECTOR2<int, int>&) override { Write(name + ".OnDrop"); }
  void OnMouseEnter(const VECTOR2<int, int>&) override { Write(name + ".OnMouseEnter"); }
  void OnMouseLeave(const VECTOR2<int, int>&) override { Write(name + ".OnMouseLeave"); }
  void OnMouseWheel(const VECTOR2<int, int>&, const int& delta) override {
    Write(name + ".OnMouseWheel " + std::to_string(delta));
  }
  bool OnDragStart(const VECTOR2<int, int>&, const VECTOR2<int, int>&, const VECTOR2<int, int>&) override {
    Write(name + ".OnDragStart");
    return allowDrag;
  }
  void OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) override { Write(name + ".OnSizeChanged"); }
  void OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) override {
    Write(name + ".OnPositionChanged");
  }
  void OnLayoutApplied() override { Write(name + ".OnLayoutApplied"); }
  void OnLayoutDone() override {
    Write(name + ".OnLayoutDone");
    if (onLayoutDone) onLayoutDone();
  }

  void Write(const std::string& entry) {
    if (log) log->push_back(entry);
  }

  std::string name;
  Log* log;
  bool allowDrag = true;
  bool* destroyed = nullptr;
  std::function<void()> onLayoutDone;
};

inline SharedPointer<TestObject> Make(const std::string& name, Log* log, InterfaceObject* parent,
                                      const InterfaceSize_t& size, const InterfacePosition_t& position,
                                      bool draggable = false) {
  return SharedPointer<TestObject>(new TestObject(name, log, parent, size, position, draggable));
}

// Makes a child of parent and adds it to parent's children.
inline SharedPointer<TestObject> AddChild(InterfaceObject* parent, const std::string& name, Log* log,
                                          const InterfaceSize_t& size, const InterfacePosition_t& position,
                                          bool draggable = false) {
  SharedPointer<TestObject> child = Make(name, log, parent, size, position, draggable);
  parent->AddChild(child);
  return child;
}

// The log entries that start with prefix, in order.
inline Log Filter(const Log& log, const std::string& prefix) {
  Log out;
  for (const std::string& entry : log)
    if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
  return out;
}

// The log entries that contain part, in order.
inline Log Containing(const Log& log, const std::string& part) {
  Log out;
  for (const std::string& entry : log)
    if (entry.find(part) != std::string::npos) out.push_back(entry);
  return out;
}

// No roots, capture, focus, mouse history or pop-up menu.
inline void ResetInterfaceRoots() {
  Interface::RootObjects.clear();
  Interface::DeferredRootOperations.clear();
  Interface::PendingReleases.clear();
  Interface::RootObjectsDirectMode = true;
  Interface::CapturedObject = nullptr;
  Interface::FocusedTextArea = nullptr;
  Interface::MousePosition = NoPosition;
  Interface::LastMousePosition = NoPosition;
  Interface::popupMenu.Reset();
  Interface::popupMenuJustOpened = false;
}

// Every test starts from an interface without roots, capture, focus or mouse history, in a 1000 x 500 window.
class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetInterface(); }
  void TearDown() override { ResetInterface(); }

  static void ResetInterface() {
    ResetInterfaceRoots();
    Interface::TextAreaKeysReleased = false;
    Interface::windowSize = WindowSize_t();
    Interface::FullWindowRect = {0, 0, 1000, 500};
  }

  // A root object covering the whole window at depth 0, click-through so that only its children are targets.
  SharedPointer<TestObject> AddRoot(const std::string& name, const InterfaceSize_t& size = PixelSize(1000, 500),
                                    const InterfacePosition_t& position = At(0, 0, 0)) {
    SharedPointer<TestObject> root = Make(name, &log, nullptr, size, position);
    Interface::AddRootObject(root);
    return root;
  }

  // A click: press and release at one point.
  static void Click(int x, int y) {
    Interface::OnLeftButtonDown({x, y});
    Interface::OnLeftButtonUp({x, y});
  }

  Log log;
};

}  // namespace interface_test
