// InterfaceTextArea: the one-line input field of the sign-in screens. It keeps the typed text as UTF-32 and shows
// it (or one "*" per character in a password field) through an inner text scrolled sideways to keep the caret in
// view, with a blinking caret, a background, a mouse selection drawn by the inner text's text object, an optional
// placeholder shown while the field is empty and unfocused, a Tab chain and an Enter callback.
//
// At most one area has the keyboard focus: Interface::FocusedTextArea. Characters arrive through OnChar, the
// editing keys and paste through Interface::OnKeyDown and Interface::HandleTextAreaCommand; the static operations
// act on the focused area. Everything runs under the interface locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_pointer.h"
#include "graphics/text/font_size.h"
#include "graphics/text/text.h"
#include "graphics/vector.h"
#include "interface/color_rect.h"
#include "interface/interface_text.h"
#include "interface/object.h"

class InterfaceTextArea : public InterfaceObject {
 public:
  static constexpr std::size_t NoAnchor = static_cast<std::size_t>(-1);

  // relativeTo and the two unused arguments are accepted for the callers' sake; colourRanges must be empty (no
  // field of the launcher colours its text) and is ignored. The inner text is px × maxLength pixels wide (1 to
  // 8192), so that it never wraps.
  InterfaceTextArea(Graphics::Device_t* device, InterfaceObject* parent, InterfaceObject* relativeTo,
                    const InterfaceSize_t& size, const InterfacePosition_t& position, std::uint64_t maxLength,
                    FontSize_t font, const InterfaceMargin_t& padding, int unused1, const std::u32string& text,
                    const VECTOR4<float, float, float, float>& backgroundColour, bool password, int unused2,
                    const std::vector<Graphics::TextColorRange_t>& colourRanges = {});
  // Clears the focus when it is this area's, and overwrites the typed text with zeros before it is freed.
  ~InterfaceTextArea() override;
  InterfaceTextArea(const InterfaceTextArea&) = delete;
  InterfaceTextArea& operator=(const InterfaceTextArea&) = delete;

  int GetType() override { return static_cast<int>(EInterfaceType::InterfaceTextArea); }
  void OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) override;
  void OnUpdateLayout() override;
  void OnPositionChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnSizeChanged(Graphics::Device_t* device, Graphics::DeviceContext_t* context) override;
  void OnLayoutDone() override;
  void OnLeftButtonDown(const VECTOR2<int, int>& pos, TargetList& targets) override;
  void OnClick(const VECTOR2<int, int>& pos) override;
  void OnMouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>& lastPos,
                   InterfaceObject* hoverTarget) override;
  void OnHidden() override;
  void OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) override;
  virtual void SetOnEnter(InterfaceObject::EventCallback callback, const SharedPointer<CustomArg_t>& arg, void* user);

  // A typed character (a UTF-16 unit of WM_CHAR) for the focused area: Enter fires the callback, Tab moves to the
  // next field, other control characters are ignored; a surrogate pair becomes one character. True when a
  // character was inserted.
  static bool OnChar(Graphics::Device_t* device, Graphics::DeviceContext_t* context, std::uint32_t character);
  // Paste into the focused area: replaces the selection and inserts as much as the length limit leaves room for.
  // A text holding control characters other than CR and LF is refused whole and changes nothing.
  static void InsertText(Graphics::Device_t* device, Graphics::DeviceContext_t* context, const std::string& utf8);
  // Delete (forward) or Backspace: removes the selection, else one character. True when something was deleted.
  bool DeleteText(Graphics::Device_t* device, Graphics::DeviceContext_t* context, bool forward);
  // The focused area loses the focus: caret hidden, placeholder rule. Text, caret and selection stay.
  static void LoseFocus();
  // Places caret and text after either changed, scrolling the text so that the caret stays in view.
  void UpdateCaret();
  // Shows the current text (masked in a password field), then places the caret.
  void UpdateText(Graphics::Device_t* device, Graphics::DeviceContext_t* context);
  // Takes the focus with the caret after the last character.
  void FocusAtEnd();
  void SetPlaceholder(const SharedPointer<InterfaceObject>& object);
  void SetNextTextArea(InterfaceTextArea* next);

  // The clock of the caret's blink, in 100 ns units (GetTimestamp unless a test sets another).
  static std::int64_t (*Clock)();

  InterfaceObject::EventCallback onEnter;
  SharedPointer<InterfaceObject::CustomArg_t> onEnterArg;
  void* onEnterUser = nullptr;
  std::u32string text;
  std::int32_t scrollOffset = 0;  // 0 or negative
  std::size_t caret = 0;          // characters before the caret, 0 to the length of text
  std::uint64_t maxLength;
  std::size_t selectionAnchor = NoAnchor;  // caret position where a mouse selection began
  bool password;
  bool focused = false;
  InterfaceText innerText;
  InterfaceColorRect* background;  // owned
  InterfaceColorRect caretRect;
  VECTOR4<int, int, int, int> outerClipRect;  // the clip rectangle last handed to the area
  InterfaceMargin_t padding;                  // inner margins of the text
  InterfaceTextArea* nextTextArea = nullptr;  // not owned
  SharedPointer<InterfaceObject> placeholder;

 private:
  // The caret position under a window point.
  std::size_t CharIndexAt(const VECTOR2<int, int>& pos);
  // The selection between two caret positions (none when equal); the text object is redrawn only on a change.
  void SelectBetween(std::size_t a, std::size_t b);
  void ClearSelection();
  bool HasSelection() const;
  void ApplyPlaceholderRule();
  // Clips the inner text to the field's inner area and to outerClipRect.
  void LayoutText();
  std::u32string ShownText() const;
  VECTOR4<int, int, int, int> TextClip() const;
  // Keeps the caret within the text (screens may change the text directly).
  void ClampCaret();
  // Inserts s at the caret, as much of it as the length limit leaves room for.
  void InsertAtCaret(Graphics::Device_t* device, Graphics::DeviceContext_t* context, const std::u32string& s);

  char16_t pendingHighSurrogate = 0;  // first half of a character typed as a surrogate pair
};
