// What every TLS host of the services needs: a listening socket on loopback, server contexts for a certificate,
// and one accepted TLS stream on a blocking socket. The header names no socket function, so that hosts built on
// cpp-httplib (which declares the system's) may include it.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/winsock/types.h"
#include "services/common/pki.h"

namespace services {

class Listener {
 public:
  Listener() = default;
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds address:port (port 0: a free port) and listens. False with *error.
  bool Open(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return port; }
  // A connection that came within timeoutMs, or INVALID_SOCKET.
  SOCKET Accept(int timeoutMs);
  void Close();

 private:
  SOCKET socket = InvalidSocketValue;
  std::uint16_t port = 0;
};

// An SSL_CTX for a server certificate (TLS 1.2 and up).
class TlsServerContext {
 public:
  explicit TlsServerContext(const Identity& identity);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;
  SSL_CTX* Get() const { return context; }

 private:
  SSL_CTX* context = nullptr;
};

// A TLS stream on an accepted socket, which it owns (closed with the stream).
class TlsStream {
 public:
  TlsStream(SSL_CTX* context, SOCKET socket);
  ~TlsStream();
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The server handshake; false when the client gave up or refused the certificate.
  bool Accept();
  bool ReadExact(void* buffer, std::size_t count);
  // Writes everything; with fragment > 0 in TLS records of at most that many bytes, each sent on its own.
  bool WriteAll(const void* data, std::size_t count, std::size_t fragment = 0);
  // Whether a read would find data within timeoutMs.
  bool WaitReadable(int timeoutMs);
  // Closes the TLS session cleanly (close_notify), then the connection's traffic.
  void Close();
  // Ends the connection's traffic from any thread (the socket stays open until the stream goes).
  void Shutdown();
  SOCKET Socket() const { return socket; }

 private:
  SSL* ssl = nullptr;
  SOCKET socket;
};

}  // namespace services
