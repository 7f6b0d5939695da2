// The main thread's message loop: input messages become InputEvent_t records on InputQueue; the private messages
// of the other threads are served (window move, cursor refresh, message box).
#pragma once

#include "platform/window.h"

// Whether WM_MOUSELEAVE tracking is armed (main thread only).
extern bool MouseLeaveTracked;

// Runs until WM_QUIT, then sets QuitState (unless set), answers a pending box as cancelled, and waits for the
// frame thread.
void MessageLoop();
// The loop's own work for one message, after it was translated and dispatched.
void HandleLoopMessage(const MSG& msg);
