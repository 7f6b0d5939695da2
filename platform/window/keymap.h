// Keyboard tables: USB HID keyboard usages (page 7, which SDL's scan codes are) to PC/AT set-1 scan codes and
// Windows virtual keys of the US layout.
#pragma once

#include <cstdint>

namespace platform::window {

struct KeyInfo {
  std::uint16_t scanCode = 0;  // set 1, without the prefix
  bool e0 = false;             // extended key (E0 prefix)
  bool e1 = false;             // Pause (E1 prefix)
  std::uint16_t virtualKey = 0;  // VK_SHIFT/VK_CONTROL/VK_MENU for either side, as raw input and WM_KEYDOWN give them
};

// USB HID usages of the keys the layer treats specially.
namespace hid {
constexpr std::uint16_t A = 4, Z = 29, Digit1 = 30, Digit0 = 39, Enter = 40, Escape = 41, Backspace = 42, Tab = 43,
                        Space = 44, F10 = 67, Delete = 76, KeypadEnter = 88, Keypad1 = 89, Keypad0 = 98,
                        KeypadPeriod = 99, LeftControl = 224, LeftShift = 225, LeftAlt = 226, LeftGui = 227,
                        RightControl = 228, RightShift = 229, RightAlt = 230, RightGui = 231;
}

// The key of a HID usage, false for keys the layer does not know. Keypad digits and the keypad period give the
// numeric virtual keys with NumLock on and the navigation keys (without E0) with it off, as on Windows.
// layoutChar, when a-z or 0-9, is what the keyboard layout puts on the key and decides the virtual key of letter
// and digit keys.
bool LookUpKey(std::uint16_t usage, bool numLock, char32_t layoutChar, KeyInfo* out);

// MapVirtualKeyW.
unsigned MapVirtualKeyImpl(unsigned code, unsigned mapType);

}  // namespace platform::window
