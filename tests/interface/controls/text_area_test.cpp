// The text area: typing, the length limit, Enter and Tab, paste, deleting, the password display, the caret and the
// sideways scroll, mouse selection, the caret's blink, the placeholder and focus.

#include <string>
#include <vector>

#include "graphics/text/text.h"
#include "interface/text_area_input.h"
#include "platform/window.h"

#include "controls_fixture.h"

namespace controls_test {
namespace {

// The value both selection fields hold when nothing is selected.
constexpr std::size_t kNone = Graphics::NoSelection;
// The font size sets the caret's size: max(16 / 10, 2) = 2 pixels wide and 0.8 × 16 = 12.8, cut to
// 12, pixels tall.
constexpr int kFont = 16;

// Keeps every area made by a test, plus an optional placeholder, alive until ReleaseObjects.
class TextAreas : public ControlsTest {
 protected:
  void ReleaseObjects() override {
    areas.clear();
    placeholder.Reset();
  }

  // A 200 x 30 field at (100, 100 + 40 × its number) with 4 pixels of inner margin left and right.
  InterfaceTextArea* MakeArea(std::uint64_t maxLength, const std::u32string& text = U"", bool password = false) {
    // Each new area sits 40 pixels below the last: the first at y 100, the second at 140. Being 30
    // tall, they never overlap.
    const int y = 100 + 40 * static_cast<int>(areas.size());
    // With 4 pixels of margin on each side, 192 of the 200 pixels show text.
    SharedPointer<InterfaceTextArea> area = Add(new InterfaceTextArea(
        GraphicsDevice, Root(), nullptr, PixelSize(200, 30), Place(100, y), maxLength, FontSize_t(kFont),
        InterfaceMargin_t(0.0f, Pixels, 4.0f, Pixels), 0, text, {0.2f, 0.2f, 0.2f, 1.0f}, password, 0));
    areas.push_back(area);
    return area.Get();
  }

