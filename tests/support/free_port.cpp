/*
 * Wraps Winsock for the tests. It probes for a free loopback port, keeps a registry of listening
 * sockets keyed by port, and provides a raw TCP client. OccupyLoopbackPort and ReleaseLoopbackPort
 * share the occupied map, and every access to it holds occupiedMutex. StartSocketLayer must
 * succeed before any socket is opened here, and StopSocketLayer comes after the last one is
 * closed.
 */
#include "tests/support/free_port.h"

#include <map>
#include <mutex>

#include "platform/winsock.h"

// Binding to port 0 lets the system pick a port, which getsockname then reports. The probe is
// closed before returning, so the port could be taken again before the caller binds it. Any
// failure returns 0.
std::uint16_t FreeLoopbackPort() {
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  std::uint16_t port = 0;
  int length = sizeof address;
  if (bind(probe, reinterpret_cast<SOCKADDR*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<SOCKADDR*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  closesocket(probe);
  return port;
}

bool StartSocketLayer() {
  WSADATA data;
  // Asks for Winsock version 2.2.
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopSocketLayer() { WSACleanup(); }

namespace {
std::mutex occupiedMutex;
// Holds each occupied port's socket open until ReleaseLoopbackPort closes it.
std::map<std::uint16_t, SOCKET> occupied;
}  // namespace

bool OccupyLoopbackPort(std::uint16_t port) {
  SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (holder == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(holder, reinterpret_cast<SOCKADDR*>(&address), sizeof address) != 0 || listen(holder, 1) != 0) {
    // A socket that failed to bind or listen is closed here and never recorded.
    closesocket(holder);
    return false;
  }
  std::lock_guard<std::mutex> lock(occupiedMutex);
  occupied[port] = holder;
  return true;
}

void ReleaseLoopbackPort(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(occupiedMutex);
  auto found = occupied.find(port);
  // Releasing a port that is not held does nothing.
  if (found == occupied.end()) return;
  closesocket(found->second);
  occupied.erase(found);
}

// connected stays false when either the socket or the connect fails.
RawLoopbackClient::RawLoopbackClient(std::uint16_t port) : socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
  if (socket == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  connected = connect(socket, reinterpret_cast<SOCKADDR*>(&address), sizeof address) == 0;
}

RawLoopbackClient::~RawLoopbackClient() {
  if (socket != INVALID_SOCKET) closesocket(socket);
}

bool RawLoopbackClient::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may accept fewer bytes than asked, so the loop resumes at done. A result of zero or
    // less ends with false.
    const int sent = send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::string RawLoopbackClient::ReceiveUntilClosed(int silenceMs, bool* closed) {
  std::string received;
  *closed = false;
  for (;;) {
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    // A timeout or a poll error returns what has arrived so far, with *closed still false.
    if (WSAPoll(&entry, 1, silenceMs) <= 0) return received;
    char buffer[4096];
    const int count = recv(socket, buffer, sizeof buffer, 0);
    // A zero from recv means an orderly close by the peer; a negative value is an error. Both set
    // *closed.
    if (count <= 0) {
      *closed = true;
      return received;
    }
    received.append(buffer, static_cast<std::size_t>(count));
  }
}
