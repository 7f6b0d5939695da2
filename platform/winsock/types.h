// The socket layer's types that other headers name, without its functions: a header that only passes sockets and
// address lists around includes this, so that its users may also include libraries built on the system's sockets
// (whose declarations of socket(), send() ... would clash with platform/winsock.h in the same source file).
#pragma once

#include <cstdint>

using SOCKET = std::uintptr_t;
struct SOCKADDR;
struct ADDRINFOA;

// INVALID_SOCKET of platform/winsock.h.
inline constexpr SOCKET InvalidSocketValue = ~static_cast<SOCKET>(0);