  // Sends each character as UTF-16 units, splitting code points above 0xFFFF into a surrogate
  // pair. For U+1F600, c − 0x10000 = 0xF600: the high half is 0xD800 + 0x3D = 0xD83D and the low
  // half is 0xDC00 + 0x200 = 0xDE00.
  static void Type(const std::u32string& text) {
    for (char32_t c : text) {
      if (c > 0xFFFF) {
        DispatchCharacter(0xD800 + ((c - 0x10000) >> 10));
        DispatchCharacter(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        DispatchCharacter(c);
      }
    }
  }

  // Returns the text as displayed, which is stars for a password field, while area->text holds
  // what was typed.
  static std::u32string Shown(InterfaceTextArea* area) { return area->innerText.textObject->text; }
  static std::pair<std::size_t, std::size_t> Selection(InterfaceTextArea* area) {
    return {area->innerText.textObject->selectionStart, area->innerText.textObject->selectionEnd};
  }

  // The window x of the middle of character i of the area's shown text.
  static int MiddleOf(InterfaceTextArea* area, std::uint32_t i) {
    // Asks the layout for the left edge (false) and the right edge (true) of character i, then
    // averages them. It adds the text's window x and the scroll offset, which is negative once the
    // text has scrolled left.
    SharedPointer<Graphics::TextLayout_t> layout = area->innerText.textObject->GetLayout();
    const VECTOR2<int, int> size = area->innerText.GetPixelSize();
    const VECTOR2<unsigned, unsigned> box(size.x, size.y);
    float before = 0, after = 0, y = 0;
    std::size_t index = 0;
    layout->GetCharacterPosition(i, false, &before, &y, &index, box, 0, 1);
    layout->GetCharacterPosition(i, true, &after, &y, &index, box, 0, 1);
    return area->innerText.GetPixelPosition().x + area->scrollOffset + static_cast<int>((before + after) / 2);
  }

  std::vector<SharedPointer<InterfaceTextArea>> areas;
  SharedPointer<InterfaceObject> placeholder;
};

// The limit is 6. "abc" puts the caret at 3; Left and "X12" give "abX12c" with the caret at 5.
// After that both a typed 'Z' and the pasted "more" are refused whole.
TEST_F(TextAreas, TypingInsertsAtTheCaretUpToTheLengthLimit) {
  InterfaceTextArea* area = MakeArea(6);
  area->FocusAtEnd();
  Type(U"abc");
  EXPECT_EQ(area->text, U"abc");
  EXPECT_EQ(area->caret, 3u);
  Interface::OnKeyDown(VK_LEFT);
  Type(U"X12");
  EXPECT_EQ(area->text, U"abX12c");
  EXPECT_EQ(area->caret, 5u);
  Type(U"Z");  // full
  InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, "more");
  EXPECT_EQ(area->text, U"abX12c");
  EXPECT_EQ(Shown(area), U"abX12c");
}

// Code units 1, 8, 27, 31 and 127 are dropped. So are a lone low surrogate and a high surrogate
// followed by 'x', although the 'x' itself is kept. A full pair counts as one character, so the
// caret ends at 4 after x, a, the pair and b.
TEST_F(TextAreas, ControlCharactersAreIgnoredAndSurrogatePairsMakeOneCharacter) {
  InterfaceTextArea* area = MakeArea(10);
  area->FocusAtEnd();
  for (std::uint32_t c : {1u, 8u, 27u, 31u, 127u}) DispatchCharacter(c);
  DispatchCharacter(0xDC00);  // the second half alone
  DispatchCharacter(0xD83D);  // the first half, then something else
  DispatchCharacter('x');
  Type(U"a\U0001F600b");
  EXPECT_EQ(area->text, U"xa\U0001F600b");
  EXPECT_EQ(area->caret, 4u);
}

// Enter (13) runs the callback with the area as sender and the user pointer it was set with;
// OnChar returns false and the text is unchanged. Tab (9) moves the focus to the next area with
// its caret at the end (6, the length of "second"). On the last area, Tab and Enter do nothing.
TEST_F(TextAreas, EnterCallsBackAndTabMovesAlongTheChain) {
  InterfaceTextArea* first = MakeArea(10, U"one");
  InterfaceTextArea* second = MakeArea(10, U"second");
  first->SetNextTextArea(second);
  int enters = 0;
  first->SetOnEnter(
      [&](InterfaceObject* sender, SharedPointer<InterfaceObject::CustomArg_t>, void* user) {
        EXPECT_EQ(sender, first);
        EXPECT_EQ(user, &enters);
        ++enters;
      },
      {}, &enters);
  first->FocusAtEnd();
  EXPECT_FALSE(InterfaceTextArea::OnChar(GraphicsDevice, GraphicsContext, 13));
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(first->text, U"one");
  DispatchCharacter(9);
  EXPECT_EQ(Interface::FocusedTextArea, second);
  EXPECT_FALSE(first->focused);
  EXPECT_TRUE(second->focused);
  EXPECT_EQ(second->caret, 6u);
  DispatchCharacter(9);  // the last field of the chain
  DispatchCharacter(13);  // no callback
  EXPECT_EQ(Interface::FocusedTextArea, second);
  EXPECT_EQ(second->text, U"second");
}

// A paste holding a tab is refused whole, while CR LF is allowed. "xy" plus "ab\r\ncd" is cut at
// the limit of 6, giving "xyab\r\n".
TEST_F(TextAreas, PasteIsFilteredAndCutAtTheLimit) {
  InterfaceTextArea* area = MakeArea(6, U"xy");
  area->FocusAtEnd();
  InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, "a\tb");
  EXPECT_EQ(area->text, U"xy");
  InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, "ab\r\ncd");
  EXPECT_EQ(area->text, U"xyab\r\n");
  EXPECT_EQ(area->caret, 6u);

