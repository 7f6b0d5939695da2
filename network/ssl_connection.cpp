/*
 * Puts TLS through OpenSSL on a socket that is already connected, then carries the connection's
 * raw sends and receives through the resulting SSL session. Handshake switches the socket to
 * blocking mode with a shared timeout, runs SetupTLS, and on success lifts the timeouts, restores
 * non-blocking mode and opens the start gate. On failure it logs OpenSSL's last error, closes the
 * connection, frees the session and stores ConnectFailed. SendRaw and ReceiveRaw route every
 * non-positive OpenSSL result through FailedCall, which turns it into the would-block flag or an
 * end state.
 */
#include "network/ssl_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "foundation/log.h"
#include "platform/winsock.h"

namespace {

// Shared by every connection and read once at the start of each handshake, so a change applies
// only to handshakes that begin afterwards. Its loads and stores are relaxed because no other data
// is published with it.
std::atomic<std::uint32_t> handshakeTimeoutMs{10000};

// inet_pton returns 1 only when the text parses as a literal of that family. The 16-byte buffer is
// large enough for an IPv6 result, the larger of the two. Text that parses as neither family
// counts as a host name.
bool IsIpAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

void SetSocketTimeouts(SOCKET socket, std::uint32_t milliseconds) {
  // Winsock takes these timeouts as a DWORD of milliseconds, and 0 means no timeout, which is how
  // Handshake lifts them after a successful handshake.
  DWORD value = milliseconds;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

std::string OpenSslErrorText() {
  // Peeks at the newest queued error rather than removing it, so Handshake still clears the queue
  // itself after logging.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return "no detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

SSLConnection::SSLConnection(const ADDRINFOA* addresses, const std::string& hostName)
    : NetworkConnection(addresses), hostName(hostName) {}

SSLConnection::~SSLConnection() {
  // Close runs before SSL_free. Outside the destructor, ssl is freed only in Handshake's failure
  // path, which resets it to null, so the session is never freed twice.
  Close();
  if (ssl != nullptr) SSL_free(ssl);
}

void SSLConnection::SetHandshakeTimeout(std::uint32_t milliseconds) {
  handshakeTimeoutMs.store(milliseconds, std::memory_order_relaxed);
}

void SSLConnection::Handshake(const std::string& caFile) {
  if (socket == INVALID_SOCKET) {
    Close();
    return;
  }
  // With FIONBIO set to 0 the socket blocks, so SSL_connect finishes in one call, and each of its
  // waits is bounded by the send and receive timeouts set next.
  u_long nonBlocking = 0;
  ioctlsocket(socket, FIONBIO, &nonBlocking);
  SetSocketTimeouts(socket, handshakeTimeoutMs.load(std::memory_order_relaxed));
  if (SetupTLS(caFile)) {
    // The timeouts are cleared and non-blocking mode is restored before OpenStartGate lets the
    // threads use the socket.
    SetSocketTimeouts(socket, 0);
    nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    OpenStartGate();
    return;
  }
  Log("TLS set-up with " + hostName + " failed: " + OpenSslErrorText());
  // Empties OpenSSL's error queue so that a later SSL_get_error in FailedCall or a later log
  // message does not pick up this stale entry.
  ERR_clear_error();
  Close();
  if (ssl != nullptr) {
    SSL_free(ssl);
    ssl = nullptr;
  }
  // Stored last, with release ordering, after the session has been freed and the connection
  // closed.
  state.store(ConnectionState::ConnectFailed, std::memory_order_release);
}

bool SSLConnection::SetupTLS(const std::string& caFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return false;
  // The CA file is the only trust source; if it is missing or cannot be parsed, setup fails before
  // any traffic is sent.
  if (SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
    SSL_CTX_free(context);
    return false;
  }
  // SSL_VERIFY_PEER makes SSL_connect fail on a chain that does not verify; SSL_get_verify_result
  // below checks the outcome again.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  ssl = SSL_new(context);
  SSL_CTX_free(context);  // the session holds its own reference
  if (ssl == nullptr) return false;
  // Failures from here on leave ssl set; Handshake frees it.
  if (SSL_set_fd(ssl, static_cast<int>(socket)) != 1) return false;
  // Server name indication carries host names only, never address literals.
  if (!IsIpAddress(hostName) && SSL_set_tlsext_host_name(ssl, hostName.c_str()) != 1) return false;
  if (SSL_connect(ssl) != 1) return false;
  if (SSL_get_verify_result(ssl) != X509_V_OK) return false;
  // SSL_get1_peer_certificate returns a new reference, which X509_free below releases whatever the
  // match result.
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) return false;
  const bool matches = MatchHostName(certificate, hostName);
  X509_free(certificate);
  if (!matches) Log("The login server's certificate is not for " + hostName + ".");
  return matches;
}

bool SSLConnection::MatchHostName(X509* certificate, const std::string& hostName) {
  if (certificate == nullptr || hostName.empty()) return false;
  if (IsIpAddress(hostName)) return X509_check_ip_asc(certificate, hostName.c_str(), 0) == 1;
  // data() and size() are passed together, so a NUL inside the name reaches X509_check_host
  // instead of cutting the name short.
  return X509_check_host(certificate, hostName.data(), hostName.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                         nullptr) == 1;
}

int SSLConnection::FailedCall(int result) {
  // SSL_get_error reads the error queue, so it must run before ERR_clear_error empties it.
  const int error = SSL_get_error(ssl, result);
  ERR_clear_error();
  switch (error) {
    // SSL_read hands out what it has decrypted before it reads the socket, so wanting to read means nothing is
    // pending in the session: waiting for the socket to become readable misses no data.
    case SSL_ERROR_WANT_READ:
      wouldBlock = WouldBlockRead;
      break;
    case SSL_ERROR_WANT_WRITE:
      wouldBlock = WouldBlockWrite;
      break;
    case SSL_ERROR_ZERO_RETURN:
      EndState(ConnectionState::ClosedByPeer);
      break;
    default:
      EndState(ConnectionState::Failed);
      break;
  }
  // Always -1: the caller learns the reason from wouldBlock or from the state.
  return -1;
}

int SSLConnection::SendRaw(const std::uint8_t* bytes, int count) {
  // After a failed handshake ssl is null, so a send ends the connection as Failed instead of
  // calling into OpenSSL.
  if (ssl == nullptr) {
    EndState(ConnectionState::Failed);
    return -1;
  }
  const int result = SSL_write(ssl, bytes, count);
  return result > 0 ? result : FailedCall(result);
}

int SSLConnection::ReceiveRaw(std::uint8_t* buffer, int count) {
  if (ssl == nullptr) {
    EndState(ConnectionState::Failed);
    return -1;
  }
  const int result = SSL_read(ssl, buffer, count);
  return result > 0 ? result : FailedCall(result);
}
