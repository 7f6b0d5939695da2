// The focused text area's side of the input routing: focus loss and the editing keys. The text area control
// supplies the operations; the build compiles them in once it is part of the interface library (see
// text_area_input.cpp), and until then no area can hold the focus.
#pragma once

#include <cstdint>

// InterfaceTextArea::LoseFocus on the focused area (caller holds FocusMutex and has checked that there is one).
void LoseTextAreaFocus();
// Whether the focused area is left-pressed (caller has checked that there is one).
bool IsFocusedTextAreaLeftPressed();
// A typed character (a UTF-16 unit) for the focused text area, when there is one and it is enabled.
void DispatchCharacter(std::uint32_t character);
