// Raw keyboard decoding and key bindings.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tests/support/headless_fixture.h"

namespace {

// One call of the text-area command hook as the tests record it; the defaulted equality lets whole
// vectors of calls be compared in EXPECT_EQ.
struct Command {
  int key;
  int action;
  int mode;
  bool operator==(const Command&) const = default;
};
// Filled by RecordCommand and emptied by SetUp and Take, so each check sees only the calls made
// since the previous Take.
std::vector<Command> gCommands;

// The third hook argument is ignored; only key, action and mode are compared.
void RecordCommand(int key, int action, const void*, int mode) { gCommands.push_back({key, action, mode}); }

// Lets gtest print a Command in failure messages, with the key in hex to match virtual-key
// constants such as 0x11.
std::ostream& operator<<(std::ostream& out, const Command& c) {
  return out << "{key 0x" << std::hex << c.key << std::dec << ", action " << c.action << ", mode " << c.mode << "}";
}

// Builds a raw keyboard record with only VKey, MakeCode and Flags set; e0 adds RI_KEY_E0 and
// released adds RI_KEY_BREAK, so Raw(VK_CONTROL, 0x1D, true) is a right-control press.
RAWKEYBOARD Raw(USHORT vkey, USHORT makeCode, bool e0, bool released = false) {
  RAWKEYBOARD kb{};
  kb.VKey = vkey;
  kb.MakeCode = makeCode;
  kb.Flags = static_cast<USHORT>((e0 ? RI_KEY_E0 : 0) | (released ? RI_KEY_BREAK : 0));
  return kb;
}

// Shift sides are told apart by scan code (0x2A left, 0x36 right), control, alt and enter by the
// E0 flag, and navigation keys without E0 come from the keypad and become VK_NUMPAD digits or
// VK_DECIMAL, while the same keys with E0 keep their own codes.
TEST(RawKeyboardDecoding, VirtualKeysTellSidesKeypadAndExtendedKeysApart) {
  struct Case {
    const char* name;
    RAWKEYBOARD record;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"left shift by scan code", Raw(VK_SHIFT, 0x2A, false), VK_LSHIFT},
      {"right shift by scan code", Raw(VK_SHIFT, 0x36, false), VK_RSHIFT},
      {"left control", Raw(VK_CONTROL, 0x1D, false), VK_LCONTROL},
      {"right control (E0)", Raw(VK_CONTROL, 0x1D, true), VK_RCONTROL},
      {"left alt", Raw(VK_MENU, 0x38, false), VK_LMENU},
      {"right alt (E0)", Raw(VK_MENU, 0x38, true), VK_RMENU},
      {"enter", Raw(VK_RETURN, 0x1C, false), VK_RETURN},
      {"keypad enter (E0)", Raw(VK_RETURN, 0x1C, true), VK_SEPARATOR},
      {"keypad 5 without NumLock", Raw(VK_CLEAR, 0x4C, false), VK_NUMPAD5},
      {"keypad 9 without NumLock", Raw(VK_PRIOR, 0x49, false), VK_NUMPAD9},
      {"keypad 3 without NumLock", Raw(VK_NEXT, 0x51, false), VK_NUMPAD3},
      {"keypad 1 without NumLock", Raw(VK_END, 0x4F, false), VK_NUMPAD1},
      {"keypad 7 without NumLock", Raw(VK_HOME, 0x47, false), VK_NUMPAD7},
      {"keypad 4 without NumLock", Raw(VK_LEFT, 0x4B, false), VK_NUMPAD4},
      {"keypad 8 without NumLock", Raw(VK_UP, 0x48, false), VK_NUMPAD8},
      {"keypad 6 without NumLock", Raw(VK_RIGHT, 0x4D, false), VK_NUMPAD6},
      {"keypad 2 without NumLock", Raw(VK_DOWN, 0x50, false), VK_NUMPAD2},
      {"keypad 0 without NumLock", Raw(VK_INSERT, 0x52, false), VK_NUMPAD0},
      {"keypad period without NumLock", Raw(VK_DELETE, 0x53, false), VK_DECIMAL},
      {"keypad 7 with NumLock", Raw(VK_NUMPAD7, 0x47, false), VK_NUMPAD7},
      {"home key (E0)", Raw(VK_HOME, 0x47, true), VK_HOME},
      {"left arrow key (E0)", Raw(VK_LEFT, 0x4B, true), VK_LEFT},
      {"delete key (E0)", Raw(VK_DELETE, 0x53, true), VK_DELETE},
      {"insert key (E0)", Raw(VK_INSERT, 0x52, true), VK_INSERT},
      {"letter", Raw('V', 0x2F, false), 'V'},
      {"escape", Raw(VK_ESCAPE, 0x01, false), VK_ESCAPE},
  };
  // The case name goes into the failure message, so a mismatch names the key that failed.
  for (const Case& c : cases) EXPECT_EQ(RawKeyboardVirtualKey(c.record), c.expected) << c.name;
}

