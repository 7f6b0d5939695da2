// Key bindings and raw keyboard input: raw records become virtual keys with left and right modifiers told apart;
// held modifiers and pressed combinations are tracked; changes go to the interface's key handler.
//
// Everything here runs on the frame thread, except the registration at start-up and IsKeyCombinationActive.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/window.h"
#include "process/input.h"

// A key plus the modifier keys held with it, in ascending order, empty slots 0.
struct KeyCombination_t {
  std::uint32_t virtualKey = 0;
  std::uint32_t heldKeys[2] = {0, 0};

  friend auto operator<=>(const KeyCombination_t& a, const KeyCombination_t& b) {
    if (a.virtualKey != b.virtualKey) return a.virtualKey <=> b.virtualKey;
    if (a.heldKeys[0] != b.heldKeys[0]) return a.heldKeys[0] <=> b.heldKeys[0];
    return a.heldKeys[1] <=> b.heldKeys[1];
  }
  friend bool operator==(const KeyCombination_t& a, const KeyCombination_t& b) = default;
};

// Action ids of the bindings; 0 is no binding.
namespace KeyAction {
constexpr int None = 0;
constexpr int Escape = 1;
constexpr int Paste = 2;
}  // namespace KeyAction

// The modes of a change reported to Interface::HandleTextAreaCommand.
namespace KeyChange {
constexpr int CombinationReleased = 0;
constexpr int CombinationPressed = 1;
constexpr int KeyUp = 2;
constexpr int KeyDown = 3;
}  // namespace KeyChange

extern std::map<KeyCombination_t, int> KeyBindings;
// The combinations of every registered action; only used to refuse a second registration of an action.
extern std::map<int, std::vector<KeyCombination_t>> KeyBindingActions;

// Modifier keys held now, in the order they went down (frame thread only).
extern std::uint32_t HeldKeys[2];
extern std::uint8_t HeldKeyCount;
// Guarded by KeyStateMutex: combinations pressed and not yet released, and every key down as {key, 0, 0}.
extern std::set<KeyCombination_t> PressedCombinations;
extern std::set<KeyCombination_t> KeysDown;

// Forgets every binding.
void ClearKeyBindings();
// Maps each of the count combinations to the action, unless the action is registered already (then nothing
// changes); a combination already mapped keeps its first action.
void RegisterKeyBinding(const KeyCombination_t* combinations, std::uint8_t count, int action);
// The action of exactly that combination, 0 when none.
int LookupKeyBinding(const KeyCombination_t& combination);
// The bindings of the launcher: Escape (action 1), and V with either Control key (paste, action 2).
void RegisterDefaultKeyBindings();

// {key, the held keys other than key in ascending order}.
void MakeKeyCombination(std::uint32_t key, KeyCombination_t* out);
// Builds the combination as MakeKeyCombination does and tells whether it is pressed now.
bool IsKeyCombinationActive(std::uint32_t key, KeyCombination_t* out);

bool IsModifierKey(std::uint32_t key);
// The virtual key a raw record stands for: left and right modifiers, keypad Enter (VK_SEPARATOR) and the keypad's
// navigation keys (without E0) as numeric keypad keys. 0 for the keyboard driver's fake key (VKey 255).
std::uint32_t RawKeyboardVirtualKey(const RAWKEYBOARD& keyboard);
void DecodeRawKeyboard(const RAWKEYBOARD& keyboard, const InputEvent_t& event);
void HandleKeyEvent(std::uint32_t key, bool released, std::int64_t time);
// Releases every pressed combination and key, reporting each; with resetHover the interface first hears that the
// mouse left the window.
void ReleaseAllKeys(bool resetHover);

// Start-up's input step: forgets held keys and registers the keyboard as a raw-input device of MainWindow
// (foreground only). False when the registration fails.
bool RegisterRawKeyboard();
