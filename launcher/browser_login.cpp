// Signing in through the maker's web site in the browser: the site sends the browser to a local callback address
// with the user name and a session token; a small HTTP server on the loopback interface receives it.
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/log.h"
#include "foundation/text.h"
#include "interface/dispatch.h"
#include "interface/interface.h"
#include "launcher/account.h"
#include "launcher/callback_server.h"
#include "launcher/screens.h"
#include "network/hosts.h"
#include "platform/window.h"
#include "process/globals.h"

std::atomic<bool> Interface::websiteLoginServerRunning{false};

namespace {

constexpr const char* CallbackAddress = "127.0.0.1";

// The running server, so that the shutdown can stop it; and the shutdown count, so that a server thread that
// starts after a shutdown does not listen.
std::mutex serverMutex;
std::shared_ptr<CallbackHttpServer> runningServer;
std::uint64_t serverGeneration = 0;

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
