/*
 * Defines the named locks that locks.h declares. The spin locks are constant-initialised, so a
 * static initialiser in any file may take them.
 */
#include "foundation/locks.h"

#include "platform/kernel.h"

constinit MUTEX InterfaceMutex;
constinit MUTEX FocusMutex;
constinit MUTEX RootObjectsMutex;
constinit MUTEX RenderMutex;
constinit MUTEX FrameThreadMutex;
constinit SharedMutex KeyStateMutex;
constinit MUTEX MessageBoxMutex;
constinit MUTEX WindowMoveMutex;
constinit MUTEX CursorMutex;
constinit MUTEX LogMutex;
constinit MUTEX FontMutex;
constinit MUTEX TextureCacheMutex;
constinit MUTEX LoginServerMutex;
constinit MUTEX SteamTicketMutex;
constinit MUTEX ReplyQueueMutex;

// Created during dynamic initialisation, neither owned nor named.
HANDLE InputQueueMutex = CreateMutexW(nullptr, FALSE, nullptr);
