/*
 * Turns raw keyboard records into key-down, key-up and combination changes, and reports them to
 * the interface's text-area command handler. DecodeRawKeyboard maps a record to a virtual key.
 * HandleKeyEvent then updates the held modifiers (HeldKeys, frame thread only) and, under
 * KeyStateMutex, the PressedCombinations and KeysDown sets. It collects its reports and sends them
 * only after that lock is released. Bindings map each exact combination to an action id, which
 * travels with each report. ReleaseAllKeys empties both sets and reports every entry, and
 * RegisterRawKeyboard is what makes the window receive the raw records at all.
 */
#include "process/keyboard.h"

#include <algorithm>

#include "foundation/locks.h"
#include "platform/kernel.h"
#include "process/globals.h"
#include "process/interface_hooks.h"

std::map<KeyCombination_t, int> KeyBindings;
std::map<int, std::vector<KeyCombination_t>> KeyBindingActions;
std::uint32_t HeldKeys[2] = {0, 0};
std::uint8_t HeldKeyCount = 0;
std::set<KeyCombination_t> PressedCombinations;
std::set<KeyCombination_t> KeysDown;

namespace {

// One pending handler call: the key, its bound action (0 for none) and the KeyChange mode.
struct KeyReport {
  std::uint32_t key;
  int action;
  int mode;
};

// A combination with no held modifiers: the form KeysDown stores, and the one a key's own binding
// is looked up by.
KeyCombination_t SingleKey(std::uint32_t key) {
  KeyCombination_t c;
  c.virtualKey = key;
  return c;
}

// Reports go out after KeyStateMutex is released: the handler takes the interface locks, which come first.
void Report(const std::vector<KeyReport>& reports) {
  // Without a handler the collected reports are dropped; the key state was already updated by the
  // caller.
  if (InterfaceHooks.handleTextAreaCommand == nullptr) return;
  for (const KeyReport& r : reports)
    InterfaceHooks.handleTextAreaCommand(static_cast<int>(r.key), r.action, nullptr, r.mode);
}

}  // namespace

void ClearKeyBindings() {
  KeyBindings.clear();
  KeyBindingActions.clear();
}

void RegisterKeyBinding(const KeyCombination_t* combinations, std::uint8_t count, int action) {
  // An action registered before stays as it is, even when new combinations are given;
  // ClearKeyBindings must run first to change it.
  if (KeyBindingActions.count(action) != 0) return;
  std::vector<KeyCombination_t>& list = KeyBindingActions[action];
  for (std::uint8_t i = 0; i < count; ++i) {
    list.push_back(combinations[i]);
    KeyBindings.emplace(combinations[i], action);  // a combination already mapped keeps its first action
  }
}

int LookupKeyBinding(const KeyCombination_t& combination) {
  auto it = KeyBindings.find(combination);
  return it != KeyBindings.end() ? it->second : KeyAction::None;
}

void RegisterDefaultKeyBindings() {
  ClearKeyBindings();
  // Escape alone: both held slots 0.
  const KeyCombination_t escape[] = {{VK_ESCAPE, {0, 0}}};
  RegisterKeyBinding(escape, 1, KeyAction::Escape);
  // Two combinations for one action, because RawKeyboardVirtualKey splits Control into VK_LCONTROL
  // and VK_RCONTROL, so VK_CONTROL is never held.
  const KeyCombination_t paste[] = {{'V', {VK_LCONTROL, 0}}, {'V', {VK_RCONTROL, 0}}};
  RegisterKeyBinding(paste, 2, KeyAction::Paste);
}

// The key is skipped among the held keys, so a modifier never pairs with itself. The two slots are
// sorted, so that Shift then Control and Control then Shift give the same map key: HeldKeys
// {VK_RCONTROL (0xA3), VK_LSHIFT (0xA0)} with key 'V' gives {'V', {0xA0, 0xA3}}.
void MakeKeyCombination(std::uint32_t key, KeyCombination_t* out) {
  std::uint32_t held[2] = {0, 0};
  int n = 0;
  for (int i = 0; i < HeldKeyCount && i < 2; ++i)
    if (HeldKeys[i] != key) held[n++] = HeldKeys[i];
  // Only two real keys are swapped; with one held key, the 0 in slot 1 must not move in front of
  // it.
  if (n == 2 && held[1] < held[0]) std::swap(held[0], held[1]);
  out->virtualKey = key;
  out->heldKeys[0] = held[0];
  out->heldKeys[1] = held[1];
}

bool IsKeyCombinationActive(std::uint32_t key, KeyCombination_t* out) {
  MakeKeyCombination(key, out);
  // A shared lock lets callers off the frame thread read PressedCombinations; HandleKeyEvent holds
  // the lock exclusively only for short set updates.
  KeyStateMutex.LockShared(INFINITE);
  const bool active = PressedCombinations.count(*out) != 0;
  KeyStateMutex.UnlockShared();
  return active;
}

