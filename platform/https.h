// The program's one HTTPS client set-up, shared by the URL download, the download workers and the news: the
// trusted roots come from one PEM file, the server's certificate chain and host name are checked on every
// connection, and SIGPIPE is ignored before the first socket. Requests, redirects and bodies stay the caller's.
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

}  // namespace platform::https
