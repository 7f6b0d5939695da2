#include "launcher/callback_server.h"

#include <chrono>
#include <string>

#include "foundation/http_connection_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

// A connection's stream that ends (as a closed connection) once the budget is read or the deadline has passed.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(httplib::Stream& inner, std::size_t budget, Clock::time_point deadline)
      : inner(inner), budget(budget), deadline(deadline) {}

  bool is_readable() const override { return inner.is_readable(); }
  bool is_writable() const override { return inner.is_writable(); }
  ssize_t read(char* buffer, size_t size) override {
    if (budget == 0 || Clock::now() >= deadline) return -1;
    const ssize_t count = inner.read(buffer, size < budget ? size : budget);
    if (count > 0) budget -= static_cast<std::size_t>(count);
    return count;
  }
  ssize_t write(const char* data, size_t size) override { return inner.write(data, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { inner.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { inner.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return inner.socket(); }

 private:
  httplib::Stream& inner;
  std::size_t budget;
  const Clock::time_point deadline;
};

}  // namespace

CallbackHttpServer::CallbackHttpServer(const CallbackServerLimits& limits) : limits(limits) {
  const std::size_t connections = limits.connections;
  new_task_queue = [connections] { return new HttpConnectionQueue(connections); };
  set_keep_alive_max_count(1);
  // The callback has no body: none is read.
  RefuseLargeBodies(*this, 0);
}

bool CallbackHttpServer::process_and_close_socket(socket_t socket) {
  // Each read waits at most the whole deadline, and none starts after it: a connection ends within twice the
  // deadline however its bytes trickle in.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.requestMs);
  const time_t seconds = limits.requestMs / 1000, micros = (limits.requestMs % 1000) * 1000;
  const bool served = httplib::detail::process_client_socket(
      socket, seconds, micros, seconds, micros, [&](httplib::Stream& stream) {
        BoundedStream bounded(stream, limits.requestBytes, deadline);
        bool closed = false;
        return process_request(bounded, true, closed, nullptr);
      });
  httplib::detail::close_socket(socket);
  return served;
}