// Each test starts with no recorded commands, the command hook pointed at RecordCommand, and the
// default bindings registered.
class KeyBindingTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    gCommands.clear();
    InterfaceHooks.handleTextAreaCommand = RecordCommand;
    RegisterDefaultKeyBindings();
  }
  // The second argument of HandleKeyEvent is the release flag; Press and Release differ only
  // there.
  void Press(std::uint32_t key) { HandleKeyEvent(key, false, 0); }
  void Release(std::uint32_t key) { HandleKeyEvent(key, true, 0); }
  // std::exchange hands back the recorded calls and leaves the record empty in one step.
  std::vector<Command> Take() { return std::exchange(gCommands, {}); }
};

// Virtual key 255 yields no command and adds nothing to KeysDown, while the two E0 control records
// give a right-control key down and then, from RI_KEY_BREAK alone, a key up.
TEST_F(KeyBindingTest, FakeKeyIsIgnoredAndReleaseFlagReleases) {
  InputEvent_t event;
  DecodeRawKeyboard(Raw(255, 0x2A, false), event);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(KeysDown.empty());
  DecodeRawKeyboard(Raw(VK_CONTROL, 0x1D, true), event);
  DecodeRawKeyboard(Raw(VK_CONTROL, 0x1D, true, true), event);
  EXPECT_EQ(Take(), (std::vector<Command>{{VK_RCONTROL, 0, KeyChange::KeyDown}, {VK_RCONTROL, 0, KeyChange::KeyUp}}));
}

// A binding with no modifiers fires on the bare key; the combination report comes before the key
// report both on press and on release.
TEST_F(KeyBindingTest, EscapeIsBoundAlone) {
  Press(VK_ESCAPE);
  EXPECT_EQ(Take(), (std::vector<Command>{{VK_ESCAPE, KeyAction::Escape, KeyChange::CombinationPressed},
                                          {VK_ESCAPE, KeyAction::Escape, KeyChange::KeyDown}}));
  Release(VK_ESCAPE);
  EXPECT_EQ(Take(), (std::vector<Command>{{VK_ESCAPE, KeyAction::Escape, KeyChange::CombinationReleased},
                                          {VK_ESCAPE, KeyAction::Escape, KeyChange::KeyUp}}));
}

// Both controls must give one paste per press, and auto-repeat presses while V is held must report
// nothing.
TEST_F(KeyBindingTest, ControlVPastesOncePerPressWithEitherControl) {
  for (std::uint32_t control : {VK_LCONTROL, VK_RCONTROL}) {
    SCOPED_TRACE(control == VK_LCONTROL ? "left control" : "right control");
    Press(control);
    EXPECT_EQ(Take(), (std::vector<Command>{{static_cast<int>(control), 0, KeyChange::KeyDown}}));
    Press('V');
    EXPECT_EQ(Take(), (std::vector<Command>{{'V', KeyAction::Paste, KeyChange::CombinationPressed},
                                            {'V', 0, KeyChange::KeyDown}}));
    // The active combination holds the key and its modifiers, here {control, 0}.
    KeyCombination_t active;
    EXPECT_TRUE(IsKeyCombinationActive('V', &active));
    EXPECT_EQ(active, (KeyCombination_t{'V', {control, 0}}));
    Press('V');  // auto-repeat
    Press('V');
    EXPECT_TRUE(Take().empty());
    Release('V');
    EXPECT_EQ(Take(), (std::vector<Command>{{'V', KeyAction::Paste, KeyChange::CombinationReleased},
                                            {'V', 0, KeyChange::KeyUp}}));
    Press('V');  // a second paste
    EXPECT_EQ(Take()[0], (Command{'V', KeyAction::Paste, KeyChange::CombinationPressed}));
    // Releasing the modifier ends the V combination before the control's own key up, so V's later
    // release reports only its key up.
    Release(control);  // takes every pressed combination out
    EXPECT_EQ(Take(), (std::vector<Command>{{'V', KeyAction::Paste, KeyChange::CombinationReleased},
                                            {static_cast<int>(control), 0, KeyChange::KeyUp}}));
    EXPECT_FALSE(IsKeyCombinationActive('V', &active));
    Release('V');
    EXPECT_EQ(Take(), (std::vector<Command>{{'V', 0, KeyChange::KeyUp}}));
    // HeldKeyCount returns to 0 after both keys are up, so the next loop turn starts clean.
    EXPECT_EQ(HeldKeyCount, 0);
  }
}

