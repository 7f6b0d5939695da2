// The HTTPS server of the services' hosts: cpp-httplib's SSLServer, with the head of every request (request line
// and headers) read within a byte budget and a deadline, so that a client that sends a head without end, or a byte
// of it now and then, loses its connection and holds neither memory nor a thread for long. Each request of a
// kept-alive connection has a budget and a deadline of its own; the body limits are the server's, as set.
#pragma once

#include <httplib.h>

#include <cstddef>

#include "services/common/http_limits.h"

namespace services {

class HttpsServer : public httplib::SSLServer {
 public:
  HttpsServer(X509* certificate, EVP_PKEY* key) : SSLServer(certificate, key) {}

  // The head's budget, and its deadline from the connection (the TLS handshake included) or, on a kept-alive
  // connection, from the request's first byte. Before listening.
  void SetHeadLimits(std::size_t bytes, int ms) {
    headBytes = bytes;
    headMs = ms;
  }

 private:
  bool process_and_close_socket(socket_t socket) override;

  std::size_t headBytes = HttpHostLimits{}.maxHead;
  int headMs = HttpHostLimits{}.readMs;
};

}  // namespace services
