// The focused text area's side of the input routing: focus loss and the editing keys, which the text area control
// supplies.
#pragma once

#include <cstdint>

// InterfaceTextArea::LoseFocus on the focused area (caller holds FocusMutex and has checked that there is one).
void LoseTextAreaFocus();
// Whether the focused area is left-pressed (caller has checked that there is one).
bool IsFocusedTextAreaLeftPressed();
// A typed character (a UTF-16 unit) for the focused text area, when there is one and it is enabled.
void DispatchCharacter(std::uint32_t character);
