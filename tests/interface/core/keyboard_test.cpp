// The focused text area's keys, paste and focus loss, routed to a stand-in text area that records the calls.

#include <gtest/gtest.h>

#include "app/interface_hooks.h"
#include "app/keyboard.h"
#include "foundation/locks.h"
#include "interface/hooks.h"
#include "interface/text_area.h"
#include "platform/window.h"
#include "platform/window/testing.h"
#include "test_objects.h"

namespace interface_test {
namespace {

// The all-ones size_t that stands for no selection bound and no anchor.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

class Keyboard : public InterfaceTest {
 protected:
  // The area covers x 10..110 and y 10..30, so (20, 15) lands on it and (500, 300) does not. The
  // text "abc" with the caret at 2 leaves room to move one step left and one step right.
  void SetUp() override {
    InterfaceTest::SetUp();
    platform::window::UseHeadless();
    platform::window::testing::Reset();
    area = SharedPointer<InterfaceTextArea>(new InterfaceTextArea(PixelSize(100, 20), At(10, 10)));
    area->text = U"abc";
    area->caret = 2;
    Interface::AddRootObject(area);
  }
  // The hooks are restored before keys are released, so a key still held by a test, as in the
  // paste test, does not leak into the next one.
  void TearDown() override {
    InterfaceHooks = InterfaceHooks_t();
    ReleaseAllKeys(false);
    InterfaceTest::TearDown();
  }

  // Both are set because the area's focused flag is only a record and is not updated by the
  // interface when the area takes the focus.
  void Focus() {
    Interface::SetFocusedTextArea(area.Get());
    area->focused = true;
  }

  // Writes the range straight onto the text object, where the arrow keys clear it.
  void Select(std::size_t start, std::size_t end) {
    area->textObject.selectionStart = start;
    area->textObject.selectionEnd = end;
  }

