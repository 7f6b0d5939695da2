// Connects the application shell's frame and input hooks to the toolkit's entry points.
#pragma once

// Installs Interface::UpdateLayout, Interface::Render and the mouse, key, character and key-binding entry points
// into InterfaceHooks. The per-frame work (Interface::Frame) belongs to the screens, which install it themselves.
// Call it before the frame thread starts.
void InstallInterfaceHooks();
