// The program's one HTTPS client set-up, shared by the URL download, the download workers and the news: the
// trusted roots come from one PEM file, the server's certificate chain and host name are checked on every
// connection, and SIGPIPE is ignored before the first socket. Requests, redirects and bodies stay the caller's;
// RequestWatch bounds a request's wait for its answer and ends it when the program quits.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::https {

struct Timeouts {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds read;
  std::chrono::milliseconds write;
};

// A client of host:port that trusts exactly the certificates in caFile. Without SetTimeouts it keeps
// cpp-httplib's own time-outs.
std::unique_ptr<httplib::SSLClient> MakeClient(const std::string& host, std::uint16_t port, const std::string& caFile);

// A plain HTTP client, for the URL download's http scheme.
std::unique_ptr<httplib::ClientImpl> MakePlainClient(const std::string& host, std::uint16_t port);

void SetTimeouts(httplib::ClientImpl& client, const Timeouts& timeouts);

// How long an answer's head (status line and headers) may take, from the start of its request (connecting
// included). httplib's read time-out starts again with every byte, so a host that trickles its headers would
// otherwise hold a request for ever.
inline constexpr std::chrono::milliseconds DefaultHeadDeadline{30000};
// 30 s, or what the test seam (platform/https_testing.h) set.
std::chrono::milliseconds HeadDeadline();

// The program's quit flag as the layer sees it (the layer cannot read the program's state itself): every watched
// request ends once it answers true. Set once by the program; none means never.
void SetQuitCheck(bool (*quitting)());

// Watches one request of a client, from just before it is sent until it has ended, and ends it early by shutting
// its connection down: when its answer head is not in by HeadDeadline(), and at once when the program quits.
// One watcher thread of the layer serves every watched request of the process; it sleeps while none is in
// flight, and looks at the quit check every 50 ms while some are. The connection is shut down through a
// descriptor of the watch's own (never one that httplib may have closed and the system handed to another socket
// meanwhile), and without httplib's socket lock, which is held while a connection is being made. While the watch
// exists it owns the client's socket options (set_socket_options), to see the connections made for the request.
class RequestWatch {
 public:
  // Made on the thread that sends the request, while no request of the client is in flight; kept until the
  // request has ended, and gone before the client goes.
  explicit RequestWatch(httplib::ClientImpl& client);
  ~RequestWatch();
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  // For the response handler: the head is in and the deadline no longer applies. False when the watch has ended
  // the request already.
  bool HeadArrived();
  // Why the watch ended the request, if it did.
  bool HeadLate() const;
  bool Quit() const;
  // The request went out on a connection that an earlier request had used (no new connection was made for it).
  bool ReusedConnection() const;

 private:
  class Watcher;
  enum class Ended { No, HeadLate, Quit };

  // On the sending thread, for every socket that httplib makes during the request.
  void Connecting(int socket);
  // With the watcher's lock held.
  void End(Ended why);

  httplib::ClientImpl& client;
  const std::chrono::steady_clock::time_point deadline;
  // Guarded by the watcher's lock:
  int socket = -1;  // a duplicate of the request's connection, -1 before it has one
  bool headIn = false;
  bool keptConnection = false;
  bool connected = false;
  Ended ended = Ended::No;
};

}  // namespace platform::https
