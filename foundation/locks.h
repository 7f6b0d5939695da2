// The program's named locks. Every one is taken with the unlimited wait.
//
// Lock order (a lock is only taken after those listed before it in the same rule; every other lock is a leaf):
//   FrameThreadMutex -> InterfaceMutex -> InputQueueMutex (the frame thread's input drain)
//   InterfaceMutex -> FocusMutex -> RootObjectsMutex (or a tail of it), for any change of the interface
//   InterfaceMutex -> RenderMutex -> RootObjectsMutex (the frame's draw)
//   KeyStateMutex alone or after the three interface locks, never before them
//   NetworkConnection::queueMutex -> ReplyQueueMutex
// InputQueueMutex is held only while events are appended or moved out, never while one is dispatched.
#pragma once

#include "foundation/mutex.h"
#include "platform/types.h"

extern constinit MUTEX InterfaceMutex;     // the screens and the interface state of Interface
extern constinit MUTEX FocusMutex;         // focus, mouse capture and hover state of the interface tree
extern constinit MUTEX RootObjectsMutex;   // RootObjects, the top-level interface objects
extern constinit MUTEX RenderMutex;        // the drawing of one frame
extern constinit MUTEX FrameThreadMutex;   // one whole iteration of the frame thread
extern constinit SharedMutex KeyStateMutex;  // PressedCombinations and KeysDown
extern constinit MUTEX MessageBoxMutex;    // MessageBoxRequest
extern constinit MUTEX WindowMoveMutex;    // WindowDrag
extern constinit MUTEX CursorMutex;        // CursorKind and the cursor cache
extern constinit MUTEX LogMutex;           // one line of the debug log
extern constinit MUTEX FontMutex;          // the FreeType library and faces
extern constinit MUTEX TextureCacheMutex;  // the texture cache
extern constinit MUTEX LoginServerMutex;   // Interface::loginServerConnection while it is tested, made or replaced
extern constinit MUTEX SteamTicketMutex;   // the pending Steam ticket and its mode
extern constinit MUTEX ReplyQueueMutex;    // the answer queue of every NetworkPacketInfo_t

// InputQueue: a Win32 mutex, taken with WaitForSingleObject (INFINITE) and ReleaseMutex. Made before main runs.
extern HANDLE InputQueueMutex;