  // A refused paste leaves a selection as it was; an accepted one replaces it.
  InterfaceTextArea* other = MakeArea(8, U"hello");
  other->FocusAtEnd();
  other->innerText.textObject->selectionStart = 1;
  other->innerText.textObject->selectionEnd = 3;
  InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, "bad\x7f");
  EXPECT_EQ(other->text, U"hello");
  EXPECT_EQ(Selection(other), std::make_pair(std::size_t{1}, std::size_t{3}));
  // The selection end is inclusive: (1, 3) covers "ell". Replacing it gives "h" + "été" + "o", and
  // the caret lands at 1 + 3 = 4.
  InterfaceTextArea::InsertText(GraphicsDevice, GraphicsContext, "\xc3\xa9t\xc3\xa9");  // "été"
  EXPECT_EQ(other->text, U"h\u00e9t\u00e9o");
  EXPECT_EQ(other->caret, 4u);
  EXPECT_EQ(Selection(other), std::make_pair(kNone, kNone));
}

// true deletes the character after the caret and false the one before it; each returns whether
// anything was removed. Neither works at its own end of the text. After the text is emptied from
// outside, the caret is pulled back to 0.
TEST_F(TextAreas, DeletingAtTheEndsChangesNothing) {
  InterfaceTextArea* area = MakeArea(10, U"abc");
  area->FocusAtEnd();
  EXPECT_FALSE(area->DeleteText(GraphicsDevice, GraphicsContext, true));
  area->caret = 0;
  EXPECT_FALSE(area->DeleteText(GraphicsDevice, GraphicsContext, false));
  EXPECT_TRUE(area->DeleteText(GraphicsDevice, GraphicsContext, true));
  EXPECT_EQ(area->text, U"bc");
  area->caret = 2;
  EXPECT_TRUE(area->DeleteText(GraphicsDevice, GraphicsContext, false));
  EXPECT_EQ(area->text, U"b");
  EXPECT_EQ(area->caret, 1u);
  area->text.clear();  // a screen emptied the field: the caret is kept within it
  EXPECT_FALSE(area->DeleteText(GraphicsDevice, GraphicsContext, false));
  EXPECT_EQ(area->caret, 0u);
}

// The field shows one star per code point, so the two-unit emoji adds a single star.
TEST_F(TextAreas, APasswordFieldShowsOneStarPerCharacter) {
  InterfaceTextArea* area = MakeArea(20, U"abcd", true);
  EXPECT_EQ(Shown(area), U"****");
  area->FocusAtEnd();
  Type(U"\U0001F600");
  EXPECT_EQ(area->text, U"abcd\U0001F600");
  EXPECT_EQ(Shown(area), U"*****");
  Interface::OnKeyDown(VK_BACK);
  EXPECT_EQ(Shown(area), U"****");
}

// 32 W's overflow the 192 visible pixels, so the scroll offset turns negative until the caret's
// right edge sits at 100 + 200 − 4 = 296. The text is drawn at its place plus that offset.
TEST_F(TextAreas, TheTextScrollsToKeepTheCaretInsideTheField) {
  InterfaceTextArea* area = MakeArea(100);
  area->FocusAtEnd();
  Type(U"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");  // far wider than the 192 visible pixels
  Frame();
  EXPECT_LT(area->scrollOffset, 0);
  const InterfaceRect& caret = area->caretRect.rect;
  EXPECT_EQ(caret.pixelPosition.x + caret.pixelSize.x, 100 + 200 - 4);  // its right edge at the right inner margin
  EXPECT_EQ(area->innerText.rect.pixelPosition.x, area->innerText.GetPixelPosition().x + area->scrollOffset);
  EXPECT_EQ(caret.pixelSize, (VECTOR2<int, int>{2, 12}));  // max(16 / 10, 2) x 0.8 of 16

  // 40 presses exceed the 32 characters, so the caret reaches 0. The scroll returns to 0 and the
  // text starts at 100 + 4 = 104.
  for (int i = 0; i < 40; ++i) Interface::OnKeyDown(VK_LEFT);
  EXPECT_EQ(area->caret, 0u);
  EXPECT_EQ(area->scrollOffset, 0);
  EXPECT_EQ(area->innerText.rect.pixelPosition.x, 104);
  EXPECT_LE(std::abs(caret.pixelPosition.x - 104), 2);
}

