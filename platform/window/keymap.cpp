/*
 * Translates between three key numberings: HID usages as the back ends report them, set-1 scan
 * codes, and Windows virtual keys of the US layout. LookUpKey maps a usage by range for letters,
 * digits and the keypad, by a special case for Pause, and by a linear search of kKeys for the
 * rest. It then lets the layout's character replace the virtual key of letter and digit keys.
 * MapVirtualKeyImpl answers the reverse questions from the same tables, using US key positions
 * only.
 */
#include "platform/window/keymap.h"

#include "platform/window.h"

namespace platform::window {
namespace {

// One row of kKeys: a usage, its scan code without prefix, whether the key sends E0, and its US
// virtual key.
struct Entry {
  std::uint16_t usage;
  std::uint16_t scanCode;
  bool e0;
  std::uint16_t virtualKey;
};

// The keys of a 105-key keyboard, US layout. Letters and digits are filled in by LookUpKey.
constexpr Entry kKeys[] = {
    {40, 0x1C, false, VK_RETURN},     {41, 0x01, false, VK_ESCAPE},    {42, 0x0E, false, VK_BACK},
    {43, 0x0F, false, VK_TAB},        {44, 0x39, false, VK_SPACE},     {45, 0x0C, false, VK_OEM_MINUS},
    {46, 0x0D, false, VK_OEM_PLUS},   {47, 0x1A, false, VK_OEM_4},     {48, 0x1B, false, VK_OEM_6},
    {49, 0x2B, false, VK_OEM_5},      {50, 0x2B, false, VK_OEM_5},     {51, 0x27, false, VK_OEM_1},
    {52, 0x28, false, VK_OEM_7},      {53, 0x29, false, VK_OEM_3},     {54, 0x33, false, VK_OEM_COMMA},
    {55, 0x34, false, VK_OEM_PERIOD}, {56, 0x35, false, VK_OEM_2},     {57, 0x3A, false, VK_CAPITAL},
    {58, 0x3B, false, VK_F1},         {59, 0x3C, false, VK_F2},        {60, 0x3D, false, VK_F3},
    {61, 0x3E, false, VK_F4},         {62, 0x3F, false, VK_F5},        {63, 0x40, false, VK_F6},
    {64, 0x41, false, VK_F7},         {65, 0x42, false, VK_F8},        {66, 0x43, false, VK_F9},
    {67, 0x44, false, VK_F10},        {68, 0x57, false, VK_F11},       {69, 0x58, false, VK_F12},
    {70, 0x37, true, VK_SNAPSHOT},    {71, 0x46, false, VK_SCROLL},    {73, 0x52, true, VK_INSERT},
    {74, 0x47, true, VK_HOME},        {75, 0x49, true, VK_PRIOR},      {76, 0x53, true, VK_DELETE},
    {77, 0x4F, true, VK_END},         {78, 0x51, true, VK_NEXT},       {79, 0x4D, true, VK_RIGHT},
    {80, 0x4B, true, VK_LEFT},        {81, 0x50, true, VK_DOWN},       {82, 0x48, true, VK_UP},
    {83, 0x45, false, VK_NUMLOCK},    {84, 0x35, true, VK_DIVIDE},     {85, 0x37, false, VK_MULTIPLY},
    {86, 0x4A, false, VK_SUBTRACT},   {87, 0x4E, false, VK_ADD},       {88, 0x1C, true, VK_RETURN},
    {100, 0x56, false, VK_OEM_102},   {101, 0x5D, true, VK_APPS},      {224, 0x1D, false, VK_CONTROL},
    {225, 0x2A, false, VK_SHIFT},     {226, 0x38, false, VK_MENU},     {227, 0x5B, true, VK_LWIN},
    {228, 0x1D, true, VK_CONTROL},    {229, 0x36, false, VK_SHIFT},    {230, 0x38, true, VK_MENU},
    {231, 0x5C, true, VK_RWIN},
};

// Keypad 1-9, 0 and period (usages 89-99): scan code, virtual key with NumLock on, virtual key with it off.
struct KeypadEntry {
  // Row order must follow usages 89 to 99, because LookUpKey indexes this table by usage minus
  // Keypad1.
  std::uint16_t scanCode;
  std::uint16_t numLockOn;
  std::uint16_t numLockOff;
};
// Eleven rows for eleven usages. The NumLock-off keys carry no E0, which is how the reverse
// lookups tell them from the dedicated navigation keys.
constexpr KeypadEntry kKeypad[] = {
    {0x4F, VK_NUMPAD1, VK_END},  {0x50, VK_NUMPAD2, VK_DOWN},  {0x51, VK_NUMPAD3, VK_NEXT},
    {0x4B, VK_NUMPAD4, VK_LEFT}, {0x4C, VK_NUMPAD5, VK_CLEAR}, {0x4D, VK_NUMPAD6, VK_RIGHT},
    {0x47, VK_NUMPAD7, VK_HOME}, {0x48, VK_NUMPAD8, VK_UP},    {0x49, VK_NUMPAD9, VK_PRIOR},
    {0x52, VK_NUMPAD0, VK_INSERT}, {0x53, VK_DECIMAL, VK_DELETE},
};

// Set-1 scan codes of the letter row keys, A to Z in usage order (usages 4 to 29).
constexpr std::uint16_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Turns a layout character into the virtual key it names: 'q' gives 'Q', '7' gives '7'. Anything
// else gives 0, which means the key keeps its US virtual key.
std::uint16_t LayoutVirtualKey(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<std::uint16_t>('A' + (c - U'a'));
  if (c >= U'A' && c <= U'Z') return static_cast<std::uint16_t>(c);
  if (c >= U'0' && c <= U'9') return static_cast<std::uint16_t>(c);
  return 0;
}

}  // namespace

bool LookUpKey(std::uint16_t usage, bool numLock, char32_t layoutChar, KeyInfo* out) {
  KeyInfo info;
  // Letters: usage 4 gives scan 0x1E and 'A'; usage 29 gives the last kLetterScan entry and 'Z'.
  if (usage >= hid::A && usage <= hid::Z) {
    info.scanCode = kLetterScan[usage - hid::A];
    info.virtualKey = static_cast<std::uint16_t>('A' + (usage - hid::A));
  } else if (usage >= hid::Digit1 && usage <= hid::Digit0) {
    // Digits run 1 to 9, then 0. Usage 30 gives scan 0x02 and '1'; usage 39 gives 0x0B and '0'.
    info.scanCode = static_cast<std::uint16_t>(0x02 + (usage - hid::Digit1));
    info.virtualKey = usage == hid::Digit0 ? '0' : static_cast<std::uint16_t>('1' + (usage - hid::Digit1));
  } else if (usage >= hid::Keypad1 && usage <= hid::KeypadPeriod) {
    // Usage 89 gives index 0: scan 0x4F, VK_NUMPAD1 with NumLock on, VK_END with it off.
    const KeypadEntry& k = kKeypad[usage - hid::Keypad1];
    info.scanCode = k.scanCode;
    info.virtualKey = numLock ? k.numLockOn : k.numLockOff;
  } else if (usage == 72) {  // Pause: E1 1D 45
    info.scanCode = 0x1D;
    // Pause sends E1, not E0, so e0 stays false.
    info.e1 = true;
    info.virtualKey = VK_PAUSE;
  } else {
    // First matching row wins. A usage not in kKeys, such as 72's neighbours outside the table,
    // makes the whole lookup fail and leaves *out untouched.
    bool found = false;
    for (const Entry& e : kKeys) {
      if (e.usage == usage) {
        info.scanCode = e.scanCode;
        info.e0 = e.e0;
        info.virtualKey = e.virtualKey;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  // The layout decides the virtual key of letter and digit keys (Ctrl+V follows the layout's V).
  if (usage >= hid::A && usage <= hid::Digit0) {
    // The override covers usages 4 to 39. A layout character of a-z or 0-9 always wins: on a
    // layout whose Y key types 'z', that key's virtual key becomes 'Z' while its scan code stays
    // the one for Y.
    std::uint16_t vk = LayoutVirtualKey(layoutChar);
    if (vk != 0) info.virtualKey = vk;
  }
  *out = info;
  return true;
}

namespace {

// Scan code (with 0xE0 in the high byte for E0 keys) to virtual key, left and right told apart.
unsigned ScanToVirtualKeyEx(unsigned code) {
  // Only a high byte of 0 or 0xE0 is accepted. Any other prefix gives 0.
  bool e0 = (code & 0xFF00u) == 0xE000u;
  unsigned scan = code & 0xFFu;
  if ((code & 0xFF00u) != 0 && !e0) return 0;
  switch (scan) {
    // Shift has no E0 form in these tables, so E0 2A and E0 36 give 0. Control and Alt use E0 to
    // tell right from left.
    case 0x2A: return e0 ? 0 : VK_LSHIFT;
    case 0x36: return e0 ? 0 : VK_RSHIFT;
    case 0x1D: return e0 ? VK_RCONTROL : VK_LCONTROL;
    case 0x38: return e0 ? VK_RMENU : VK_LMENU;
    default: break;
  }
  // Letters are checked before kKeys. No letter scan code appears in kKeys, so order does not
  // change the answer.
  for (std::uint16_t u = hid::A; u <= hid::Z; ++u)
    if (!e0 && kLetterScan[u - hid::A] == scan) return 'A' + (u - hid::A);
  // Scan 0x02 gives '1', and so on to 0x0A, which gives '9'; 0x0B gives '0'.
  if (!e0 && scan >= 0x02 && scan <= 0x0B) return scan == 0x0B ? '0' : '1' + (scan - 0x02);
  // Keypad keys without E0 map to their navigation keys, as the layout's table has them.
  for (const KeypadEntry& k : kKeypad)
    if (!e0 && k.scanCode == scan) return k.numLockOff;
  // The remaining keys need scan code and E0 both to match. For example, 0x1C gives VK_RETURN from
  // usage 40, and 0xE01C gives it from usage 88.
  for (const Entry& e : kKeys)
    if (e.scanCode == scan && e.e0 == e0) return e.virtualKey;
  return 0;
}

// Returns the scan code with 0xE0 in the high byte for extended keys, and 0 for unknown virtual
// keys. The generic Shift, Control and Alt keys give the left key's code.
unsigned VirtualKeyToScanEx(unsigned vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_SHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_LCONTROL: case VK_CONTROL: return 0x1D;
    case VK_RCONTROL: return 0xE01D;
    case VK_LMENU: case VK_MENU: return 0x38;
    case VK_RMENU: return 0xE038;
    default: break;
  }
  // Virtual keys 'A' to 'Z' index kLetterScan directly: 'C' gives kLetterScan[2].
  if (vk >= 'A' && vk <= 'Z') return kLetterScan[vk - 'A'];
  if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
  if (vk == '0') return 0x0B;
  // Only the NumLock-on keys match here. VK_HOME falls through to kKeys and gives 0xE047, while
  // VK_NUMPAD7 gives 0x47.
  for (const KeypadEntry& k : kKeypad)
    if (k.numLockOn == vk) return k.scanCode;
  // Navigation keys map to the dedicated (E0) keys; the keypad's share their scan codes without E0.
  for (const Entry& e : kKeys)
    if (e.virtualKey == vk) return e.e0 ? (0xE000u | e.scanCode) : e.scanCode;
  // VK_CLEAR is in no kKeys row, so it is reached only here, as keypad 5.
  if (vk == VK_CLEAR) return 0x4C;
  return 0;
}

}  // namespace

// Handles the four MapVirtualKeyW directions plus VK_TO_CHAR. Any other map type answers 0.
unsigned MapVirtualKeyImpl(unsigned code, unsigned mapType) {
  switch (mapType) {
    case MAPVK_VSC_TO_VK_EX:
      return ScanToVirtualKeyEx(code);
    case MAPVK_VSC_TO_VK: {
      // The prefix is dropped before the lookup, so 0xE01D reads as 0x1D, maps to VK_LCONTROL, and
      // is folded to VK_CONTROL below.
      unsigned vk = ScanToVirtualKeyEx(code & 0xFFu);
      if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
      if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
      if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
      return vk;
    }
    case MAPVK_VK_TO_VSC_EX:
      return VirtualKeyToScanEx(code);
    case MAPVK_VK_TO_VSC:
      // The prefix is dropped: VK_RCONTROL gives 0x1D, not 0xE01D.
      return VirtualKeyToScanEx(code) & 0xFFu;
    case MAPVK_VK_TO_CHAR:
      // Letters come back as their capitals and digits as themselves. VK_NUMPAD3 gives '3'. Keys
      // that type no character, and punctuation, give 0.
      if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == VK_SPACE) return code;
      if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return '0' + (code - VK_NUMPAD0);
      return 0;
    default:
      return 0;
  }
}

}  // namespace platform::window
