// The focused text area's keys, paste and focus loss, routed by the interface's key and key-binding entry points.

#include <gtest/gtest.h>

#include "interface/hooks.h"
#include "platform/window.h"
#include "process/interface_hooks.h"
#include "process/keyboard.h"

#include "controls_fixture.h"

namespace controls_test {
namespace {

// The value both selection fields hold when nothing is selected; the arrow test also expects it in
// selectionAnchor once a selection ends.
constexpr std::size_t kNone = Graphics::NoSelection;

// Each test starts with one 100 x 20 text area holding "abc" at (10, 10), with the caret inside
// it. Default key bindings are registered in SetUp and cleared in TearDown, so each test starts
// with the same bindings.
class Keyboard : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The 20 after the place is the length limit; it is passed in the same position that MakeArea
    // in the text area tests fills with maxLength.
    area = Add(new InterfaceTextArea(GraphicsDevice, Root(), nullptr, PixelSize(100, 20), Place(10, 10), 20,
                                     FontSize_t(16), InterfaceMargin_t(), 0, U"abc", kBlack, false, 0));
    // Caret 2 lies between 'b' and 'c'. Backspace therefore removes 'b' ("ac", caret 1), and
    // Delete then removes 'c' ("a").
    area->caret = 2;
    RegisterDefaultKeyBindings();
  }
  void TearDown() override {
    // Hooks installed by a test hold lambdas, such as the checking wrapper of the first paste
    // test. Resetting them here keeps them from reaching the next test. Held keys and bindings are
    // cleared for the same reason.
    InterfaceHooks = InterfaceHooks_t();
    ReleaseAllKeys(false);
    ClearKeyBindings();
    ControlsTest::TearDown();
  }
  void ReleaseObjects() override { area.Reset(); }

  // Sets both the interface's focused area and the area's own flag, because the tests check both.
  // SetFocusedTextArea(nullptr) clears the flag, as the focus tests show.
  void Focus() {
    Interface::SetFocusedTextArea(area.Get());
    area->focused = true;
  }

  // Writes the text object's selection directly, so a test can start with a selection without
  // dragging the mouse.
  void Select(std::size_t start, std::size_t end) {
    area->innerText.textObject->selectionStart = start;
    area->innerText.textObject->selectionEnd = end;
  }
  std::pair<std::size_t, std::size_t> Selection() const {
    return {area->innerText.textObject->selectionStart, area->innerText.textObject->selectionEnd};
  }

  SharedPointer<InterfaceTextArea> area;
};

// Backspace and Left are pressed first with no focus and then with the area disabled; neither
// changes the text or the caret. A key-down of 'A' inserts nothing, because characters arrive only
// through the onChar hook.
TEST_F(Keyboard, EditingKeysNeedAFocusedEnabledArea) {
  Interface::OnKeyDown(VK_BACK);
  Interface::OnKeyDown(VK_LEFT);
  Focus();
  area->Disable();
  Interface::OnKeyDown(VK_BACK);
  Interface::OnKeyDown(VK_LEFT);
  EXPECT_EQ(area->text, U"abc");
  EXPECT_EQ(area->caret, 2u);
  area->Enable();
  Interface::OnKeyDown(VK_BACK);
  EXPECT_EQ(area->text, U"ac");
  EXPECT_EQ(area->caret, 1u);
  Interface::OnKeyDown(VK_DELETE);
  EXPECT_EQ(area->text, U"a");
  Interface::OnKeyDown('A');
  EXPECT_EQ(area->text, U"a");
  EXPECT_EQ(area->caret, 1u);
}

// 'a' comes before the focus and is dropped. 'b' goes in at caret 2, giving "abbc". 'c' comes
// after Disable and is dropped.
TEST_F(Keyboard, TypedCharactersGoToTheFocusedEnabledArea) {
  InstallInterfaceHooks();
  InterfaceHooks.onChar('a');
  Focus();
  InterfaceHooks.onChar('b');
  area->Disable();
  InterfaceHooks.onChar('c');
  EXPECT_EQ(area->text, U"abbc");
}

// With the selection (0, 1) and anchor 0, Left moves the caret one step from 2 to 1 rather than to
// the selection's start. It also clears both the anchor and the selection.
TEST_F(Keyboard, ArrowsMoveTheCaretAndEndTheSelection) {
  Focus();
  Select(0, 1);
  area->selectionAnchor = 0;
  Interface::OnKeyDown(VK_LEFT);
  EXPECT_EQ(area->caret, 1u);
  EXPECT_EQ(area->selectionAnchor, kNone);
  EXPECT_EQ(Selection(), std::make_pair(kNone, kNone));
  Interface::OnKeyDown(VK_RIGHT);
  Interface::OnKeyDown(VK_RIGHT);
  EXPECT_EQ(area->caret, 3u);
}

// Left at caret 0 and Right at caret 3 move nothing, so the (1, 1) selection is left as it was,
// unlike when an arrow does move the caret.
TEST_F(Keyboard, ArrowsAtTheEndsChangeNothing) {
  Focus();
  Select(1, 1);
  area->caret = 0;
  Interface::OnKeyDown(VK_LEFT);
  EXPECT_EQ(area->caret, 0u);
  area->caret = 3;
  Interface::OnKeyDown(VK_RIGHT);
  EXPECT_EQ(area->caret, 3u);
  EXPECT_EQ(Selection(), std::make_pair(std::size_t{1}, std::size_t{1}));
}

