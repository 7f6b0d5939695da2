// The listening socket of the HTTPS hosts built on cpp-httplib. Its default sets SO_REUSEPORT on Linux, with which
// a second process binds a port that another already serves and takes a share of its connections; the hosts set
// SO_REUSEADDR alone, so that binding a port in use fails and the caller can take another.
#pragma once

#include <httplib.h>

namespace services {

inline void ListenAlone(httplib::Server& server) {
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace services