bool IsModifierKey(std::uint32_t key) {
  // VK_SHIFT, VK_CONTROL, VK_MENU, and the six left and right variants from VK_LSHIFT to VK_RMENU.
  return (key >= VK_SHIFT && key <= VK_MENU) || (key >= VK_LSHIFT && key <= VK_RMENU);
}

std::uint32_t RawKeyboardVirtualKey(const RAWKEYBOARD& keyboard) {
  if (keyboard.VKey == 255) return 0;  // a fake key of the keyboard driver
  const bool e0 = (keyboard.Flags & RI_KEY_E0) != 0;
  const std::uint32_t key = keyboard.VKey;
  switch (key) {
    // The right Shift carries no E0 flag, so the scan code tells left from right.
    case VK_SHIFT: return MapVirtualKeyW(keyboard.MakeCode, MAPVK_VSC_TO_VK_EX);
    // E0 marks the right-hand Control and Alt.
    case VK_CONTROL: return e0 ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return e0 ? VK_RMENU : VK_LMENU;
    // Keypad Enter carries E0; as VK_SEPARATOR it can be bound apart from the main Enter.
    case VK_RETURN: return e0 ? VK_SEPARATOR : key;
    default: break;
  }
  // With E0 the key comes from the separate navigation block and keeps its code.
  if (e0) return key;
  // Without E0 the navigation keys are the keypad's.
  switch (key) {
    case VK_CLEAR: return VK_NUMPAD5;
    case VK_PRIOR: return VK_NUMPAD9;
    case VK_NEXT: return VK_NUMPAD3;
    case VK_END: return VK_NUMPAD1;
    case VK_HOME: return VK_NUMPAD7;
    case VK_LEFT: return VK_NUMPAD4;
    case VK_UP: return VK_NUMPAD8;
    case VK_RIGHT: return VK_NUMPAD6;
    case VK_DOWN: return VK_NUMPAD2;
    case VK_INSERT: return VK_NUMPAD0;
    case VK_DELETE: return VK_DECIMAL;
    default: return key;
  }
}

void DecodeRawKeyboard(const RAWKEYBOARD& keyboard, const InputEvent_t& event) {
  // The fake key is dropped here too, so 0 never reaches HandleKeyEvent.
  if (keyboard.VKey == 255) return;
  HandleKeyEvent(RawKeyboardVirtualKey(keyboard), (keyboard.Flags & RI_KEY_BREAK) != 0, event.time);
}

