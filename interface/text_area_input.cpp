// Keys and paste for the focused text area, and its focus loss.

#include "interface/text_area_input.h"

#include <string>

#include "app/keyboard.h"
#include "foundation/text.h"
#include "graphics/direct3d.h"
#include "graphics/text/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "interface/text_area.h"
#include "platform/window.h"

namespace {

constexpr int PasteAction = 2;
constexpr int CombinationPressed = 1;

// The clipboard's text, read no further than its memory block reaches (the terminator may be missing).
bool ReadClipboardText(std::string* text) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return false;
  bool read = false;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data) {
    const auto* units = static_cast<const char16_t*>(GlobalLock(data));
    if (units) {
      const std::size_t capacity = GlobalSize(data) / sizeof(char16_t);
      std::size_t length = 0;
      while (length < capacity && units[length] != 0) ++length;
      *text = Utf16ToUtf8(std::u16string(units, length));
      read = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return read;
}

}  // namespace

void LoseTextAreaFocus() {
  if (Interface::FocusedTextArea) InterfaceTextArea::LoseFocus();
}

bool IsFocusedTextAreaLeftPressed() {
  return Interface::FocusedTextArea && Interface::FocusedTextArea->IsLeftPressed();
}

void DispatchCharacter(std::uint32_t character) {
  InterfaceLocks locks;
  if (Interface::FocusedTextArea && Interface::FocusedTextArea->IsEnabled())
    InterfaceTextArea::OnChar(GraphicsDevice, GraphicsContext, character);
}

void Interface::OnKeyDown(std::uint32_t virtualKey) {
  InterfaceLocks locks;
  InterfaceTextArea* area = FocusedTextArea;
  if (!area || !area->IsEnabled()) return;
  switch (virtualKey) {
    case VK_BACK: area->DeleteText(GraphicsDevice, GraphicsContext, false); return;
    case VK_DELETE: area->DeleteText(GraphicsDevice, GraphicsContext, true); return;
    case VK_LEFT:
      if (area->caret == 0) return;
      --area->caret;
      break;
    case VK_RIGHT:
      if (area->caret >= area->text.size()) return;
      ++area->caret;
      break;
    default: return;
  }
  // A caret moved by the keys ends any mouse selection.
  area->UpdateCaret();
  area->selectionAnchor = static_cast<std::size_t>(-1);
  Graphics::Text_t* textObject = area->innerText.textObject;
  if (textObject &&
      (textObject->selectionStart != Graphics::NoSelection || textObject->selectionEnd != Graphics::NoSelection)) {
    textObject->selectionStart = textObject->selectionEnd = Graphics::NoSelection;
    textObject->Update(GraphicsDevice, GraphicsContext);
  }
}

void Interface::HandleTextAreaCommand(int key, int action, const void* extra, int mode) {
  InterfaceLocks locks;
  if (key == 0) return;
  if (!FocusedTextArea) {
    TextAreaKeysReleased = false;
    return;
  }
  if (!TextAreaKeysReleased) {
    // Keys held while the focus arrived must not act on the area: release them all first, with the area out of
    // reach of the reports that this causes.
    InterfaceTextArea* area = FocusedTextArea;
    FocusedTextArea = nullptr;
    ReleaseAllKeys(false);
    // A modifier going down in this very report was pressed after the focus arrived, not held from before: it is
    // the start of the user's next shortcut (the Ctrl of a Ctrl+V), so it goes down again.
    if (mode == KeyChange::KeyDown && IsModifierKey(static_cast<std::uint32_t>(key)))
      HandleKeyEvent(static_cast<std::uint32_t>(key), false, 0);
    FocusedTextArea = area;
    TextAreaKeysReleased = true;
  }
  if (FocusedTextArea->IsEnabled() && action == PasteAction && mode == CombinationPressed) {
    std::string text;
    if (ReadClipboardText(&text)) InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, text);
  }
  (void)extra;
}
