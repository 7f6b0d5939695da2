/*
 * Builds the layer's HTTP clients. Each maker ignores SIGPIPE before any socket exists. The TLS
 * client loads its roots from one file and turns server certificate checks on. SetTimeouts hands
 * cpp-httplib each time-out as whole seconds plus microseconds.
 */
#include "platform/https.h"

#include <ctime>

#include "platform/kernel/signals.h"

namespace platform::https {

namespace {

// Splits milliseconds into the seconds and microseconds httplib takes: 2500 ms gives 2 s and
// 500000 µs, and 999 ms gives 0 s and 999000 µs.
void Split(std::chrono::milliseconds value, time_t* seconds, time_t* microseconds) {
  *seconds = static_cast<time_t>(value.count() / 1000);
  *microseconds = static_cast<time_t>((value.count() % 1000) * 1000);
}

}  // namespace

std::unique_ptr<httplib::SSLClient> MakeClient(const std::string& host, std::uint16_t port,
                                               const std::string& caFile) {
  // OpenSSL writes to the socket without MSG_NOSIGNAL.
  platform::kernel::IgnoreSigpipe();
  auto client = std::make_unique<httplib::SSLClient>(host, port);
  client->set_ca_cert_path(caFile.c_str());
  client->enable_server_certificate_verification(true);
  return client;
}

std::unique_ptr<httplib::ClientImpl> MakePlainClient(const std::string& host, std::uint16_t port) {
  platform::kernel::IgnoreSigpipe();
  return std::make_unique<httplib::ClientImpl>(host, port);
}

void SetTimeouts(httplib::ClientImpl& client, const Timeouts& timeouts) {
  // The two variables are reused for all three time-outs; each Split overwrites both before its
  // setter reads them.
  time_t seconds = 0, microseconds = 0;
  Split(timeouts.connect, &seconds, &microseconds);
  client.set_connection_timeout(seconds, microseconds);
  Split(timeouts.read, &seconds, &microseconds);
  client.set_read_timeout(seconds, microseconds);
  Split(timeouts.write, &seconds, &microseconds);
  client.set_write_timeout(seconds, microseconds);
}

}  // namespace platform::https
