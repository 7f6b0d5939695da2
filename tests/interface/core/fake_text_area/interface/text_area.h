// Stand-in for the text area control with the members that the keyboard routing uses, for testing the routing
// before (and apart from) the control itself. It records what the routing asks of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/text/text.h"
#include "interface/interface.h"
#include "interface/object.h"

// Implements the text interface with no drawing at all. GetShaderResourceView hands out the
// address of a view that stays null, and Update counts its calls in updates, so a test can see
// whether the routing refreshed the text after changing its selection.
class FakeTextObject : public Graphics::Text_t {
 public:
  ID3D11ShaderResourceView** GetShaderResourceView() override { return &view; }
  SharedPointer<Graphics::TextLayout_t> GetLayout() override { return {}; }
  bool IsMultiColor() override { return false; }
  bool Upload(Graphics::Device_t*, Graphics::DeviceContext_t*) override { return true; }
  void Update(Graphics::Device_t*, Graphics::DeviceContext_t*) override { ++updates; }

  ID3D11ShaderResourceView* view = nullptr;
  int updates = 0;
};

// Holds only the pointer through which the routing reaches the area's text object; the constructor
// points it at the area's own textObject member.
struct FakeInnerText {
  Graphics::Text_t* textObject = nullptr;
};

class InterfaceTextArea : public InterfaceObject {
 public:
  InterfaceTextArea(const InterfaceSize_t& size, const InterfacePosition_t& position)
      : InterfaceObject(InterfaceParent_t(nullptr), nullptr, size, position, false, false, {0, 0, 0, 0}) {
    innerText.textObject = &textObject;
  }

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceTextArea); }
  void OnDraw(Graphics::DeviceContext_t*, const std::int64_t&) override {}
  void OnHidden() override {}

  // Static, so it acts on Interface::FocusedTextArea rather than on an instance, and needs a
  // focused area to be set. It records the loss by clearing focused and counting it in
  // focusLosses.
  static void LoseFocus() {
    InterfaceTextArea* area = Interface::FocusedTextArea;
    area->focused = false;
    ++area->focusLosses;
  }
  // Records each code point in typed and reports it as handled; like LoseFocus it writes to
  // whichever area has the focus.
  static bool OnChar(Graphics::Device_t*, Graphics::DeviceContext_t*, std::uint32_t character) {
    Interface::FocusedTextArea->typed.push_back(character);
    return true;
  }
  // Keeps the UTF-8 bytes exactly as received, so tests can compare the encoding of pasted text.
  static void InsertText(Graphics::Device_t*, Graphics::DeviceContext_t*, const std::string& utf8) {
    Interface::FocusedTextArea->inserted.push_back(utf8);
  }
  // Records the direction of each deletion: false for Backspace and true for Delete, in the order
  // the keys arrived.
  bool DeleteText(Graphics::Device_t*, Graphics::DeviceContext_t*, bool forward) {
    deletions.push_back(forward);
    return true;
  }
  void UpdateCaret() { ++caretUpdates; }

  std::u32string text;
  std::size_t caret = 0;
  // The all-ones value means no anchor, matching kNone in the keyboard tests.
  std::size_t selectionAnchor = static_cast<std::size_t>(-1);
  FakeInnerText innerText;

  FakeTextObject textObject;
  bool focused = false;
  int focusLosses = 0;
  int caretUpdates = 0;
  std::vector<bool> deletions;
  std::vector<std::string> inserted;
  std::vector<std::uint32_t> typed;
};
