// The listening socket of servers built on cpp-httplib. The library's default sets SO_REUSEPORT on Linux, with which
// a second process of the user binds a port that another already serves and takes a share of its connections (and
// of what they carry). These servers set SO_REUSEADDR alone, so that binding a port in use fails.
#pragma once

#include <httplib.h>

inline void ListenAlone(httplib::Server& server) {
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}
