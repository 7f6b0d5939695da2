// The HTTP server of the browser sign-in's local callback (cpp-httplib), bounded against clients that send too
// much or too slowly: each connection carries one request, whose request line and headers must arrive within a
// byte budget and a deadline; no request body is read (the callback has none); each connection has a thread of its
// own up to a limit, so that a few slow clients hold only their own threads. It binds its port alone (no
// SO_REUSEPORT): while it listens, no other listener gets the port.
#pragma once

#include <httplib.h>

#include <cstddef>

struct CallbackServerLimits {
  std::size_t requestBytes = 64 << 10;  // request line and headers (a browser sends its cookies for localhost)
  int requestMs = 5000;                 // from the connection to the end of the headers
  std::size_t connections = 32;         // served at once; more wait for a free thread
};

class CallbackHttpServer : public httplib::Server {
 public:
  explicit CallbackHttpServer(const CallbackServerLimits& limits = {});

 private:
  bool process_and_close_socket(socket_t socket) override;

  CallbackServerLimits limits;
};
