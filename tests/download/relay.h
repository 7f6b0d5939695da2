// A loopback TCP relay in front of a server that counts the connections made through it: how tests see whether
// clients keep their connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace download_test {

// Each accepted client gets its own connection to target and its own Pipe thread; Connections
// counts every accept, including those whose connect to target failed and were closed at once.
class ConnectionRelay {
 public:
  // Relays 127.0.0.1:Port() to 127.0.0.1:target.
  explicit ConnectionRelay(std::uint16_t target) : target(target) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back; on any
    // failure the constructor returns with Port() still 0 and no acceptor thread.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port = ntohs(address.sin_port);
    acceptor = std::thread([this] { Accept(); });
  }

  ~ConnectionRelay() {
    // Setting stopping first lets Accept and every Pipe leave their loops within one 20 ms poll;
    // joining the acceptor before the pipes means no pipe is added while they are joined.
    stopping = true;
    if (acceptor.joinable()) acceptor.join();
    std::lock_guard<std::mutex> lock(mutex);
    for (std::thread& pipe : pipes) pipe.join();
    if (listener >= 0) close(listener);
  }

  std::uint16_t Port() const { return port; }
  int Connections() const { return connections.load(); }

 private:
  static sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void Accept() {
    while (!stopping) {
      pollfd waiting{listener, POLLIN, 0};
      // The 20 ms timeout bounds how long stopping goes unseen; timeouts and poll errors both just
      // loop again.
      if (poll(&waiting, 1, 20) <= 0) continue;
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections;
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(target);
      if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0) close(server);
        close(client);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex);
      // Pipe threads are added only under mutex, which the destructor holds while joining them.
      pipes.emplace_back([this, client, server] { Pipe(client, server); });
    }
  }

  // Copies both ways until either side closes or the relay stops.
  void Pipe(int client, int server) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && !stopping) {
      if (poll(ends, 2, 20) <= 0) continue;
      for (int from = 0; from < 2 && open; ++from) {
        // Hang-up and error events also set revents; recv then returns 0 or -1, which ends the
        // pipe.
        if (ends[from].revents == 0) continue;
        const ssize_t got = recv(ends[from].fd, buffer, sizeof buffer, 0);
        open = got > 0;
        // send may write fewer bytes than asked, so this repeats until all got bytes are sent or a
        // send fails.
        for (ssize_t sent = 0; open && sent < got;) {
          const ssize_t piece =
              send(ends[1 - from].fd, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
          open = piece > 0;
          sent += piece > 0 ? piece : 0;
        }
      }
    }
    close(client);
    close(server);
  }

  const std::uint16_t target;
  int listener = -1;
  std::uint16_t port = 0;
  // Written by the destructor and read by every thread, so it is atomic.
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> pipes;
};

}  // namespace download_test
