#include "services/common/https_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "foundation/http_request_head.h"

namespace services {
namespace {

using Clock = std::chrono::steady_clock;

// A TLS connection, as cpp-httplib's stream, on a socket made non-blocking: each read and write waits by polling
// within its own time-out, so that none blocks past it (on a blocking socket, SSL_read waits for the rest of a
// record however long it takes).
class TlsConnection : public httplib::Stream {
 public:
  TlsConnection(SSL_CTX* context, socket_t socket, Clock::duration readTimeout, Clock::duration writeTimeout)
      : ssl(SSL_new(context)), sock(socket), readTimeout(readTimeout), writeTimeout(writeTimeout) {
    const int flags = fcntl(sock, F_GETFL);
    if (ssl != nullptr && (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0 || SSL_set_fd(ssl, sock) != 1)) {
      SSL_free(ssl);
      ssl = nullptr;
    }
    ERR_clear_error();
  }
  ~TlsConnection() override {
    if (ssl != nullptr) SSL_free(ssl);
  }
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  SSL* Ssl() const { return ssl; }

  // The server's handshake, done by the deadline.
  bool Accept(Clock::time_point deadline) {
    return ssl != nullptr && Retry([this] { return SSL_accept(ssl); }, deadline) > 0;
  }

  // Whether the client starts a further request within timeout. Waits in slices, so that a stopping server (its
  // listening socket gone) does not wait for a kept-alive client.
  bool NextRequest(Clock::duration timeout, const std::atomic<socket_t>& listening) const {
    const auto until = Clock::now() + timeout;
    while (listening != INVALID_SOCKET) {
      if (SSL_pending(ssl) > 0) return true;
      const auto now = Clock::now();
      if (now >= until) return false;
      if (Wait(POLLIN, std::min(until, now + std::chrono::milliseconds(50)))) return true;
    }
    return false;
  }

  // A close_notify when the exchange went well (one try: the connection closes next in any case).
  void Finish(bool gracefully) {
    if (ssl != nullptr && gracefully) SSL_shutdown(ssl);
    ERR_clear_error();
  }

  bool is_readable() const override { return SSL_pending(ssl) > 0 || Wait(POLLIN, Clock::now() + readTimeout); }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + writeTimeout); }
  ssize_t read(char* buffer, size_t size) override {
    if (size == 0) return 0;
    const int count = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return Retry([&] { return SSL_read(ssl, buffer, count); }, Clock::now() + readTimeout);
  }
  ssize_t write(const char* data, size_t size) override {
    if (size == 0) return 0;
    const int count = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return Retry([&] { return SSL_write(ssl, data, count); }, Clock::now() + writeTimeout);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(getsockname, ip, port); }
  socket_t socket() const override { return sock; }

 private:
  // Whether the socket is ready for events before until; false on a time-out or when the connection failed.
  bool Wait(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{sock, events, 0};
      const int ready = poll(&entry, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
      if (ready > 0) return (entry.revents & events) != 0 && (entry.revents & (POLLERR | POLLNVAL)) == 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  // Repeats an SSL call that wants the socket until it is done or until has passed: its count (> 0), 0 when the
  // client closed the session, -1 on failures and time-outs.
  template <class Call>
  int Retry(Call call, Clock::time_point until) const {
    for (;;) {
      const int result = call();
      if (result > 0) return result;
      const int error = SSL_get_error(ssl, result);
      ERR_clear_error();
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return -1;
      if (!Wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until)) return -1;
    }
  }

  template <class Name>
  void Address(Name name, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (name(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(service);
  }

  SSL* ssl;
  const socket_t sock;
  const Clock::duration readTimeout, writeTimeout;
};

}  // namespace

// As cpp-httplib serves a TLS connection (the handshake, then requests while the connection is kept alive, each
// with a stream of its own), with each request's head bounded.
bool HttpsServer::process_and_close_socket(socket_t socket) {
  using std::chrono::microseconds, std::chrono::milliseconds, std::chrono::seconds;
  const auto connected = Clock::now();
  const auto headTime = milliseconds(headMs);
  bool served = false;
  {
    TlsConnection connection(ssl_context(), socket, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                             seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    if (connection.Accept(connected + headTime)) {
      SSL* ssl = connection.Ssl();
      for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        Clock::time_point start = connected;
        if (left != keep_alive_max_count_) {
          if (!connection.NextRequest(seconds(keep_alive_timeout_sec_), svr_sock_)) break;
          start = Clock::now();
        }
        HttpHeadStream head(connection, headBytes, start + headTime);
        bool closed = false;
        served = process_request(head, left == 1, closed, [ssl](httplib::Request& request) { request.ssl = ssl; });
        if (!served || closed || !head.HeadEnded()) break;
      }
    }
    connection.Finish(served);
  }
  shutdown(socket, SHUT_RDWR);
  httplib::detail::close_socket(socket);
  return served;
}

}  // namespace services
