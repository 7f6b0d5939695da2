/*
 * Provides a TCP listener and a TLS stream over Winsock and OpenSSL. Listener::Open binds and
 * listens on a numeric address and records the port actually bound; Accept waits with a time-out,
 * so the caller can stop between waits. TlsServerContext holds a TLS 1.2+ SSL_CTX with the
 * identity's certificate and key. Each TlsStream makes its own SSL from that context, owns the
 * accepted socket, and after Accept reads and writes whole buffers with blocking calls.
 */
#include "services/common/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "platform/winsock.h"

namespace services {

bool Listener::Open(const std::string& address, std::uint16_t wantedPort, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The address must be a literal, so no name lookup happens; only the first result is used.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  addrinfo* list = nullptr;
  // Asking for port 0 lets the system choose, and Open reads the chosen port back below.
  const std::string service = std::to_string(wantedPort);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    *error = "cannot use the address " + address + " (" + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  socket = ::socket(list->ai_family, SOCK_STREAM, IPPROTO_TCP);
  int reuse = 1;
  bool ok = socket != INVALID_SOCKET &&
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse) == 0 &&
            bind(socket, list->ai_addr, static_cast<int>(list->ai_addrlen)) == 0 && listen(socket, SOMAXCONN) == 0;
  freeaddrinfo(list);
  if (!ok) {
    *error = "cannot listen on " + address + ":" + service + " (" + std::to_string(WSAGetLastError()) + ")";
    // The socket may exist even though bind or listen failed; Close releases it and resets the
    // member.
    Close();
    return false;
  }
  SOCKADDR_STORAGE name{};
  int length = sizeof name;
  getsockname(socket, reinterpret_cast<SOCKADDR*>(&name), &length);
  port = ntohs(reinterpret_cast<SOCKADDR_IN*>(&name)->sin_port);  // same place in both families
  return true;
}

// Returns INVALID_SOCKET when the listener is closed, when nothing arrives within timeoutMs, or
// when the poll fails. The accepted socket belongs to the caller, normally handed on to a
// TlsStream.
SOCKET Listener::Accept(int timeoutMs) {
  if (socket == INVALID_SOCKET) return INVALID_SOCKET;
  WSAPOLLFD entry{socket, POLLRDNORM, 0};
  if (WSAPoll(&entry, 1, timeoutMs) <= 0 || (entry.revents & POLLRDNORM) == 0) return INVALID_SOCKET;
  return accept(socket, nullptr, nullptr);
}

void Listener::Close() {
  if (socket != INVALID_SOCKET) closesocket(socket);
  socket = INVALID_SOCKET;
}

TlsServerContext::TlsServerContext(const Identity& identity) {
  context = SSL_CTX_new(TLS_server_method());
  // Any failed step frees the partly built context and throws, so a constructed object always
  // holds a usable context.
  if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context, identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, identity.key.get()) != 1) {
    if (context != nullptr) SSL_CTX_free(context);
    throw std::runtime_error("cannot make a TLS server context");
  }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(context); }

TlsStream::TlsStream(SSL_CTX* context, SOCKET socket) : socket(socket) {
  ssl = SSL_new(context);
  if (ssl != nullptr) SSL_set_fd(ssl, static_cast<int>(socket));
}

// The stream owns the socket and closes it even when SSL_new failed.
TlsStream::~TlsStream() {
  if (ssl != nullptr) SSL_free(ssl);
  closesocket(socket);
}

bool TlsStream::Accept() {
  const bool ok = ssl != nullptr && SSL_accept(ssl) == 1;
  // Clearing the thread's error queue keeps a failed handshake's errors from being read by later
  // OpenSSL calls.
  ERR_clear_error();
  return ok;
}

bool TlsStream::ReadExact(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // Each read asks for at most 1 MiB, so the int cast cannot overflow. The loop runs because
    // SSL_read returns only part of what was asked; a closed connection or an error fails the
    // whole read.
    const int result = SSL_read(ssl, bytes, static_cast<int>(std::min<std::size_t>(count, 1 << 20)));
    if (result <= 0) {
      ERR_clear_error();
      return false;
    }
    bytes += result;
    count -= static_cast<std::size_t>(result);
  }
  return true;
}

bool TlsStream::WriteAll(const void* data, std::size_t count, std::size_t fragment) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // A fragment of 0 means 1 MiB pieces; a small fragment, such as 1, makes every byte its own
  // SSL_write.
  const std::size_t piece = fragment == 0 ? std::size_t{1} << 20 : fragment;
  while (count > 0) {
    const int part = static_cast<int>(std::min(count, piece));
    const int result = SSL_write(ssl, bytes, part);
    if (result <= 0) {
      ERR_clear_error();
      return false;
    }
    bytes += result;
    count -= static_cast<std::size_t>(result);
  }
  return true;
}

bool TlsStream::WaitReadable(int timeoutMs) {
  // Bytes OpenSSL has already decrypted count without polling. Any returned event, including an
  // error or hang-up, counts as readable, so the next read reports the failure.
  if (SSL_pending(ssl) > 0) return true;
  WSAPOLLFD entry{socket, POLLRDNORM, 0};
  return WSAPoll(&entry, 1, timeoutMs) > 0 && entry.revents != 0;
}

// Sends close_notify once, then shuts the socket down both ways; the socket itself is closed only
// by the destructor. Shutdown skips the close_notify.
void TlsStream::Close() {
  SSL_shutdown(ssl);
  ERR_clear_error();
  Shutdown();
}

void TlsStream::Shutdown() { shutdown(socket, SD_BOTH); }

}  // namespace services
