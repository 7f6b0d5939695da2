/*
 * Implements a single-line text entry made of a background rectangle, a text control wide enough
 * never to wrap, and a blinking caret rectangle inside that text. The characters live in text and
 * are shown as asterisks in password mode. Each edit goes through UpdateText, which hands the
 * shown string to the text control and then calls UpdateCaret; that scrolls the text sideways to
 * keep the caret within the padding and moves the caret quad. Typing and pasting act on the area
 * registered as Interface::FocusedTextArea, while mouse presses, drags and clicks map points to
 * caret positions and selections. The text's clip around the padding is narrowed by the clip the
 * area receives from its parent.
 */
#include "interface/text_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/locks.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "graphics/direct3d.h"
#include "interface/interface.h"
#include "platform/kernel/utf.h"

// Replaceable time source for the caret blink. OnDraw reads its result as 10,000 units per
// millisecond.
std::int64_t (*InterfaceTextArea::Clock)() = GetTimestamp;

namespace {

const VECTOR4<float, float, float, float> White{1.0f, 1.0f, 1.0f, 1.0f};

// The caret blinks with a period of 1100 ms and is shown for the first 550 ms of each period.
constexpr std::int64_t CaretPeriodMs = 1100;
constexpr std::int64_t CaretShownMs = 550;

int FontPx(const FontSize_t& font) { return FontPixelSize(font, Interface::windowSize.height); }

// Wide enough for maxLength characters of the font, so that the text never wraps.
InterfaceSize_t InnerTextSize(const FontSize_t& font, std::uint64_t maxLength) {
  // maxLength is capped before multiplying, and the width is clamped to 1..8192: maxLength 64 at
  // 16 pixels gives 1024, and maxLength 0 gives 1.
  const std::uint64_t px = static_cast<std::uint64_t>(FontPx(font));
  const std::uint64_t width = std::clamp<std::uint64_t>(std::min<std::uint64_t>(maxLength, 8192) * px, 1, 8192);
  return InterfaceSize_t(static_cast<double>(width), 100.0, Pixels, PercentParentHeight);
}

InterfacePosition_t TopLeftAt(double x, double y, int z) {
  return InterfacePosition_t(x, y, z, Pixels, Pixels, 1, Start, Start, InsideParent, {0, 0}, InterfaceMargin_t());
}

// Negative sizes become 0, so the layout calls get a valid unsigned box.
VECTOR2<unsigned, unsigned> Box(const VECTOR2<int, int>& size) {
  return {static_cast<unsigned>(std::max(size.x, 0)), static_cast<unsigned>(std::max(size.y, 0))};
}

int ToInt(float value) {
  if (std::isnan(value)) return 0;
  // 2147483520 is the largest float below 2^31. Floats at or beyond it, or its negative mirror,
  // saturate, so the cast below stays within int.
  if (value >= 2147483520.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483520.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Used only to refuse pastes; line feed and carriage return pass here, while typed characters are
// filtered separately.
bool IsRefusedControl(char32_t c) { return (c < 32 && c != U'\n' && c != U'\r') || c == 127; }

}  // namespace

InterfaceTextArea::InterfaceTextArea(Graphics::Device_t* device, InterfaceObject* parent_, InterfaceObject*,
                                     const InterfaceSize_t& size, const InterfacePosition_t& position,
                                     std::uint64_t maxLength_, FontSize_t font, const InterfaceMargin_t& padding_, int,
                                     const std::u32string& text_,
                                     const VECTOR4<float, float, float, float>& backgroundColour, bool password_, int,
                                     const std::vector<Graphics::TextColorRange_t>&)
    : InterfaceObject(InterfaceParent_t(parent_, false), nullptr, size, position, false, false, {0, 0, 0, 0}),
      maxLength(maxLength_),
      password(password_),
      innerText(device, this, nullptr, InnerTextSize(font, maxLength_),
                TopLeftAt(padding_.ToPixels(InterfaceObject::parent).y, 0.0, 1),
                password_ ? std::u32string(text_.size(), U'*') : text_, font, White, Start, Center, false,
                SharedPointer<Graphics::TextLayout_t>()),
      background(new InterfaceColorRect(device, InterfaceParent_t(this, false), nullptr,
                                        InterfaceSize_t(100.0, 100.0, PercentParentWidth, PercentParentHeight),
                                        TopLeftAt(0.0, 0.0, 0), backgroundColour)),
      caretRect(device, InterfaceParent_t(&innerText, false), nullptr,
                InterfaceSize_t(std::max(FontPx(font) / 10, 2), 0.8 * FontPx(font), Pixels, Pixels),
                TopLeftAt(0.0, 0.2 * FontPx(font), 2), White),
      outerClipRect(Interface::FullWindowRect),
      padding(padding_) {
  // Room for the whole text up front: a typed password then leaves no copies behind in reallocated memory.
  text.reserve(std::max(text_.size(), static_cast<std::size_t>(std::min<std::uint64_t>(maxLength, 1024))));
  text = text_;
  // The clip around the padding is in place before the first UpdateText. The caret is max(px/10,
  // 2) wide, 0.8 px tall and 0.2 px down, so at 20 px it is 2 by 16 and sits 4 down.
  const VECTOR4<int, int, int, int> clip = TextClip();
  innerText.baseClipRect = innerText.clipRect = clip;
  innerText.OnClipRectChanged(clip, false);
  for (const SharedPointer<InterfaceObject>& child : innerText.children)
    if (child) child->SetClipRect(clip, false);
  UpdateText(device, nullptr);
}

InterfaceTextArea::~InterfaceTextArea() {
  {
    // Under the focus lock, a focus pointer naming this area is cleared so it does not outlive the
    // object.
    LOCK focusLock(&FocusMutex);
    if (Interface::FocusedTextArea == this) Interface::FocusedTextArea = nullptr;
  }
  // The whole buffer, not only the current characters: erased ones stay behind the end.
  text.resize(text.capacity());
  // volatile keeps these stores from being dropped as dead writes to memory about to be freed.
  volatile char32_t* characters = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) characters[i] = 0;
  placeholder.Reset();
  ReleaseBuffer(caretRect.rect.vertexBuffer);
  delete background;
  background = nullptr;
}

// ---- Showing the text --------------------------------------------------------------------------------------------

std::u32string InterfaceTextArea::ShownText() const {
  // One asterisk per code point, so caret and selection indices are the same for the text and its
  // mask.
  return password ? std::u32string(text.size(), U'*') : text;
}

// caret is a boundary from 0 to text.size(); edits and caret updates clamp it first.
void InterfaceTextArea::ClampCaret() { caret = std::min(caret, text.size()); }

void InterfaceTextArea::UpdateText(Graphics::Device_t* device, Graphics::DeviceContext_t* context) {
  innerText.SetText(device, context, ShownText());
  UpdateCaret();
}

void InterfaceTextArea::UpdateCaret() {
  ClampCaret();
  Graphics::Text_t* object = innerText.textObject;
  if (!object) return;
  SharedPointer<Graphics::TextLayout_t> layout = object->GetLayout();
  if (!layout) return;

  // The caret stands before character caret, or after the last one at the end.
  const std::size_t n = text.size();
  // With "abc" and caret 3, the layout is asked for the trailing edge of character 2; empty text
  // asks for the leading edge of character 0.
  const bool atEnd = n > 0 && caret >= n;
  const auto index = static_cast<std::uint32_t>(atEnd ? n - 1 : caret);
  float fx = 0.0f, fy = 0.0f;
  std::size_t found = 0;
  layout->GetCharacterPosition(index, atEnd, &fx, &fy, &found, Box(innerText.pixelSize), Start, Center);
  const int x = ToInt(fx), y = ToInt(fy);

  const VECTOR4<int, int, int, int> inner = padding.ToPixels(this);  // {top, left, bottom, right}
  const int visibleWidth = pixelSize.x - inner.y - inner.w;
  const int caretWidth = caretRect.pixelSize.x;
  // With 100 visible pixels, a 2-pixel caret at x 150 and scrollOffset 0, the second test sets
  // scrollOffset to −52, so the caret is drawn at 98. A caret left of the view pulls the offset
  // back to −x.
  if (x + scrollOffset < 0) scrollOffset = -x;
  if (x + scrollOffset + caretWidth > visibleWidth) scrollOffset = visibleWidth - caretWidth - x;
  // The text never moves right of its start (a caret at the first character sits a little left of it).
  scrollOffset = std::min(scrollOffset, 0);

  // Caret and text quads both move by scrollOffset, so the caret stays on its character.
  caretRect.rect.Update(GraphicsContext, {caretRect.pixelPosition.x + x + scrollOffset, caretRect.pixelPosition.y + y},
                        caretRect.pixelSize, {0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f);
  innerText.UpdateRect(nullptr, GraphicsContext, innerText.pixelSize,
                       {innerText.pixelPosition.x + scrollOffset, innerText.pixelPosition.y});
  ApplyPlaceholderRule();
}

void InterfaceTextArea::ApplyPlaceholderRule() {
  if (!placeholder) return;
  const bool empty = !innerText.textObject || innerText.textObject->text.empty();
  if (!focused && empty) {
    // Shown by setting visible directly and hidden through Hide; OnDraw draws it only while
    // visible.
    placeholder->visible = true;
  } else {
    placeholder->Hide();
  }
}

void InterfaceTextArea::SetPlaceholder(const SharedPointer<InterfaceObject>& object) {
  placeholder = object;
  ApplyPlaceholderRule();
}

void InterfaceTextArea::SetNextTextArea(InterfaceTextArea* next) { nextTextArea = next; }

void InterfaceTextArea::SetOnEnter(InterfaceObject::EventCallback callback, const SharedPointer<CustomArg_t>& arg,
                                   void* user) {
  onEnter = std::move(callback);
  onEnterArg = arg;
  onEnterUser = user;
}

// ---- Focus -------------------------------------------------------------------------------------------------------

void InterfaceTextArea::FocusAtEnd() {
  Interface::SetFocusedTextArea(this);
  focused = true;
  caret = text.size();
  UpdateCaret();
}

void InterfaceTextArea::LoseFocus() {
  // Acts on whichever area holds focus, not necessarily this one, and leaves it registered. A
  // half-typed surrogate pair is discarded.
  InterfaceTextArea* area = Interface::FocusedTextArea;
  if (!area) return;
  area->focused = false;
  area->pendingHighSurrogate = 0;
  area->ApplyPlaceholderRule();
}

// ---- Editing -----------------------------------------------------------------------------------------------------

bool InterfaceTextArea::HasSelection() const {
  const Graphics::Text_t* object = innerText.textObject;
  return object && object->selectionStart != Graphics::NoSelection &&
         object->selectionEnd != Graphics::NoSelection && object->selectionStart <= object->selectionEnd &&
         object->selectionStart < text.size();
}

void InterfaceTextArea::SelectBetween(std::size_t a, std::size_t b) {
  Graphics::Text_t* object = innerText.textObject;
  if (!object) return;
  a = std::min(a, text.size());
  b = std::min(b, text.size());
  std::size_t start = Graphics::NoSelection, end = Graphics::NoSelection;
  // a and b are caret boundaries, stored as an inclusive character range: 5 and 2 select
  // characters 2 to 4. Equal boundaries clear the selection.
  if (a != b) {
    start = std::min(a, b);
    end = std::max(a, b) - 1;
  }
  // An unchanged selection skips the rebuild, which matters because every drag move calls this.
  if (object->selectionStart == start && object->selectionEnd == end) return;
  object->selectionStart = start;
  object->selectionEnd = end;
  object->Update(GraphicsDevice, GraphicsContext);
}

void InterfaceTextArea::ClearSelection() { SelectBetween(0, 0); }

void InterfaceTextArea::InsertAtCaret(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                                      const std::u32string& s) {
  ClampCaret();
  if (text.size() >= maxLength) return;
  // Only what fits is inserted: with maxLength 10, 8 characters present and 5 to insert, 2 go in.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(maxLength - text.size(), s.size()));
  text.insert(caret, s, 0, n);
  caret += n;
  UpdateText(device, context);
}

bool InterfaceTextArea::OnChar(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                               std::uint32_t character) {
  // Keys go to the focused area. The result is true only when a character was inserted.
  InterfaceTextArea* area = Interface::FocusedTextArea;
  if (!area) return false;
  // Enter (13) and Tab (9) are consumed without inserting, and each drops a pending surrogate
  // half.
  if (character == 13) {
    area->pendingHighSurrogate = 0;
    // Copies: the callback may close the screen and destroy the area.
    const InterfaceObject::EventCallback callback = area->onEnter;
    const SharedPointer<CustomArg_t> arg = area->onEnterArg;
    if (callback) callback(area, arg, area->onEnterUser);
    return false;
  }
  if (character == 9) {
    area->pendingHighSurrogate = 0;
    if (area->nextTextArea) area->nextTextArea->FocusAtEnd();
    return false;
  }
  // Characters outside the basic plane come as two UTF-16 units; a unit without its partner is dropped.
  if (platform::kernel::IsHighSurrogate(character)) {
    area->pendingHighSurrogate = static_cast<char16_t>(character);
    return false;
  }
  if (platform::kernel::IsLowSurrogate(character)) {
    const std::uint32_t high = area->pendingHighSurrogate;
    area->pendingHighSurrogate = 0;
    if (high == 0) return false;
    // For example, 0xD83D then 0xDE00 combine into 0x1F600, which is stored as one char32_t.
    character = platform::kernel::CombineSurrogates(high, character);
  } else {
    area->pendingHighSurrogate = 0;
  }
  // Typed control characters (line breaks included), DEL and values past Unicode's range are
  // ignored before any selection is touched.
  if (character < 32 || character == 127 || character > 0x10FFFF) return false;
  if (area->HasSelection()) area->DeleteText(device, context, false);
  area->ClampCaret();
  // At maxLength, a selection already deleted is not replaced.
  if (area->text.size() >= area->maxLength) return false;
  area->text.insert(area->caret, 1, static_cast<char32_t>(character));
  ++area->caret;
  area->UpdateText(device, context);
  return true;
}

void InterfaceTextArea::InsertText(Graphics::Device_t* device, Graphics::DeviceContext_t* context,
                                   const std::string& utf8) {
  InterfaceTextArea* area = Interface::FocusedTextArea;
  if (!area) return;
  // Line feeds and carriage returns pass this filter, so a paste may insert them. Text beyond the
  // room left is cut by InsertAtCaret.
  const std::u32string s = Utf8ToUtf32(utf8);
  // Refused before anything changes: a rejected paste does not take the selection with it.
  if (std::any_of(s.begin(), s.end(), IsRefusedControl)) return;
  if (area->HasSelection()) area->DeleteText(device, context, false);
  area->InsertAtCaret(device, context, s);
}

bool InterfaceTextArea::DeleteText(Graphics::Device_t* device, Graphics::DeviceContext_t* context, bool forward) {
  ClampCaret();
  if (text.empty()) return false;
  // The selection is inclusive: start 2 and end 4 erase three characters and put the caret at 2.
  // The highlight is cleared before the erase.
  if (HasSelection()) {
    Graphics::Text_t* object = innerText.textObject;
    const std::size_t start = object->selectionStart;
    const std::size_t end = std::min(object->selectionEnd, text.size() - 1);
    caret = start;
    selectionAnchor = NoAnchor;
    object->selectionStart = object->selectionEnd = Graphics::NoSelection;
    object->Update(device ? device : GraphicsDevice, context);
    text.erase(start, end - start + 1);
    UpdateText(device, context);
    return true;
  }
  // forward deletes after the caret, otherwise before it and moves the caret back. At the matching
  // end of the text, nothing happens and the result is false.
  if (forward) {
    if (caret >= text.size()) return false;
    text.erase(caret, 1);
  } else {
    if (caret == 0) return false;
    text.erase(caret - 1, 1);
    --caret;
  }
  UpdateText(device, context);
  return true;
}

// ---- Mouse -------------------------------------------------------------------------------------------------------

std::size_t InterfaceTextArea::CharIndexAt(const VECTOR2<int, int>& pos) {
  Graphics::Text_t* object = innerText.textObject;
  if (!object) return 0;
  SharedPointer<Graphics::TextLayout_t> layout = object->GetLayout();
  if (!layout) return 0;
  const VECTOR2<int, int> origin = innerText.pixelPosition;
  const VECTOR2<int, int> size = innerText.pixelSize;
  // Removing scrollOffset moves the pointer into unscrolled layout space; the result is then
  // clamped to the text's box.
  const std::int64_t x = std::clamp<std::int64_t>(static_cast<std::int64_t>(pos.x) - origin.x - scrollOffset, 0,
                                                  std::max(size.x, 0));
  const std::int64_t y =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(pos.y) - origin.y, 0, std::max(size.y, 0));
  bool trailing = false, inside = false;
  std::size_t index = 0;
  layout->HitTest(static_cast<float>(x), static_cast<float>(y), &trailing, &inside, &index, Box(size), Start, Center);
  // A hit on a character's trailing half places the boundary after it, so the right half of
  // character 3 gives 4.
  return std::min(text.size(), trailing ? index + 1 : index);
}

void InterfaceTextArea::OnLeftButtonDown(const VECTOR2<int, int>& pos, TargetList&) {
  // The press fixes the anchor; dragging and the click then extend the selection from it.
  selectionAnchor = CharIndexAt(pos);
  Interface::SetFocusedTextArea(this);
  focused = true;
  caret = CharIndexAt(pos);
  UpdateCaret();
}

void InterfaceTextArea::OnMouseMove(const VECTOR2<int, int>& pos, const VECTOR2<int, int>&,
                                    InterfaceObject* hoverTarget) {
  // Releasing the button or leaving the area drops the anchor, so the next click clears the
  // selection rather than extending it.
  if (!leftPressed || hoverTarget != this) {
    selectionAnchor = NoAnchor;
    return;
  }
  if (selectionAnchor == NoAnchor) {
    ClearSelection();
  } else {
    SelectBetween(selectionAnchor, CharIndexAt(pos));
  }
}

void InterfaceTextArea::OnClick(const VECTOR2<int, int>& pos) {
  if (selectionAnchor == NoAnchor) {
    ClearSelection();
  } else {
    SelectBetween(selectionAnchor, CharIndexAt(pos));
    selectionAnchor = NoAnchor;
  }
  focused = true;
  caret = CharIndexAt(pos);
  UpdateCaret();
}

// ---- Drawing, layout and clipping ----------------------------------------------------------------------------------

void InterfaceTextArea::OnDraw(Graphics::DeviceContext_t* context, const std::int64_t& time) {
  background->PushToRenderQueue();
  const std::int64_t ms = Clock() / 10000;
  // The double modulo keeps the phase in 0..1099 even for a negative clock.
  const std::int64_t phase = ((ms % CaretPeriodMs) + CaretPeriodMs) % CaretPeriodMs;
  if (focused && phase < CaretShownMs) {
    caretRect.PushToRenderQueue();
  } else {
    caretRect.NotifyHidden();
  }
  innerText.PushToRenderQueue();
  if (placeholder && placeholder->visible) placeholder->Draw(context, time);
}

VECTOR4<int, int, int, int> InterfaceTextArea::TextClip() const {
  const VECTOR4<int, int, int, int> inner = padding.ToPixels(parent);  // {top, left, bottom, right}
  const int left = inner.y, right = inner.w;
  const VECTOR2<int, int> origin = innerText.pixelPosition;
  // The visible text width plus half of each padding: an area at 100 with width 200, paddings of
  // 10 and text at 110 give left 105 and right 295.
  return {origin.x - left / 2, origin.y, origin.x + (pixelSize.x - left - right) + right / 2,
          origin.y + pixelSize.y};
}

void InterfaceTextArea::LayoutText() {
  // The text and its children first get the bare text clip, then are narrowed by outerClipRect.
  const VECTOR4<int, int, int, int> clip = TextClip();
  innerText.baseClipRect = innerText.clipRect = clip;
  innerText.OnClipRectChanged(clip, false);
  for (std::size_t i = 0; i < innerText.children.size(); ++i) {
    SharedPointer<InterfaceObject> child = innerText.children[i];
    if (child) child->SetClipRect(clip, false);
  }
  innerText.clipRect = IntersectRect(clip, outerClipRect);
  innerText.OnClipRectChanged(outerClipRect, true);
  for (std::size_t i = 0; i < innerText.children.size(); ++i) {
    SharedPointer<InterfaceObject> child = innerText.children[i];
    if (child) child->SetClipRect(outerClipRect, true);
  }
}

void InterfaceTextArea::OnPositionChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) { LayoutText(); }
void InterfaceTextArea::OnSizeChanged(Graphics::Device_t*, Graphics::DeviceContext_t*) { LayoutText(); }

void InterfaceTextArea::OnLayoutDone() {
  LayoutText();
  // The layout rebuilt the text's and the caret's quads at their unscrolled places.
  UpdateCaret();
}

void InterfaceTextArea::OnClipRectChanged(const VECTOR4<int, int, int, int>& clip, bool intersect) {
  // Stored so that later layouts can narrow the text again. The text always intersects, while
  // background and caret follow the flag.
  outerClipRect = clip;
  innerText.SetClipRect(clip, true);
  // Background and caret are clipped like the area itself (in a scroll box, for one).
  background->SetClipRect(clip, intersect);
  caretRect.SetClipRect(clip, intersect);
}

void InterfaceTextArea::OnUpdateLayout() {
  innerText.UpdateLayout(true);
  background->UpdateLayout(true);
  caretRect.UpdateLayout(true);
  if (placeholder) placeholder->UpdateLayout(true);
}

void InterfaceTextArea::OnHidden() {
  background->NotifyHidden();
  caretRect.NotifyHidden();
  innerText.NotifyHidden();
  if (placeholder) placeholder->NotifyHidden();
}
