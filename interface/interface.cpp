/*
 * Defines the toolkit's share of Interface: its static state, the root registry with its queues,
 * capture and focus, mouse routing, layout and popup closing. Each input entry point takes the
 * three interface locks, records the position and walks the roots inside a RootDispatch, so
 * additions, removals and releases requested by handlers queue up and run after the walk. Presses
 * pick one target, the deepest candidate over all roots; moves, releases, the wheel and layout go
 * to every root. Button presses and releases first replay a move when the pointer moved.
 */
#include "interface/interface.h"

#include "foundation/locks.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/text/text_layout.h"
#include "interface/dispatch.h"
#include "interface/text_area_input.h"

WindowSize_t Interface::windowSize;
std::vector<RootObjectEntry_t> Interface::RootObjects;
bool Interface::RootObjectsDirectMode = true;
std::deque<DeferredRootOperation_t> Interface::DeferredRootOperations;
std::deque<PendingRelease_t> Interface::PendingReleases;
InterfaceObject* Interface::CapturedObject = nullptr;
InterfaceTextArea* Interface::FocusedTextArea = nullptr;
bool Interface::TextAreaKeysReleased = false;
VECTOR2<int, int> Interface::MousePosition{-100000, -100000};  // NoPosition
VECTOR2<int, int> Interface::LastMousePosition{-100000, -100000};  // NoPosition
// Matches the default WindowSize_t of 1000 by 500 until Initialize sets the real size.
VECTOR4<int, int, int, int> Interface::FullWindowRect{0, 0, 1000, 500};
SharedPointer<InterfaceObject> Interface::popupMenu;
bool Interface::popupMenuJustOpened = false;

namespace {

using CollectOperation = void (InterfaceObject::*)(const VECTOR2<int, int>&, InterfaceObject::TargetList&);

// Runs a collection over every root into one list and picks the first entry of the greatest depth (unsigned).
InterfaceObject* ChooseTarget(CollectOperation collect, const VECTOR2<int, int>& pos,
                              InterfaceObject::TargetList& targets) {
  ForEachRootObject([&](InterfaceObject* root) { (root->*collect)(pos, targets); });
  InterfaceObject* target = nullptr;
  // Only a strictly greater depth replaces the pick, so at equal depth the first one collected
  // wins, earlier roots first. Depths are compared unsigned: a depth of -1 becomes 4294967295 and
  // beats every non-negative depth.
  for (InterfaceObject* candidate : targets)
    if (!target || static_cast<std::uint32_t>(candidate->GetDepth()) > static_cast<std::uint32_t>(target->GetDepth()))
      target = candidate;
  return target;
}

// Linear search by key, so an entry whose object was released for a waiting removal is still
// found; end() when absent.
std::vector<RootObjectEntry_t>::iterator FindRoot(InterfaceObject* key) {
  auto it = Interface::RootObjects.begin();
  while (it != Interface::RootObjects.end() && it->key != key) ++it;
  return it;
}

}  // namespace

// ---- Registry ------------------------------------------------------------------------------------------------------

void Interface::AddRootObject(const SharedPointer<InterfaceObject>& object) {
  if (!object) return;
  LOCK rootLock(&RootObjectsMutex);
  if (!RootObjectsDirectMode) {
    DeferredRootOperations.push_back({object, true});
    return;
  }
  // The raw pointer is kept as key so the entry stays findable after its owning reference is
  // released.
  if (FindRoot(object.Get()) == RootObjects.end()) RootObjects.push_back({object.Get(), object});
}

void Interface::RemoveRootObject(const SharedPointer<InterfaceObject>& object) {
  if (!object) return;
  LOCK rootLock(&RootObjectsMutex);
  const auto entry = FindRoot(object.Get());
  if (RootObjectsDirectMode) {
    if (entry != RootObjects.end()) RootObjects.erase(entry);
    return;
  }
  // The registry stops owning the object now and every further walk skips it; the record keeps it alive until the
  // dispatch ends.
  if (entry != RootObjects.end()) entry->object.Release();
  // The flush calls this again in direct mode, which erases the entry by its key; a non-root's
  // removal is queued too and then finds nothing.
  DeferredRootOperations.push_back({object, false});
}

