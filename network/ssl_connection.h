// The login-server connection with TLS between the socket and the packets: server name indication, the peer's
// chain verified against a CA file, and the certificate's names checked against the host name.
#pragma once

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "network/connection.h"

class SSLConnection : public NetworkConnection {
 public:
  // Connects as NetworkConnection does; Handshake then sets up TLS and lets the threads run.
  SSLConnection(const ADDRINFOA* addresses, const std::string& hostName);
  // Closes the connection (threads joined) before the TLS session goes.
  ~SSLConnection() override;

  // TLS on the connected socket, trusting the certificates of caFile (PEM). On success the threads run; on failure
  // the connection is closed and its state is ConnectFailed. Without a connected socket it only closes.
  void Handshake(const std::string& caFile);
  // The client handshake on the blocking socket; true when the chain verified against caFile and the
  // certificate is for the host name.
  bool SetupTLS(const std::string& caFile);

  // One SSL_write / SSL_read: the count, or -1 with the would-block flag (TLS wants to read or write), the state
  // ClosedByPeer (a clean TLS close) or Failed (anything else) set.
  int SendRaw(const std::uint8_t* bytes, int count) override;
  int ReceiveRaw(std::uint8_t* buffer, int count) override;

  // The standard check of a certificate against a host name (RFC 6125, as OpenSSL's X509_check_host does it): the
  // DNS names of subjectAltName, or the subject's common name when the certificate has no DNS name; case does not
  // matter; a wildcard only as the whole leftmost label, matching exactly one label ("*.b.c" matches "a.b.c" but
  // neither "b.c" nor "x.a.b.c"); names with an embedded NUL never match. An IP address as host name is checked
  // against the certificate's IP addresses instead.
  static bool MatchHostName(X509* certificate, const std::string& hostName);

  // How long the handshake may wait for the server before it fails (default 10 s): the socket is blocking then,
  // and a server that never answers must not hold the connection, and the lock around it, for ever.
  static void SetHandshakeTimeout(std::uint32_t milliseconds);

  const std::string& GetHostName() const { return hostName; }

 private:
  int FailedCall(int result);

  SSL* ssl = nullptr;
  std::string hostName;
};