// Dragging from the middle of character 1 to the middle of character 4 selects 1 to 3 inclusive;
// the middle of 2 selects only (1, 1). On release the caret goes to 4 and the anchor is cleared.
// Typing X then replaces "bcd", giving "aXef" with the caret at 2.
TEST_F(TextAreas, TheMouseSelectsAndTheKeysActOnTheSelection) {
  InterfaceTextArea* area = MakeArea(20, U"abcdef");
  Frame();
  const int y = 115;
  Interface::OnLeftButtonDown({MiddleOf(area, 1), y});
  EXPECT_EQ(Interface::FocusedTextArea, area);
  EXPECT_EQ(area->caret, 1u);
  Interface::OnMouseMove({MiddleOf(area, 2), y});
  EXPECT_EQ(Selection(area), std::make_pair(std::size_t{1}, std::size_t{1}));
  Interface::OnMouseMove({MiddleOf(area, 4), y});
  EXPECT_EQ(Selection(area), std::make_pair(std::size_t{1}, std::size_t{3}));
  Interface::OnLeftButtonUp({MiddleOf(area, 4), y});
  EXPECT_EQ(Selection(area), std::make_pair(std::size_t{1}, std::size_t{3}));
  EXPECT_EQ(area->caret, 4u);
  EXPECT_EQ(area->selectionAnchor, InterfaceTextArea::NoAnchor);
  EXPECT_EQ(Interface::FocusedTextArea, area);  // the release of its own press keeps the focus

  Type(U"X");  // replaces the selection
  EXPECT_EQ(area->text, U"aXef");
  EXPECT_EQ(area->caret, 2u);

  // Dragging from the end to before the first character selects all; Backspace removes it.
  Interface::OnLeftButtonDown({290, y});
  Interface::OnMouseMove({100, y});
  Interface::OnLeftButtonUp({100, y});
  EXPECT_EQ(Selection(area), std::make_pair(std::size_t{0}, std::size_t{3}));
  Interface::OnKeyDown(VK_BACK);
  EXPECT_EQ(area->text, U"");
  EXPECT_EQ(Selection(area), std::make_pair(kNone, kNone));

  // An arrow key ends a selection; a plain click selects nothing.
  Type(U"hello");
  Interface::OnLeftButtonDown({MiddleOf(area, 0), y});
  Interface::OnMouseMove({MiddleOf(area, 3), y});
  Interface::OnLeftButtonUp({MiddleOf(area, 3), y});
  EXPECT_EQ(Selection(area), std::make_pair(std::size_t{0}, std::size_t{2}));
  Interface::OnKeyDown(VK_RIGHT);
  EXPECT_EQ(Selection(area), std::make_pair(kNone, kNone));
  EXPECT_EQ(area->caret, 4u);
  Click(MiddleOf(area, 2), y);
  EXPECT_EQ(Selection(area), std::make_pair(kNone, kNone));
  EXPECT_EQ(area->caret, 2u);
}