void Interface::ReleaseRootObjectLater(SharedPointer<InterfaceObject>* slot) {
  if (!slot) return;
  LOCK rootLock(&RootObjectsMutex);
  // A popup closed by its own entry is closed again by the release that delivered the click: one release is enough
  // (and one hidden notice).
  for (const PendingRelease_t& pending : PendingReleases)
    if (pending.slot == slot && pending.object.Get() == slot->Get()) return;
  // The record holds its own reference, so the object outlives a reassignment of the slot; a slot
  // that now holds a different object gets a second record.
  PendingReleases.push_back({slot, *slot});
}

void Interface::FlushPendingReleases() {
  while (!PendingReleases.empty()) {
    PendingRelease_t record = std::move(PendingReleases.front());
    // Each record leaves the queue before it is handled, so releases queued by a hidden notice are
    // handled by this same loop.
    PendingReleases.pop_front();
    // A slot reassigned since the request keeps its new object, while the recorded object is still
    // notified.
    if (record.slot && record.slot->Get() == record.object.Get()) record.slot->Release();
    if (record.object) record.object->NotifyHidden();
  }
}

void Interface::FlushDeferredRootOperations() {
  // Runs after RootObjectsDirectMode is restored, so each queued addition or removal acts at once,
  // in the order requested; an addition queued twice is added once.
  while (!DeferredRootOperations.empty()) {
    DeferredRootOperation_t record = std::move(DeferredRootOperations.front());
    DeferredRootOperations.pop_front();
    if (record.add) {
      AddRootObject(record.object);
    } else {
      RemoveRootObject(record.object);
    }
  }
}

// ---- Capture and focus ---------------------------------------------------------------------------------------------

void Interface::SetCapturedObject(InterfaceObject* object) {
  InterfaceLocks locks;
  CapturedObject = object;
}

void Interface::SetFocusedTextArea(InterfaceTextArea* area) {
  LOCK focusLock(&FocusMutex);
  if (FocusedTextArea) LoseTextAreaFocus();
  FocusedTextArea = area;
}

// ---- Mouse ---------------------------------------------------------------------------------------------------------

void Interface::OnMouseMove(VECTOR2<int, int> pos) {
  InterfaceLocks locks;
  if (pos == NoPosition) {
    pos = LastMousePosition;
    // Before the first move there is no last position, so a re-hover request does nothing.
    if (pos == NoPosition) return;
  }
  MousePosition = pos;
  RootDispatch dispatch;
  InterfaceObject::TargetList targets;
  // The target is chosen once from all roots before the walk, and every root then gets that same
  // target with the previous position, which is updated only after the walk.
  InterfaceObject* target = ChooseTarget(&InterfaceObject::CollectHoverTargets, pos, targets);
  const VECTOR2<int, int> lastPos = LastMousePosition;
  ForEachRootObject([&](InterfaceObject* root) { root->MouseMove(pos, lastPos, target); });
  LastMousePosition = pos;
}

namespace {

// A button press: a move first when the pointer moved, then the chosen target gets the press.
bool PressButton(const VECTOR2<int, int>& pos, CollectOperation collect,
                 void (*press)(InterfaceObject*, const VECTOR2<int, int>&, InterfaceObject::TargetList&)) {
  InterfaceLocks locks;
  Interface::MousePosition = pos;
  // The replayed move runs before this function's own RootDispatch exists, so when no outer
  // dispatch is active its queued work is flushed before the press target is chosen.
  if (pos != Interface::LastMousePosition) Interface::OnMouseMove(pos);
  RootDispatch dispatch;
  InterfaceObject::TargetList targets;
  InterfaceObject* target = ChooseTarget(collect, pos, targets);
  if (target) press(target, pos, targets);
  return target != nullptr;
}

}  // namespace

bool Interface::OnLeftButtonDown(VECTOR2<int, int> pos) {
  return PressButton(pos, &InterfaceObject::CollectLeftButtonTargets,
                     [](InterfaceObject* target, const VECTOR2<int, int>& p, InterfaceObject::TargetList& targets) {
                       target->LeftButtonDown(p, targets);
                     });
}

bool Interface::OnLeftDoubleClick(VECTOR2<int, int> pos) {
  return PressButton(pos, &InterfaceObject::CollectLeftButtonTargets,
                     [](InterfaceObject* target, const VECTOR2<int, int>&, InterfaceObject::TargetList&) {
                       target->MarkDoubleClick();
                     });
}

