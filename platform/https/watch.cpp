#include "platform/https.h"
#include "platform/https_testing.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::https {

namespace {

using Clock = std::chrono::steady_clock;

// While requests are in flight the watcher looks at the quit check this often: quitting ends them within it.
constexpr std::chrono::milliseconds quitPollInterval{50};

std::atomic<std::int64_t> headDeadlineMs{DefaultHeadDeadline.count()};
std::atomic<bool (*)()> quitCheck{nullptr};

bool Quitting() {
  bool (*check)() = quitCheck.load();
  return check != nullptr && check();
}

}  // namespace

std::chrono::milliseconds HeadDeadline() { return std::chrono::milliseconds(headDeadlineMs.load()); }

#ifdef VORNAK_TEST_SEAMS
void SetHeadDeadlineForTesting(std::chrono::milliseconds deadline) { headDeadlineMs = deadline.count(); }
void ResetHeadDeadlineForTesting() { SetHeadDeadlineForTesting(DefaultHeadDeadline); }
#endif

void SetQuitCheck(bool (*quitting)()) { quitCheck = quitting; }

class RequestWatch::Watcher {
 public:
  static Watcher& Get() {
    // Never destroyed: its thread may still be waiting on it while the process exits.
    static Watcher* const watcher = new Watcher;
    return *watcher;
  }

  // With `mutex` held.
  void Add(RequestWatch* watch) {
    watched.push_back(watch);
    if (!started) {
      try {
        std::thread([this] { Run(); }).detach();
        started = true;
      } catch (const std::system_error&) {
        // No thread to be had: the requests keep httplib's own time-outs; the next watch tries again.
      }
    }
    changed.notify_one();
  }

  // With `mutex` held.
  void Remove(RequestWatch* watch) { watched.erase(std::find(watched.begin(), watched.end(), watch)); }

  std::mutex mutex;

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (watched.empty()) {
        changed.wait(lock);
        continue;
      }
      const bool quitting = Quitting();
      const Clock::time_point now = Clock::now();
      Clock::time_point wake = now + quitPollInterval;
      for (RequestWatch* watch : watched) {
        if (watch->ended != Ended::No) continue;
        if (quitting) {
          watch->End(Ended::Quit);
        } else if (!watch->headIn) {
          if (now >= watch->deadline)
            watch->End(Ended::HeadLate);
          else
            wake = std::min(wake, watch->deadline);
        }
      }
      changed.wait_until(lock, wake);
    }
  }

  std::condition_variable changed;
  std::vector<RequestWatch*> watched;
  bool started = false;
};

RequestWatch::RequestWatch(httplib::ClientImpl& client) : client(client), deadline(Clock::now() + HeadDeadline()) {
  // No request is in flight: the client's socket is what the next request will try first.
  const bool open = client.is_socket_open() != 0;
  const int kept = open ? fcntl(client.socket(), F_DUPFD_CLOEXEC, 0) : -1;
  client.set_socket_options([this](socket_t made) { Connecting(made); });
  Watcher& watcher = Watcher::Get();
  std::lock_guard<std::mutex> lock(watcher.mutex);
  socket = kept;
  keptConnection = open;
  if (Quitting()) End(Ended::Quit);
  watcher.Add(this);
}

RequestWatch::~RequestWatch() {
  {
    Watcher& watcher = Watcher::Get();
    std::lock_guard<std::mutex> lock(watcher.mutex);
    watcher.Remove(this);
    if (socket >= 0) close(socket);
  }
  client.set_socket_options(nullptr);
}

void RequestWatch::Connecting(int made) {
  const int duplicate = fcntl(made, F_DUPFD_CLOEXEC, 0);
  std::lock_guard<std::mutex> lock(Watcher::Get().mutex);
  if (socket >= 0) close(socket);
  socket = duplicate;
  connected = true;
  if (ended == Ended::No && Quitting()) ended = Ended::Quit;
  // A request that was ended before it had this connection: it must not get far on it either.
  if (ended != Ended::No && socket >= 0) shutdown(socket, SHUT_RDWR);
}

void RequestWatch::End(Ended why) {
  ended = why;
  // The reading or writing thread fails at once; httplib closes the connection when the request returns.
  if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

bool RequestWatch::HeadArrived() {
  std::lock_guard<std::mutex> lock(Watcher::Get().mutex);
  if (ended != Ended::No) return false;
  headIn = true;
  return true;
}

bool RequestWatch::HeadLate() const {
  std::lock_guard<std::mutex> lock(Watcher::Get().mutex);
  return ended == Ended::HeadLate;
}

bool RequestWatch::Quit() const {
  std::lock_guard<std::mutex> lock(Watcher::Get().mutex);
  return ended == Ended::Quit;
}

bool RequestWatch::ReusedConnection() const {
  std::lock_guard<std::mutex> lock(Watcher::Get().mutex);
  return keptConnection && !connected;
}

}  // namespace platform::https
