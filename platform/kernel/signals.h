// The process's signal dispositions, for the layer's network and process code.
#pragma once

#include <spawn.h>

namespace platform::kernel {

// Makes SIGPIPE ignored unless the program installed a handler of its own; once per process. Sockets and TLS
// write to peers that may have gone: a closed peer must be an error, not the end of the process. Every network
// entry of the layer (WSAStartup, the HTTPS client) calls it before its first socket.
void IgnoreSigpipe();

// Sets the attributes of a child about to be spawned so that it starts as a fresh program would: no blocked
// signals and SIGPIPE at its default, whatever this process ignores.
void ResetSignalsForChild(posix_spawnattr_t* attributes);

}  // namespace platform::kernel