bool Interface::OnRightButtonDown(VECTOR2<int, int> pos) {
  return PressButton(pos, &InterfaceObject::CollectRightButtonTargets,
                     [](InterfaceObject* target, const VECTOR2<int, int>& p, InterfaceObject::TargetList& targets) {
                       target->RightButtonDown(p, targets);
                     });
}

void Interface::OnLeftButtonUp(VECTOR2<int, int> pos) {
  InterfaceLocks locks;
  MousePosition = pos;
  // A click anywhere but on the focused area takes the focus away; the release that ends a press on it keeps it.
  if (FocusedTextArea && !IsFocusedTextAreaLeftPressed()) {
    LOCK focusLock(&FocusMutex);
    // Focus is dropped before the move and the release walk, so release handlers already see no
    // focused area.
    LoseTextAreaFocus();
    FocusedTextArea = nullptr;
  }
  if (pos != LastMousePosition) OnMouseMove(pos);
  RootDispatch dispatch;
  ForEachRootObject([&](InterfaceObject* root) { root->LeftButtonUp(pos); });
  // Called after the walk but inside the dispatch: a menu opened by this release survives through
  // its just-opened flag, and an older menu's queued release runs when the dispatch ends.
  ClosePopupMenu();
}

void Interface::OnRightButtonUp(VECTOR2<int, int> pos) {
  InterfaceLocks locks;
  MousePosition = pos;
  if (pos != LastMousePosition) OnMouseMove(pos);
  RootDispatch dispatch;
  ForEachRootObject([&](InterfaceObject* root) { root->RightButtonUp(pos); });
}

void Interface::OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta) {
  InterfaceLocks locks;
  MousePosition = pos;
  // NoFlush: requests made by wheel handlers wait for the next flushing dispatch.
  RootDispatch dispatch(RootDispatch::NoFlush);
  // Every root may give the wheel to one object of its own tree.
  ForEachRootObject([&](InterfaceObject* root) { root->MouseWheel(pos, delta); });
}

void Interface::OnMouseLeftWindow() {
  InterfaceLocks locks;
  RootDispatch dispatch;
  ForEachRootObject([](InterfaceObject* root) { root->ResetMouseState(); });
  // Forgotten after the reset, so a later OnMouseMove(NoPosition) does nothing until a real move
  // arrives.
  LastMousePosition = NoPosition;
}

// ---- Frame ---------------------------------------------------------------------------------------------------------

void Interface::UpdateLayout() {
  InterfaceLocks locks;
  RootDispatch dispatch(RootDispatch::NoFlush);
  ForEachRootObject([](InterfaceObject* root) { root->UpdateLayout(true); });
  InterfaceObject::LayoutPass(GraphicsDevice, GraphicsContext);
}

// ---- Popup menu ----------------------------------------------------------------------------------------------------

void Interface::ClosePopupMenu() {
  LOCK focusLock(&FocusMutex);
  LOCK rootLock(&RootObjectsMutex);
  // With no menu open both calls see an empty pointer: the removal returns at once, the queued
  // release empties and notifies nothing, and repeated closes queue one such record at most.
  if (!popupMenuJustOpened) {
    RemoveRootObject(popupMenu);
    ReleaseRootObjectLater(&popupMenu);
  }
  popupMenuJustOpened = false;
}

// ---- Helpers for the screens ---------------------------------------------------------------------------------------

VECTOR2<unsigned, unsigned> Interface::MeasureText(Graphics::Device_t* device, int maxWidth, const std::string& text,
                                                   const FontSize_t& font) {
  // A null device, or a layout that could not be made, measures as {0, 0}.
  if (!device) return {0, 0};
  SharedPointer<Graphics::TextLayout_t> layout;
  device->CreateTextLayout(&layout, maxWidth, Utf8ToUtf32(text), font);
  std::int32_t size[2] = {0, 0};
  if (layout) layout->GetSize(size);
  return {static_cast<unsigned>(size[0]), static_cast<unsigned>(size[1])};
}

VECTOR4<float, float, float, float> ColorGray(std::uint8_t g) {
  // Each byte is scaled by 1/255 with alpha 1, e.g. 128 gives about 0.502 on each of r, g and b.
  const float v = static_cast<float>(g) / 255.0f;
  return {v, v, v, 1.0f};
}

VECTOR4<float, float, float, float> ColorRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
          static_cast<float>(a) / 255.0f};
}
