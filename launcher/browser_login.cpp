// Signing in through the maker's web site in the browser: the site sends the browser to a local callback address
// with the user name and a session token; a small HTTP server on the loopback interface receives it.
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "app/globals.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "launcher/callback_server.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/window.h"

std::atomic<bool> Interface::websiteLoginServerRunning{false};

namespace {

constexpr const char* CallbackAddress = "127.0.0.1";
constexpr std::size_t MaxCallbackUserNameBytes = 255;

// The running server, so that the shutdown can stop it; and the shutdown count, so that a server thread that
// starts after a shutdown does not listen.
std::mutex serverMutex;
std::shared_ptr<CallbackHttpServer> runningServer;
std::uint64_t serverGeneration = 0;

bool IsLoopbackAddress(const std::string& address) {
  return address == "::1" || address.rfind("127.", 0) == 0 || address.rfind("::ffff:127.", 0) == 0;
}

// "localhost", "127.0.0.1" or "[::1]", with the server's own port or none.
bool IsLoopbackHost(const std::string& host, std::uint16_t port) {
  std::string name = host;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    name = host.substr(0, colon);
  }
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAcceptableUserName(const std::string& name) {
  if (name.empty() || name.size() > MaxCallbackUserNameBytes) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  // Only text that is valid UTF-8 becomes a name on screen and in the stored login.
  return Utf32ToUtf8(Utf8ToUtf32(name)) == name;
}

void OnCallbackRequest(std::uint16_t port, const httplib::Request& request, httplib::Response& response) {
  std::string userName, token;
  switch (CheckWebsiteCallback(request.remote_addr, request.get_header_value("Host"), port, request.target, &userName,
                               &token)) {
    case WebsiteCallbackCheck::Accepted: break;
    case WebsiteCallbackCheck::Forbidden:
      response.status = 403;
      return;
    case WebsiteCallbackCheck::NotFound:
      response.status = 404;
      return;
    case WebsiteCallbackCheck::BadRequest:
      response.status = 400;
      Log("A browser sign-in callback was malformed and is ignored.");
      return;
  }
  response.set_redirect(WebHostUrl() + "/account/login-launcher-success", 302);
  HWND window = MainWindow;
  ++Interface::detachedThreads;
  try {
    std::thread([window, userName, token] {
      Interface::CompleteWebsiteLogin(window, userName, token);
      --Interface::detachedThreads;
    }).detach();
  } catch (const std::system_error&) {
    --Interface::detachedThreads;
  }
}

// Serves the callback route until the shutdown stops it; ends at once when the port cannot be bound.
void RunCallbackServer(std::uint64_t generation, std::uint16_t port) {
  auto server = std::make_shared<CallbackHttpServer>();
  server->Get(R"(/login/(.*)/([A-Za-z0-9]+))", [port](const httplib::Request& request, httplib::Response& response) {
    OnCallbackRequest(port, request, response);
  });
  bool bound = false;
  {
    std::lock_guard<std::mutex> lock(serverMutex);
    if (generation == serverGeneration) {
      bound = server->bind_to_port(CallbackAddress, port);
      if (bound) runningServer = server;
    }
  }
  if (bound) {
    Log("Waiting for the browser sign-in on port " + std::to_string(port) + ".");
    server->listen_after_bind();
    std::lock_guard<std::mutex> lock(serverMutex);
    if (runningServer == server) runningServer.reset();
  } else {
    Log("The browser sign-in cannot listen on port " + std::to_string(port) + ".");
  }
  server.reset();
  // The thread's last act: the shutdown waits for it (the thread is not counted among the detached threads, since
  // it serves for the rest of the run).
  Interface::websiteLoginServerRunning = false;
}

}  // namespace

bool DecodeUrlComponent(const std::string& text, bool plusAsSpace, std::string* out) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (c == '+' && plusAsSpace) {
      decoded += ' ';
    } else {
      decoded += c;
    }
  }
  *out = std::move(decoded);
  return true;
}

WebsiteCallbackCheck CheckWebsiteCallback(const std::string& remoteAddress, const std::string& hostHeader,
                                          std::uint16_t port, const std::string& target, std::string* userName,
                                          std::string* token) {
  // Only this machine may sign the launcher in, and only under a loopback name (no page of another site that
  // rebinds its own name to this address).
  if (!IsLoopbackAddress(remoteAddress) || !IsLoopbackHost(hostHeader, port)) return WebsiteCallbackCheck::Forbidden;
  static const std::regex route(R"(/login/(.*)/([A-Za-z0-9]+))");
  const std::string path = target.substr(0, target.find('?'));
  std::smatch match;
  if (!std::regex_match(path, match, route)) return WebsiteCallbackCheck::NotFound;
  std::string name;
  if (!DecodeUrlComponent(match[1].str(), true, &name) || !IsAcceptableUserName(name) || !IsTokenHex(match[2].str()))
    return WebsiteCallbackCheck::BadRequest;
  *userName = std::move(name);
  *token = match[2].str();
  return WebsiteCallbackCheck::Accepted;
}

void StopWebsiteLoginServer() {
  {
    std::lock_guard<std::mutex> lock(serverMutex);
    ++serverGeneration;
  }
  // The server may be between binding and listening, when a stop does not take yet: ask until its thread ends.
  for (int i = 0; i < 500 && Interface::websiteLoginServerRunning; ++i) {
    std::shared_ptr<CallbackHttpServer> server;
    {
      std::lock_guard<std::mutex> lock(serverMutex);
      server = runningServer;
    }
    if (server) server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Interface::StartWebsiteLogin(const std::u16string& url) {
  InterfaceLocks locks;
  if (IsStopping()) return;
  loginUserName.clear();
  ShellOpen(url, SW_SHOWNORMAL);
  if (websiteLoginServerRunning.exchange(true)) return;
  std::uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(serverMutex);
    generation = serverGeneration;
  }
  const std::uint16_t port = GetHostSettings().browserCallbackPort;
  try {
    std::thread(RunCallbackServer, generation, port).detach();
  } catch (const std::system_error&) {
    websiteLoginServerRunning = false;
  }
}

void Interface::CompleteWebsiteLogin(HWND window, const std::string& userName, const std::string& token) {
  InterfaceLocks locks;
  if (IsStopping() || !IsObjectShown(loginScreen)) return;
  SetForegroundWindow(window);
  HideObject(loginScreen);
  HideObject(errorText);
  ShowStatus("ConnectingToLoginServer");
  SaveLogin(userName, "", token);
}
