// The limits of the services' HTTPS hosts (cpp-httplib): read and write time-outs, a thread per connection up to a
// limit (so that a few slow clients block nobody), the size and deadline of a request's head, and the largest
// request body kept.
#pragma once

#include <chrono>
#include <cstddef>

#include "foundation/http_connection_queue.h"
#include "services/common/http_limits.h"
#include "services/common/https_server.h"

namespace services {

inline void ApplyHttpHostLimits(HttpsServer& server, const HttpHostLimits& limits) {
  const std::size_t handlers = limits.handlers;
  server.new_task_queue = [handlers] { return new HttpConnectionQueue(handlers); };
  server.set_read_timeout(std::chrono::milliseconds(limits.readMs));
  server.set_write_timeout(std::chrono::milliseconds(limits.writeMs));
  server.SetHeadLimits(limits.maxHead, limits.readMs);
  RefuseLargeBodies(server, limits.maxBody);
}

}  // namespace services