  SharedPointer<InterfaceTextArea> area;
};

// Keys pressed before the focus, and keys pressed on a disabled area, must change nothing. Once
// the area is enabled, Backspace records false and Delete records true, while 'A' neither deletes
// anything nor updates the caret.
TEST_F(Keyboard, EditingKeysNeedAFocusedEnabledArea) {
  Interface::OnKeyDown(VK_BACK);
  Interface::OnKeyDown(VK_LEFT);
  Focus();
  area->Disable();
  Interface::OnKeyDown(VK_BACK);
  Interface::OnKeyDown(VK_LEFT);
  EXPECT_TRUE(area->deletions.empty());
  EXPECT_EQ(area->caret, 2u);
  area->Enable();
  Interface::OnKeyDown(VK_BACK);
  Interface::OnKeyDown(VK_DELETE);
  Interface::OnKeyDown('A');
  EXPECT_EQ(area->deletions, (std::vector<bool>{false, true}));
  EXPECT_EQ(area->caretUpdates, 0);
}

// InstallInterfaceHooks supplies onChar. 'a' arrives before the focus and 'c' after the area is
// disabled, so only 'b' is typed.
TEST_F(Keyboard, TypedCharactersGoToTheFocusedEnabledArea) {
  InstallInterfaceHooks();
  InterfaceHooks.onChar('a');
  Focus();
  InterfaceHooks.onChar('b');
  area->Disable();
  InterfaceHooks.onChar('c');
  EXPECT_EQ(area->typed, std::vector<std::uint32_t>{'b'});
}

// Caret 2 with selection 0..1: Left moves the caret to 1, clears the anchor and both bounds, and
// updates the text once. The two Rights then move 1 to 2 to 3 without another text update.
TEST_F(Keyboard, ArrowsMoveTheCaretAndEndTheSelection) {
  Focus();
  Select(0, 1);
  area->selectionAnchor = 0;
  Interface::OnKeyDown(VK_LEFT);
  EXPECT_EQ(area->caret, 1u);
  EXPECT_EQ(area->caretUpdates, 1);
  EXPECT_EQ(area->selectionAnchor, kNone);
  EXPECT_EQ(area->textObject.selectionStart, kNone);
  EXPECT_EQ(area->textObject.selectionEnd, kNone);
  EXPECT_EQ(area->textObject.updates, 1);
  Interface::OnKeyDown(VK_RIGHT);
  Interface::OnKeyDown(VK_RIGHT);
  EXPECT_EQ(area->caret, 3u);
  EXPECT_EQ(area->textObject.updates, 1);  // no selection left to clear
}

// Left at caret 0 and Right at caret 3, the length of "abc", do not move the caret. So the
// selection 1..1 is kept and the text is never updated.
TEST_F(Keyboard, ArrowsAtTheEndsChangeNothing) {
  Focus();
  Select(1, 1);
  area->caret = 0;
  Interface::OnKeyDown(VK_LEFT);
  area->caret = 3;
  Interface::OnKeyDown(VK_RIGHT);
  EXPECT_EQ(area->caretUpdates, 0);
  EXPECT_EQ(area->textObject.selectionStart, 1u);
  EXPECT_EQ(area->textObject.updates, 0);
}

// A press and release inside the area keep the focus. A click at (500, 300), outside it, clears
// the focus and calls LoseFocus exactly once.
TEST_F(Keyboard, AReleaseElsewhereTakesTheFocusAndTheReleaseOfAPressOnTheAreaKeepsIt) {
  Focus();
  ASSERT_TRUE(Interface::OnLeftButtonDown({20, 15}));
  Interface::OnLeftButtonUp({20, 15});
  EXPECT_EQ(Interface::FocusedTextArea, area.Get());
  EXPECT_EQ(area->focusLosses, 0);
  Click(500, 300);
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
  EXPECT_EQ(area->focusLosses, 1);
}

// The area already has the focus, so setting it again still costs one loss, and clearing the focus
// costs a second.
TEST_F(Keyboard, AnAreaTakingTheFocusMakesTheFocusedOneLoseIt) {
  Focus();
  Interface::SetFocusedTextArea(area.Get());  // also when it is the same area
  EXPECT_EQ(area->focusLosses, 1);
  Interface::SetFocusedTextArea(nullptr);
  EXPECT_EQ(area->focusLosses, 2);
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
}

// 'A' is held before the area takes the focus. The first paste with CombinationPressed releases it
// before inserting, and the wrapped hook checks that the focus is cleared while the releases pass
// through it and restored afterwards. The clipboard's UTF-16 text then arrives as UTF-8, with the
// final character taking two bytes.
TEST_F(Keyboard, TheFirstPasteReleasesHeldKeysThenPastes) {
  InstallInterfaceHooks();
  HandleKeyEvent('A', false, 0);  // held before the area gets the focus
  Focus();
  platform::window::testing::SetClipboardText(u"pasted\u00e9");
  // The key releases are reported while no area has the focus, so they cannot act on it.
  InterfaceHooks.handleTextAreaCommand = [](int key, int action, const void* extra, int mode) {
    if (Interface::FocusedTextArea) ADD_FAILURE() << "a release reached the area";
    Interface::HandleTextAreaCommand(key, action, extra, mode);
  };
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  {
    // KeysDown is guarded by KeyStateMutex, so it is read under the lock.
    LOCK keys(&KeyStateMutex);
    EXPECT_TRUE(KeysDown.empty());
  }
  EXPECT_EQ(Interface::FocusedTextArea, area.Get());
  EXPECT_TRUE(Interface::TextAreaKeysReleased);
  EXPECT_EQ(area->inserted, (std::vector<std::string>{"pasted\xc3\xa9"}));
  // Other actions and modes paste nothing.
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationReleased);
  Interface::HandleTextAreaCommand(VK_ESCAPE, KeyAction::Escape, nullptr, KeyChange::CombinationPressed);
  EXPECT_EQ(area->inserted.size(), 1u);
}

// Nothing is inserted while the clipboard is empty, nor while the area is disabled; the third
// attempt, enabled and with "x" on the clipboard, inserts once.
TEST_F(Keyboard, PasteNeedsTextOnTheClipboardAndAnEnabledArea) {
  Focus();
  platform::window::testing::ClearClipboard();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  platform::window::testing::SetClipboardText(u"x");
  area->Disable();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  EXPECT_TRUE(area->inserted.empty());
  area->Enable();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  EXPECT_EQ(area->inserted, std::vector<std::string>{"x"});
}

// While an area has the focus, any command leaves TextAreaKeysReleased set, even a KeyDown or key
// 0. A command that arrives with no focused area resets the flag to false.
TEST_F(Keyboard, CommandsWithoutAFocusedAreaResetTheKeyRelease) {
  Focus();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::KeyDown);
  EXPECT_TRUE(Interface::TextAreaKeysReleased);
  Interface::HandleTextAreaCommand(0, KeyAction::Paste, nullptr, KeyChange::KeyDown);  // key 0: nothing at all
  EXPECT_TRUE(Interface::TextAreaKeysReleased);
  Interface::SetFocusedTextArea(nullptr);
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::KeyDown);
  EXPECT_FALSE(Interface::TextAreaKeysReleased);
}

}  // namespace
}  // namespace interface_test