// With two modifiers held, V still gets a combination report, with action 0 because
// Shift+Control+V is unbound.
TEST_F(KeyBindingTest, ShiftControlVHasNoBinding) {
  Press(VK_LSHIFT);
  Press(VK_LCONTROL);
  Take();
  Press('V');
  EXPECT_EQ(Take(), (std::vector<Command>{{'V', 0, KeyChange::CombinationPressed}, {'V', 0, KeyChange::KeyDown}}));
  // The pressed combination is stored under both held modifiers, not just under the first.
  EXPECT_EQ(PressedCombinations.count(KeyCombination_t{'V', {VK_LSHIFT, VK_LCONTROL}}), 1u);
  // The release finds the combination through the full held set.
  Release('V');
  EXPECT_EQ(Take(), (std::vector<Command>{{'V', 0, KeyChange::CombinationReleased}, {'V', 0, KeyChange::KeyUp}}));
  EXPECT_TRUE(PressedCombinations.empty());
}

// With two modifiers already held, a third gets no key down and no KeysDown entry.
TEST_F(KeyBindingTest, AThirdModifierIsIgnoredButItsReleaseTakesCombinationsOut) {
  Press(VK_LCONTROL);
  Press(VK_LSHIFT);
  Press(VK_LMENU);  // third
  EXPECT_EQ(Take(), (std::vector<Command>{{VK_LCONTROL, 0, KeyChange::KeyDown}, {VK_LSHIFT, 0, KeyChange::KeyDown}}));
  EXPECT_EQ(KeysDown.count(KeyCombination_t{VK_LMENU, {0, 0}}), 0u);
  Press(VK_ESCAPE);
  Take();
  // Although the third modifier was never counted, releasing it still ends the held Escape
  // combination.
  Release(VK_LMENU);
  EXPECT_EQ(Take(), (std::vector<Command>{{VK_ESCAPE, 0, KeyChange::CombinationReleased}}));
  EXPECT_EQ(HeldKeyCount, 2);
}

// Paste already has a binding, so binding it again to Ctrl+P leaves Ctrl+P unbound and Right
// Ctrl+V still bound.
TEST_F(KeyBindingTest, ASecondRegistrationOfAnActionChangesNothing) {
  const KeyCombination_t other[] = {{'P', {VK_LCONTROL, 0}}};
  RegisterKeyBinding(other, 1, KeyAction::Paste);
  EXPECT_EQ(LookupKeyBinding(other[0]), KeyAction::None);
  EXPECT_EQ(LookupKeyBinding(KeyCombination_t{'V', {VK_RCONTROL, 0}}), KeyAction::Paste);
  // A combination already bound keeps its first action.
  const KeyCombination_t clash[] = {{VK_ESCAPE, {0, 0}}};
  // Action 7 is refused because Escape already has an action.
  RegisterKeyBinding(clash, 1, 7);
  EXPECT_EQ(LookupKeyBinding(clash[0]), KeyAction::Escape);
}

TEST_F(KeyBindingTest, ReleaseAllKeysReportsEverythingAndForgetsHeldModifiers) {
  int leftWindow = 0;
  // The hook lambda has no captures, so it reaches the local counter through this static pointer.
  static int* counter;
  counter = &leftWindow;
  InterfaceHooks.onMouseLeftWindow = [] {
    // Called with the interface locks held by this thread.
    EXPECT_GT(InterfaceMutex.GetLockCount(), 0);
    EXPECT_GT(RootObjectsMutex.GetLockCount(), 0);
    ++*counter;
  };
  Press(VK_RCONTROL);
  Press('V');
  Take();
  // With true, the mouse-left-window hook runs once; the held combination is reported first, then
  // each key up, V before control.
  ReleaseAllKeys(true);
  EXPECT_EQ(leftWindow, 1);
  EXPECT_EQ(Take(), (std::vector<Command>{{'V', KeyAction::Paste, KeyChange::CombinationReleased},
                                          {'V', 0, KeyChange::KeyUp},
                                          {VK_RCONTROL, 0, KeyChange::KeyUp}}));
  EXPECT_EQ(HeldKeyCount, 0);
  EXPECT_TRUE(KeysDown.empty());
  // No stale Control: V alone is no paste.
  Press('V');
  EXPECT_EQ(Take()[0], (Command{'V', 0, KeyChange::CombinationPressed}));
  // With false the hook does not run, so the counter stays at 1.
  ReleaseAllKeys(false);
  EXPECT_EQ(leftWindow, 1);
}

}  // namespace