// While focused, the caret shows for the first 550 ms of each 1100 ms. For 123456, 123456 − 112 ×
// 1100 = 256, so it is shown. Unfocused, it never shows, while the background and the text are
// always queued.
TEST_F(TextAreas, TheCaretBlinksOnlyWhileFocused) {
  InterfaceTextArea* area = MakeArea(10, U"abc");
  struct Case {
    bool focused;
    std::int64_t milliseconds;
    bool caretShown;
  };
  const Case cases[] = {{true, 0, true},     {true, 549, true},     {true, 550, false}, {true, 1099, false},
                        {true, 1100, true},  {true, 123456, true},  {false, 0, false},  {false, 549, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    if (c.focused) {
      area->FocusAtEnd();
    } else {
      Interface::SetFocusedTextArea(nullptr);
    }
    // The time is set before Queued, which builds the frame at that moment.
    FakeMilliseconds = c.milliseconds;
    const std::vector<InterfaceRenderObject*> queued = Queued();
    EXPECT_EQ(Contains(queued, &area->caretRect), c.caretShown);
    EXPECT_TRUE(Contains(queued, area->background));
    EXPECT_TRUE(Contains(queued, &area->innerText));
  }
}

TEST_F(TextAreas, ThePlaceholderShowsWhileTheFieldIsEmptyAndUnfocused) {
  InterfaceTextArea* area = MakeArea(10);
  // The placeholder is a text inside the area and is hidden at first. SetPlaceholder shows it
  // while the field is empty and unfocused.
  placeholder = SharedPointer<InterfaceObject>(new InterfaceText(
      GraphicsDevice, area, nullptr, PixelSize(100, 20), Place(4, 5), std::string("User name"), FontSize_t(kFont),
      {0.5f, 0.5f, 0.5f, 1.0f}, 0, 1, false, {}));
  auto shown = [&] { return Contains(Queued(), static_cast<InterfaceRenderObject*>(placeholder.Get())); };
  placeholder->Hide();
  area->SetPlaceholder(placeholder);
  EXPECT_TRUE(shown());
  // (150, 115) lies inside the area from (100, 100) to (300, 130), so the click focuses it.
  Click(150, 115);  // focusing hides it
  EXPECT_FALSE(shown());
  Type(U"x");
  Click(500, 400);  // unfocused with text: still hidden
  EXPECT_FALSE(Interface::FocusedTextArea);
  EXPECT_FALSE(shown());
  area->FocusAtEnd();
  // Emptying the field while it is focused keeps the placeholder hidden. It only comes back once
  // the focus leaves.
  Interface::OnKeyDown(VK_BACK);
  EXPECT_FALSE(shown());
  Interface::SetFocusedTextArea(nullptr);
  EXPECT_TRUE(shown());
}

// These clip rectangles are left, top, right, bottom. The background and the caret are clipped to
// the box's 200 x 40. After scrolling up 100, the text's clip is empty and the background ends
// above y 0.
TEST_F(TextAreas, AnAreaInAScrollBoxIsClippedToTheBox) {
  SharedPointer<ScrollBox> box = Add(new ScrollBox(GraphicsDevice, Root(), nullptr, PixelSize(200, 40), Place(0, 0)));
  SharedPointer<InterfaceTextArea> area(new InterfaceTextArea(
      GraphicsDevice, box.Get(), nullptr, PixelSize(200, 30), Place(0, 5), 10, FontSize_t(kFont),
      InterfaceMargin_t(0.0f, Pixels, 4.0f, Pixels), 0, U"abc", {0.2f, 0.2f, 0.2f, 1.0f}, false, 0));
  box->AddChild(area);
  SharedPointer<InterfaceColorRect> below(new InterfaceColorRect(GraphicsDevice, box.Get(), nullptr,
                                                                 PixelSize(200, 200), Place(0, 40), kGreen));
  box->AddChild(below);
  area->FocusAtEnd();
  // Background and caret are cut at the box's edges (the scissor), the text by its own clip.
  const VECTOR4<int, int, int, int> boxRect{0, 0, 200, 40};
  EXPECT_EQ(area->background->clipRect, boxRect);
  EXPECT_EQ(area->caretRect.clipRect, boxRect);
  box->ScrollBy({0, -100});
  Frame();
  const VECTOR4<int, int, int, int> text = area->innerText.clipRect;
  EXPECT_TRUE(text.z <= text.x || text.w <= text.y);
  EXPECT_EQ(area->background->clipRect, boxRect);
  EXPECT_EQ(area->caretRect.clipRect, boxRect);
  EXPECT_LE(area->background->rect.pixelPosition.y + area->background->rect.pixelSize.y, 0);
  Root()->RemoveAllChildren();
}

// Removing the focused area from the root and dropping the fixture's references clears
// FocusedTextArea. A character typed afterwards has no target.
TEST_F(TextAreas, DestroyingTheFocusedAreaClearsTheFocus) {
  InterfaceTextArea* area = MakeArea(10, U"secret", true);
  area->FocusAtEnd();
  Root()->RemoveAllChildren();
  areas.clear();
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
  Type(U"x");  // nothing left to type into
}

}  // namespace
}  // namespace controls_test
