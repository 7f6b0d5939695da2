// The socket layer for the tests, kept apart from the HTTP library's headers, which declare the system's socket
// functions: start and stop (WSAStartup, WSACleanup), and a loopback TCP port that was free a moment ago.
#pragma once

#include <cstdint>
#include <string>

std::uint16_t FreeLoopbackPort();
bool StartSocketLayer();
void StopSocketLayer();
// Binds and listens on 127.0.0.1:port so that nobody else can; false when that failed. Release ends it.
bool OccupyLoopbackPort(std::uint16_t port);
void ReleaseLoopbackPort(std::uint16_t port);

// A plain TCP client of 127.0.0.1, for requests no HTTP library would send.
class RawLoopbackClient {
 public:
  explicit RawLoopbackClient(std::uint16_t port);
  ~RawLoopbackClient();
  RawLoopbackClient(const RawLoopbackClient&) = delete;
  RawLoopbackClient& operator=(const RawLoopbackClient&) = delete;

  bool Connected() const { return connected; }
  // Sends all of bytes; false once the peer has closed or reset the connection.
  bool Send(const std::string& bytes);
  // What the peer sends until it closes the connection (*closed true) or stays silent for silenceMs (false).
  std::string ReceiveUntilClosed(int silenceMs, bool* closed);

 private:
  std::uintptr_t socket;
  bool connected = false;
};
