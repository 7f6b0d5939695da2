// Connection handlers for cpp-httplib servers. The library's default pool has a handful of threads, so that a few
// clients that send slowly hold every one of them and the server answers nobody. This queue gives each connection a
// thread of its own while fewer than `limit` run; beyond that, connections wait for a free thread. Threads start
// when every running one is busy and stay until the server stops.
//
//   server.new_task_queue = [] { return new HttpConnectionQueue(64); };
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

class HttpConnectionQueue : public httplib::TaskQueue {
 public:
  explicit HttpConnectionQueue(std::size_t limit) : limit(limit == 0 ? 1 : limit) {}
  ~HttpConnectionQueue() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::unique_lock<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    if (jobs.size() > idle && threads.size() < limit) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No thread to be had: a running thread takes the connection when it is free. With none running, it is
        // served here rather than left open for ever.
        if (threads.empty()) {
          std::function<void()> own = std::move(jobs.back());
          jobs.pop_back();
          lock.unlock();
          own();
          return;
        }
      }
    }
    lock.unlock();
    wake.notify_one();
  }

  void shutdown() override {
    std::vector<std::thread> running;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      running.swap(threads);
    }
    wake.notify_all();
    for (std::thread& thread : running) thread.join();
  }

  // Threads started so far (tests).
  std::size_t Threads() const {
    std::lock_guard<std::mutex> lock(mutex);
    return threads.size();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++idle;
        wake.wait(lock, [this] { return !jobs.empty() || stopping; });
        --idle;
        // Connections still queued at the stop are served (and closed) before the threads end.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }

  const std::size_t limit;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::vector<std::thread> threads;
  std::size_t idle = 0;
  bool stopping = false;
};

// Answers 413, before any of the body is read, a request whose body is announced longer than maxBytes or comes in
// chunks of unannounced length; the server keeps no more than maxBytes of a body.
inline void RefuseLargeBodies(httplib::Server& server, std::size_t maxBytes) {
  server.set_payload_max_length(maxBytes);
  server.set_pre_routing_handler([maxBytes](const httplib::Request& request, httplib::Response& response) {
    bool tooLarge = request.has_header("Transfer-Encoding");
    if (!tooLarge && request.has_header("Content-Length")) {
      const std::string length = request.get_header_value("Content-Length");
      char* end = nullptr;
      const unsigned long long announced = std::strtoull(length.c_str(), &end, 10);
      tooLarge = length.empty() || *end != '\0' || announced > maxBytes;
    }
    if (!tooLarge) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 413;
    response.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  });
}
