// An HTTP or HTTPS server on a loopback port, run on its own thread, for the tests of what fetches files. Handlers that
// must stay silent wait for Release(), which the destructor calls before stopping the server.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "services/common/pki.h"

class TestServer {
 public:
  // HTTPS with the identity's certificate, or plain HTTP without one.
  explicit TestServer(const services::Identity* identity = nullptr) {
    if (identity) {
      server_ = std::make_unique<httplib::SSLServer>(identity->certificate.get(), identity->key.get());
    } else {
      server_ = std::make_unique<httplib::Server>();
    }
    scheme_ = identity ? "https" : "http";
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() {
    Release();
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  httplib::Server& Routes() { return *server_; }

  // Binds a free loopback port and serves on it; returns once the server accepts connections.
  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }
  int Port() const { return port_; }

  // Blocks the calling handler until Release(), or for at most `limit` when given.
  bool WaitForRelease(std::chrono::milliseconds limit = std::chrono::hours(1)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return released_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};