// There are three cases: a modifier, a press of another key, and a release of another key.
void HandleKeyEvent(std::uint32_t key, bool released, std::int64_t time) {
  std::vector<KeyReport> reports;
  const KeyCombination_t single = SingleKey(key);
  if (IsModifierKey(key)) {
    if (!released) {
      if (HeldKeyCount >= 2) return;  // a third modifier is ignored entirely
      // A modifier's auto-repeat finds it already in HeldKeys and is not added twice;
      // KeysDown.insert then fails too, so there is no second KeyDown.
      if (std::find(HeldKeys, HeldKeys + HeldKeyCount, key) == HeldKeys + HeldKeyCount) HeldKeys[HeldKeyCount++] = key;
      bool added;
      {
        LOCK lock(&KeyStateMutex);
        added = KeysDown.insert(single).second;
      }
      if (added) reports.push_back({key, LookupKeyBinding(single), KeyChange::KeyDown});
    } else {
      std::set<KeyCombination_t> taken;
      bool wasDown;
      {
        LOCK lock(&KeyStateMutex);
        // Releasing any modifier releases every pressed combination, including those without it.
        // The swap takes them all under the lock and leaves the set empty.
        taken.swap(PressedCombinations);
        wasDown = KeysDown.erase(single) != 0;
      }
      for (const KeyCombination_t& c : taken)
        reports.push_back({c.virtualKey, LookupKeyBinding(c), KeyChange::CombinationReleased});
      // Removes the modifier and shifts the later one down, so that press order is kept: {Ctrl,
      // Shift} with Ctrl released becomes {Shift, 0}, count 1.
      for (int i = 0; i < HeldKeyCount; ++i) {
        if (HeldKeys[i] != key) continue;
        for (int j = i; j + 1 < HeldKeyCount; ++j) HeldKeys[j] = HeldKeys[j + 1];
        HeldKeys[--HeldKeyCount] = 0;
        break;
      }
      // A release with no recorded press, such as that of an ignored third modifier, gives no
      // KeyUp.
      if (wasDown) reports.push_back({key, LookupKeyBinding(single), KeyChange::KeyUp});
    }
  } else if (!released) {
    KeyCombination_t combination;
    // The press is recorded with the modifiers held at this moment.
    MakeKeyCombination(key, &combination);
    bool newCombination, newKey;
    {
      LOCK lock(&KeyStateMutex);
      newCombination = PressedCombinations.insert(combination).second;
      newKey = KeysDown.insert(single).second;
    }
    // Auto-repeat of a held key reports nothing again.
    if (newCombination) reports.push_back({key, LookupKeyBinding(combination), KeyChange::CombinationPressed});
    if (newKey) reports.push_back({key, LookupKeyBinding(single), KeyChange::KeyDown});
  } else {
    // The key with no modifier, with each held modifier alone, then with all of them.
    const std::uint32_t saved[2] = {HeldKeys[0], HeldKeys[1]};
    const std::uint8_t savedCount = HeldKeyCount;
    std::vector<KeyCombination_t> candidates;
    KeyCombination_t c;
    // HeldKeys is overwritten only to reuse MakeKeyCombination and is restored below. Several
    // candidates are needed because modifiers may have gone down after the press. For example, V
    // is pressed, then Ctrl, then V is released: the candidates are {V}, {V, Ctrl} and {V, Ctrl},
    // and {V} is the one erased. With one held key the last two candidates are equal, and the
    // second erase simply finds nothing.
    HeldKeyCount = 0;
    MakeKeyCombination(key, &c);
    candidates.push_back(c);
    for (int i = 0; i < savedCount; ++i) {
      HeldKeys[0] = saved[i];
      HeldKeys[1] = 0;
      HeldKeyCount = 1;
      MakeKeyCombination(key, &c);
      candidates.push_back(c);
    }
    HeldKeys[0] = saved[0];
    HeldKeys[1] = saved[1];
    HeldKeyCount = savedCount;
    MakeKeyCombination(key, &c);
    candidates.push_back(c);
    std::vector<KeyCombination_t> removed;
    bool wasDown;
    {
      LOCK lock(&KeyStateMutex);
      for (const KeyCombination_t& candidate : candidates)
        if (PressedCombinations.erase(candidate) != 0) removed.push_back(candidate);
      wasDown = KeysDown.erase(single) != 0;
    }
    for (const KeyCombination_t& r : removed)
      reports.push_back({r.virtualKey, LookupKeyBinding(r), KeyChange::CombinationReleased});
    if (wasDown) reports.push_back({key, LookupKeyBinding(single), KeyChange::KeyUp});
  }
  Report(reports);
}

void ReleaseAllKeys(bool resetHover) {
  if (resetHover) {
    // The hook needs all three interface locks. They are released when this block ends, before
    // KeyStateMutex is taken, because the report handler takes the interface locks itself.
    LOCK interfaceLock(&InterfaceMutex);
    LOCK focusLock(&FocusMutex);
    LOCK rootsLock(&RootObjectsMutex);
    if (InterfaceHooks.onMouseLeftWindow != nullptr) InterfaceHooks.onMouseLeftWindow();
  }
  std::set<KeyCombination_t> combinations;
  std::set<KeyCombination_t> keys;
  {
    LOCK lock(&KeyStateMutex);
    // Both sets are emptied in one step under the lock; reporting follows without it.
    combinations.swap(PressedCombinations);
    keys.swap(KeysDown);
  }
  for (const KeyCombination_t& c : combinations) {
    // The handler sees the modifiers of the combination as held while it hears of its release.
    HeldKeys[0] = c.heldKeys[0];
    HeldKeys[1] = c.heldKeys[1];
    // Counts the nonzero slots: {0xA2, 0} gives 1.
    HeldKeyCount = static_cast<std::uint8_t>((c.heldKeys[0] != 0) + (c.heldKeys[1] != 0));
    Report({{c.virtualKey, LookupKeyBinding(c), KeyChange::CombinationReleased}});
  }
  for (const KeyCombination_t& k : keys) Report({{k.virtualKey, LookupKeyBinding(k), KeyChange::KeyUp}});
  // Afterwards no modifier counts as held, whatever was down before.
  HeldKeys[0] = HeldKeys[1] = 0;
  HeldKeyCount = 0;
}

bool RegisterRawKeyboard() {
  HeldKeyCount = 0;
  RAWINPUTDEVICE device{};
  // Usage page 1, usage 6 is the HID generic desktop keyboard.
  device.usUsagePage = 1;
  device.usUsage = 6;
  device.dwFlags = 0;  // input only while the window is in the foreground
  device.hwndTarget = MainWindow;
  return RegisterRawInputDevices(&device, 1, sizeof(device)) != FALSE;
}
