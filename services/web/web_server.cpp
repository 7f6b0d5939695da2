/*
 * Runs an HTTPS host on cpp-httplib where every request of six methods goes to State::Dispatch,
 * which matches the path against its own list of regex routes registered through Get and Post and
 * calls the first that fits. Routes and stop actions may be added before or after Start, since
 * Dispatch copies the route list under the mutex for each request. Every request line is logged
 * for Requests. Stop runs the stop actions, then stops the listener and joins the thread Start
 * launched.
 */
#include "services/web/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <regex>
#include <thread>

#include "foundation/http_listen.h"
#include "services/common/http_host.h"

namespace services {
namespace {

// The copy holds the caller's certificate and key objects themselves, taking an extra OpenSSL
// reference on each first; a part whose reference count cannot be raised stays empty.
Identity CopyIdentity(const Identity& identity) {
  Identity copy;
  if (identity.certificate && X509_up_ref(identity.certificate.get()) == 1)
    copy.certificate.reset(identity.certificate.get());
  if (identity.key && EVP_PKEY_up_ref(identity.key.get()) == 1) copy.key.reset(identity.key.get());
  return copy;
}

// ASCII case-insensitive comparison, as header names are matched in HTTP.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct RouteEntry {
  std::string method;
  std::regex pattern;
  WebHandler handler;
};

}  // namespace

std::string WebRequest::Param(const std::string& key) const {
  auto found = params.find(key);
  return found == params.end() ? std::string() : found->second;
}

// The first header whose name matches in any case; a missing header gives the same empty string as
// an empty value.
std::string WebRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return std::string();
}

// The body is cleared, so Dispatch sends no content for a non-200 redirect.
void WebResponse::Redirect(const std::string& location, int code) {
  status = code;
  headers.emplace("Location", location);
  body.clear();
}

struct WebServer::State {
  Identity server;
  std::unique_ptr<HttpsServer> http;
  std::thread thread;

  mutable std::mutex mutex;  // everything below
  std::vector<std::shared_ptr<const RouteEntry>> routes;
  std::vector<std::function<void()>> stopActions;
  std::vector<std::string> requests;
  bool stopped = false;

  void Dispatch(const httplib::Request& in, httplib::Response& out) {
    WebRequest request;
    request.method = in.method;
    request.path = in.path;
    request.target = in.target;
    request.params.insert(in.params.begin(), in.params.end());
    request.headers.insert(in.headers.begin(), in.headers.end());
    request.body = in.body;

    std::vector<std::shared_ptr<const RouteEntry>> candidates;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A long-running demo keeps the latest requests only.
      if (requests.size() >= 10000) requests.erase(requests.begin(), requests.begin() + 5000);
      requests.push_back(in.method + " " + in.target);
      // Handlers run on this copy outside the lock, so a handler that blocks does not stop route
      // registration, Requests or Stop.
      candidates = routes;
    }
    WebResponse response;
    bool answered = false;
    for (const auto& route : candidates) {
      std::smatch match;
      // regex_match needs the whole path to match; matches[0] is the full path and matches[1] on
      // are the groups.
      if (route->method != in.method || !std::regex_match(request.path, match, route->pattern)) continue;
      for (const auto& part : match) request.matches.push_back(part.str());
      route->handler(request, response);
      answered = true;
      break;
    }
    if (!answered) {
      response.status = 404;
      response.Set("not found", "text/plain");
    }
    out.status = response.status;
    for (const auto& [name, value] : response.headers) out.set_header(name.c_str(), value);
    // Content is set only for a non-empty body or status 200, so an empty 404 or redirect carries
    // no body.
    if (!response.body.empty() || response.status == 200) out.set_content(response.body, response.contentType.c_str());
  }
};

WebServer::WebServer(const Identity& server) : state(std::make_unique<State>()) {
  state->server = CopyIdentity(server);
}

WebServer::~WebServer() { Stop(); }

void WebServer::Get(const std::string& pathPattern, WebHandler handler) {
  Route("GET", pathPattern, std::move(handler));
}

void WebServer::Post(const std::string& pathPattern, WebHandler handler) {
  Route("POST", pathPattern, std::move(handler));
}

void WebServer::Route(const std::string& method, const std::string& pathPattern, WebHandler handler) {
  // The pattern is compiled here, so a bad one throws std::regex_error from Get or Post rather
  // than during requests.
  auto entry = std::make_shared<RouteEntry>(RouteEntry{method, std::regex(pathPattern), std::move(handler)});
  std::lock_guard<std::mutex> lock(state->mutex);
  state->routes.push_back(std::move(entry));
}

void WebServer::OnStop(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->stopActions.push_back(std::move(action));
}

bool WebServer::Start(const std::string& address, std::uint16_t wantedPort, std::string* error) {
  if (state->http) {
    *error = "the web host runs already";
    return false;
  }
  state->http = std::make_unique<HttpsServer>(state->server.certificate.get(), state->server.key.get());
  if (!state->http->is_valid()) {
    *error = "the web host's TLS set-up failed";
    state->http.reset();
    return false;
  }
  ApplyHttpHostLimits(*state->http, limits);
  // A raw pointer is enough: the destructor calls Stop, which joins the listening thread before
  // state is freed.
  State* shared = state.get();
  const auto dispatch = [shared](const httplib::Request& request, httplib::Response& response) {
    shared->Dispatch(request, response);
  };
  ListenAlone(*state->http);
  // Every method goes to Dispatch; since only GET and POST routes can be registered, PUT, DELETE,
  // PATCH and OPTIONS requests get Dispatch's 404.
  state->http->Get(".*", dispatch);
  state->http->Post(".*", dispatch);
  state->http->Put(".*", dispatch);
  state->http->Delete(".*", dispatch);
  state->http->Patch(".*", dispatch);
  state->http->Options(".*", dispatch);
  // Port 0 lets the system choose and returns that port; otherwise the wanted port or -1.
  const int bound = wantedPort == 0 ? state->http->bind_to_any_port(address)
                                    : (state->http->bind_to_port(address, wantedPort) ? wantedPort : -1);
  if (bound <= 0) {
    *error = "cannot listen on " + address + ":" + std::to_string(wantedPort);
    state->http.reset();
    return false;
  }
  port = static_cast<std::uint16_t>(bound);
  state->thread = std::thread([shared] { shared->http->listen_after_bind(); });
  while (!state->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Always localhost, whatever address Start bound to.
std::string WebServer::BaseUrl() const { return "https://localhost:" + std::to_string(port); }

void WebServer::Stop() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // A second call, including the one from the destructor, returns here.
    if (state->stopped) return;
    state->stopped = true;
    actions = state->stopActions;
  }
  // Stop actions run outside the lock and before the listener stops, so handlers waiting on them,
  // such as held news requests, are released before the thread is joined.
  for (const auto& action : actions) action();
  if (state->http) state->http->stop();
  if (state->thread.joinable()) state->thread.join();
}

std::vector<std::string> WebServer::Requests() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->requests;
}

void WebServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->requests.clear();
}

}  // namespace services
