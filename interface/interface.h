// The static class Interface: the launcher's interface state and entry points. Its members come from several
// subsystems and are declared here, one section each; this file's section is the toolkit's: the registry of root
// objects, the input entry points the frame thread calls, mouse capture, keyboard focus, the layout and draw entry
// points, and small helpers for the screen builders.
//
// Locks: every entry point takes InterfaceMutex, FocusMutex and RootObjectsMutex in that order (they are recursive,
// so the frame thread, which already holds InterfaceMutex, re-enters freely). SetFocusedTextArea takes FocusMutex
// only; AddRootObject, RemoveRootObject and ReleaseRootObjectLater take RootObjectsMutex only and rely on their
// callers for the others. Render takes RootObjectsMutex; its caller holds InterfaceMutex and RenderMutex.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/vector.h"
#include "interface/object.h"

namespace Graphics {
class Device_t;
class DeviceContext_t;
}  // namespace Graphics
class InterfaceTextArea;

// Size of the window's client area in pixels.
struct WindowSize_t {
  int width = 1000;
  int height = 500;
};

// One root object. The key stays while a removal requested during a dispatch waits (object is then empty).
struct RootObjectEntry_t {
  InterfaceObject* key = nullptr;
  SharedPointer<InterfaceObject> object;
};

// A root addition or removal requested while a dispatch walked the roots.
struct DeferredRootOperation_t {
  SharedPointer<InterfaceObject> object;
  bool add = false;
};

// A reference whose release waits for the end of the current dispatch.
struct PendingRelease_t {
  SharedPointer<InterfaceObject>* slot = nullptr;
  SharedPointer<InterfaceObject> object;
};

class Interface {
 public:
  Interface() = delete;

  // ==== Toolkit: root objects, input routing, focus, layout and drawing =======================================

  // The window's client size; Initialize sets it.
  static WindowSize_t windowSize;

  // The root objects in the order they were added: every walk (input dispatch, update, layout, draw) goes in this
  // order, so a frame behaves the same on every run. Each entry owns its object; an entry whose object is empty
  // waits for a removal requested during a dispatch and is skipped.
  static std::vector<RootObjectEntry_t> RootObjects;
  // True: root additions and removals act at once. False while a dispatch walks RootObjects.
  static bool RootObjectsDirectMode;
  static std::deque<DeferredRootOperation_t> DeferredRootOperations;
  static std::deque<PendingRelease_t> PendingReleases;

  static InterfaceObject* CapturedObject;     // the object being dragged; read and written under FocusMutex
  static InterfaceTextArea* FocusedTextArea;  // the text area that receives characters; written under FocusMutex
  static bool TextAreaKeysReleased;           // every held key was released once since an area got the focus
  static VECTOR2<int, int> MousePosition;     // of the last button, wheel or valid move event
  static VECTOR2<int, int> LastMousePosition;  // of the last processed move; NoPosition before the first
  static VECTOR4<int, int, int, int> FullWindowRect;  // {0, 0, width, height}; set by Initialize

  // The open popup menu (empty when none) and whether it opened during the current left-button release.
  static SharedPointer<InterfaceObject> popupMenu;
  static bool popupMenuJustOpened;

  // Registry. Requests made during a dispatch take effect, in the order made, when the outermost dispatch ends.
  static void AddRootObject(const SharedPointer<InterfaceObject>& object);     // a second addition is ignored
  static void RemoveRootObject(const SharedPointer<InterfaceObject>& object);  // nothing for a non-root
  // The reference in *slot is released when the outermost dispatch ends (outside a dispatch, at the end of the next
  // one); the slot is emptied then only if it still holds the same object, which gets the hidden notice first.
  static void ReleaseRootObjectLater(SharedPointer<InterfaceObject>* slot);
  static void FlushPendingReleases();
  static void FlushDeferredRootOperations();

  // Capture and focus.
  static void SetCapturedObject(InterfaceObject* object);
  // The area that had the focus loses it first (also when it is the same area).
  static void SetFocusedTextArea(InterfaceTextArea* area);

  // Input entry points (frame thread). pos is in window client pixels.
  static void OnMouseMove(VECTOR2<int, int> pos);  // NoPosition: hover again at the last position
  static bool OnLeftButtonDown(VECTOR2<int, int> pos);  // true when a target was found
  static void OnLeftButtonUp(VECTOR2<int, int> pos);
  static bool OnLeftDoubleClick(VECTOR2<int, int> pos);
  static bool OnRightButtonDown(VECTOR2<int, int> pos);
  static void OnRightButtonUp(VECTOR2<int, int> pos);
  static void OnMouseWheel(const VECTOR2<int, int>& pos, const int& delta);
  // The pointer left the interface (the window lost the foreground): every root ends its hover, press and drag,
  // and the last position is forgotten.
  static void OnMouseLeftWindow();
  static void OnKeyDown(std::uint32_t virtualKey);
  // A change of a bound key combination: mode 0 released, 1 pressed, 2 key up, 3 key down. Acts on paste (action 2,
  // mode 1) into the focused text area.
  static void HandleTextAreaCommand(int key, int action, const void* extra, int mode);

  // Frame: classify every root and run the layout pass; draw every root through the render queue (always true).
  static void UpdateLayout();
  static bool Render(Graphics::DeviceContext_t* context);

  // Closes the open popup menu unless it opened during the current left-button release, which only clears the
  // just-opened flag. The release dispatch calls it after every left-button release.
  static void ClosePopupMenu();

  // {width, height} of a UTF-8 text laid out at the wrap width maxWidth.
  static VECTOR2<unsigned, unsigned> MeasureText(Graphics::Device_t* device, int maxWidth, const std::string& text,
                                                 const FontSize_t& font);

  // ==== Further sections: the screens, the account and the game library add their members below ==============
};

// Colours as RGBA floats in 0..1 from byte values.
VECTOR4<float, float, float, float> ColorGray(std::uint8_t g);
VECTOR4<float, float, float, float> ColorRGBA(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
