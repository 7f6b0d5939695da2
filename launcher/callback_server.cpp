#include "launcher/callback_server.h"

#include <chrono>

#include "foundation/http_connection_queue.h"
#include "foundation/http_listen.h"
#include "foundation/http_request_head.h"

CallbackHttpServer::CallbackHttpServer(const CallbackServerLimits& limits) : limits(limits) {
  const std::size_t connections = limits.connections;
  new_task_queue = [connections] { return new HttpConnectionQueue(connections); };
  set_keep_alive_max_count(1);
  // The callback has no body: none is read.
  RefuseLargeBodies(*this, 0);
  // The callback carries the user's session token: no other program may share the port.
  ListenAlone(*this);
}

bool CallbackHttpServer::process_and_close_socket(socket_t socket) {
  // Each read waits at most the whole deadline, and none starts after it: a connection ends within twice the
  // deadline however its bytes trickle in.
  const auto deadline = HttpHeadStream::Clock::now() + std::chrono::milliseconds(limits.requestMs);
  const time_t seconds = limits.requestMs / 1000, micros = (limits.requestMs % 1000) * 1000;
  const bool served = httplib::detail::process_client_socket(
      socket, seconds, micros, seconds, micros, [&](httplib::Stream& stream) {
        HttpHeadStream head(stream, limits.requestBytes, deadline);
        bool closed = false;
        return process_request(head, true, closed, nullptr);
      });
  httplib::detail::close_socket(socket);
  return served;
}
