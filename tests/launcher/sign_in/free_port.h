// The socket layer for the tests, kept apart from the HTTP library's headers, which declare the system's socket
// functions: start and stop (WSAStartup, WSACleanup), and a loopback TCP port that was free a moment ago.
#pragma once

#include <cstdint>

std::uint16_t FreeLoopbackPort();
bool StartSocketLayer();
void StopSocketLayer();
// Binds and listens on 127.0.0.1:port so that nobody else can; false when that failed. Release ends it.
bool OccupyLoopbackPort(std::uint16_t port);
void ReleaseLoopbackPort(std::uint16_t port);
