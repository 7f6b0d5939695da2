// The maker's web host: HTTPS on a loopback port with the services' test certificate. What it serves is added as
// routes, by the parts that own them (the news API, the CA file, the account web API and pages ...):
//
//   services::WebServer web(certificates.server);
//   news.AddRoutes(web);                        // each part registers its routes on the server
//   services::AddCACertificateFile(web, pem);
//   web.Get("/hello", [](const WebRequest& request, WebResponse& response) { response.Set("hi", "text/plain"); });
//   web.Post("/account/(\\w+)", ...);           // request.matches[1], request.Param("user") ...
//   web.Start("127.0.0.1", 0, &error);
//
// A route is a method and an ECMAScript regular expression that must match the whole path (without the query);
// the first route added that matches answers, its captures are in WebRequest::matches. Routes may be added at any
// time, before or after Start. A request that no route matches gets 404. Handlers run on the server's threads,
// several at once, and must be thread-safe. The header names nothing of the HTTP library, so that its users need
// none of the system headers that library declares.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/common/http_limits.h"
#include "services/common/pki.h"

namespace services {

struct WebRequest {
  std::string method;  // "GET", "POST" ...
  std::string path;    // decoded, without the query
  std::string target;  // path and query as the client sent them
  std::multimap<std::string, std::string> params;   // decoded query keys, and the form keys of a url-encoded POST
  std::multimap<std::string, std::string> headers;  // names as sent; compare with Header(), which ignores case
  std::string body;
  std::vector<std::string> matches;  // the route's whole match, then its captures

  bool HasParam(const std::string& key) const { return params.count(key) != 0; }
  // The first value of a key, or empty.
  std::string Param(const std::string& key) const;
  // The first header of that name (any case), or empty.
  std::string Header(const std::string& name) const;
};

struct WebResponse {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  std::multimap<std::string, std::string> headers;  // further headers (Location, Set-Cookie ...)

  void Set(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
  }
  // A redirect (302 unless said otherwise) to location.
  void Redirect(const std::string& location, int code = 302);
};

using WebHandler = std::function<void(const WebRequest& request, WebResponse& response)>;

class WebServer {
 public:
  // server: the TLS certificate (copied).
  explicit WebServer(const Identity& server);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void Get(const std::string& pathPattern, WebHandler handler);
  void Post(const std::string& pathPattern, WebHandler handler);
  // Any other method ("PUT", "DELETE" ...).
  void Route(const std::string& method, const std::string& pathPattern, WebHandler handler);

  // Listens on address:port (port 0: a free one) and serves on threads of its own. False with *error.
  // Before Start.
  void SetLimits(const HttpHostLimits& limits) { this->limits = limits; }
  bool Start(const std::string& address, std::uint16_t port, std::string* error);
  std::uint16_t Port() const { return port; }
  // "https://localhost:<port>" (no trailing slash, as the launcher's host base).
  std::string BaseUrl() const;
  // Stops listening and waits for the threads: the stop actions run first (a part that holds requests back lets
  // them go there), then the server stops. Idempotent.
  void Stop();
  void OnStop(std::function<void()> action);

  // The requests so far (the latest 10000 at most), as "METHOD target", in order of arrival (tests).
  std::vector<std::string> Requests() const;
  void ClearRequests();

 private:
  struct State;
  std::unique_ptr<State> state;
  std::uint16_t port = 0;
  HttpHostLimits limits;
};

}  // namespace services
