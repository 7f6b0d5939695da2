// What the services' HTTPS hosts allow a client; tests shorten or lengthen the waits.
#pragma once

#include <cstddef>

namespace services {

struct HttpHostLimits {
  int readMs = 5000;               // each read of a request waits at most this long
  int writeMs = 5000;              // each write of an answer waits at most this long
  std::size_t handlers = 128;      // connections served at once; more wait for a free thread
  std::size_t maxHead = 64 << 10;  // request line and headers, each request's within readMs as a whole
  std::size_t maxBody = 1 << 20;   // larger request bodies are refused unread
};

}  // namespace services