TEST_F(Keyboard, AReleaseElsewhereTakesTheFocusAndTheReleaseOfAPressOnTheAreaKeepsIt) {
  // (20, 15) lies inside the area's rectangle from (10, 10) to (110, 30), so the press focuses it.
  ASSERT_TRUE(Interface::OnLeftButtonDown({20, 15}));
  EXPECT_EQ(Interface::FocusedTextArea, area.Get());
  Interface::OnLeftButtonUp({20, 15});
  EXPECT_EQ(Interface::FocusedTextArea, area.Get());
  EXPECT_TRUE(area->focused);
  Click(500, 300);
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
  EXPECT_FALSE(area->focused);
}

// Focusing a second area clears the first one's flag. Clearing the focus clears the flag of
// whichever area had it.
TEST_F(Keyboard, AnAreaTakingTheFocusMakesTheFocusedOneLoseIt) {
  SharedPointer<InterfaceTextArea> other =
      Add(new InterfaceTextArea(GraphicsDevice, Root(), nullptr, PixelSize(100, 20), Place(10, 40), 20,
                                FontSize_t(16), InterfaceMargin_t(), 0, U"", kBlack, false, 0));
  Focus();
  other->FocusAtEnd();
  EXPECT_FALSE(area->focused);
  EXPECT_TRUE(other->focused);
  EXPECT_EQ(Interface::FocusedTextArea, other.Get());
  Interface::SetFocusedTextArea(nullptr);
  EXPECT_FALSE(other->focused);
  EXPECT_EQ(Interface::FocusedTextArea, nullptr);
  Root()->RemoveChild(other);
}

TEST_F(Keyboard, TheFirstPasteReleasesHeldKeysThenPastes) {
  InstallInterfaceHooks();
  // Left Control goes into KeysDown before any area has the focus.
  HandleKeyEvent(VK_LCONTROL, false, 0);  // held before the area gets the focus
  Focus();
  area->caret = 3;
  platform::window::testing::SetClipboardText(u"pasted\u00e9");
  // The key releases are reported while no area has the focus, so they cannot act on it.
  InterfaceHooks.handleTextAreaCommand = [](int key, int action, const void* extra, int mode) {
    if (Interface::FocusedTextArea) ADD_FAILURE() << "a release reached the area";
    Interface::HandleTextAreaCommand(key, action, extra, mode);
  };
  // The first paste empties KeysDown and gives the focus back to the area. It sets
  // TextAreaKeysReleased and then inserts the clipboard text at caret 3.
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  {
    LOCK keys(&KeyStateMutex);
    EXPECT_TRUE(KeysDown.empty());
  }
  EXPECT_EQ(Interface::FocusedTextArea, area.Get());
  EXPECT_TRUE(Interface::TextAreaKeysReleased);
  EXPECT_EQ(area->text, U"abcpasted\u00e9");
  // Other actions and modes paste nothing.
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationReleased);
  Interface::HandleTextAreaCommand(VK_ESCAPE, KeyAction::Escape, nullptr, KeyChange::CombinationPressed);
  EXPECT_EQ(area->text, U"abcpasted\u00e9");
}

TEST_F(Keyboard, TheUsersFirstControlVAfterTheFocusPastes) {
  // Control goes down after the focus arrived: the first key report releases what was held, but not the Control
  // that is starting this very shortcut.
  InstallInterfaceHooks();
  HandleKeyEvent(VK_LSHIFT, false, 0);  // held from before: released
  Focus();
  area->caret = 3;
  platform::window::testing::SetClipboardText(u"!");
  // This is the first key report since the focus arrived, so it sets TextAreaKeysReleased and
  // releases the Shift held from before.
  HandleKeyEvent(VK_LCONTROL, false, 0);
  EXPECT_TRUE(Interface::TextAreaKeysReleased);
  // V is pressed and released while Control is held, so the clipboard "!" is pasted once, giving
  // "abc!".
  HandleKeyEvent('V', false, 0);
  HandleKeyEvent('V', true, 0);
  HandleKeyEvent(VK_LCONTROL, true, 0);
  EXPECT_EQ(area->text, U"abc!");
  {
    LOCK keys(&KeyStateMutex);
    EXPECT_TRUE(KeysDown.empty());
  }
  // Again: still one paste per press.
  HandleKeyEvent(VK_RCONTROL, false, 0);
  // The release has already happened, so this second Control+V (with Right Control) pastes once
  // more, giving "abc!!".
  HandleKeyEvent('V', false, 0);
  HandleKeyEvent('V', true, 0);
  HandleKeyEvent(VK_RCONTROL, true, 0);
  EXPECT_EQ(area->text, U"abc!!");
}

// An empty clipboard pastes nothing, and a disabled area takes nothing even with "x" on the
// clipboard. After Enable the same command appends "x".
TEST_F(Keyboard, PasteNeedsTextOnTheClipboardAndAnEnabledArea) {
  Focus();
  area->caret = 3;
  platform::window::testing::ClearClipboard();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  platform::window::testing::SetClipboardText(u"x");
  area->Disable();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  EXPECT_EQ(area->text, U"abc");
  area->Enable();
  Interface::HandleTextAreaCommand('V', KeyAction::Paste, nullptr, KeyChange::CombinationPressed);
  EXPECT_EQ(area->text, U"abcx");
}

// A command sets TextAreaKeysReleased while an area has the focus, and a command with key 0 leaves
// it set. A command with no focused area sets it back to false.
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
}  // namespace controls_test
