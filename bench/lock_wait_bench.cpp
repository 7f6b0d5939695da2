// What waiting costs: one thread holds a lock for a while (as a request holds LoginServerMutex across a TLS
// handshake) while other threads wait for it without limit. Prints the processor time the waiters burn per second
// of waiting with the program's MUTEX, beside std::mutex (a futex wait, what a user would pick instead) measured in
// the same run, and their ratio. Arguments: waiters (default 8), hold in milliseconds (default 200), rounds
// (default 5; the median is printed). Build without sanitizers (the bench preset).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mutex.h"

namespace {

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds per second of wall time that `waiters` threads spend in lock() while the holder keeps the lock
// for `hold`.
template <typename Lock, typename Unlock>
double WaitCost(int waiters, std::chrono::milliseconds hold, Lock lock, Unlock unlock) {
  std::atomic<int> ready{0};
  std::atomic<double> spent{0.0};
  lock();
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&] {
      const double before = ThreadCpuSeconds();
      ++ready;
      lock();
      unlock();
      const double used = ThreadCpuSeconds() - before;
      double seen = spent.load();
      while (!spent.compare_exchange_weak(seen, seen + used)) {
      }
    });
  }
  while (ready.load() != waiters) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(hold);
  unlock();
  for (std::thread& thread : threads) thread.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return spent.load() / wall;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown";
  while (std::getline(cpuinfo, line))
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

}  // namespace

int main(int argc, char** argv) {
  const int waiters = argc > 1 ? std::atoi(argv[1]) : 8;
  const std::chrono::milliseconds hold(argc > 2 ? std::atoi(argv[2]) : 200);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  static MUTEX ours;
  std::mutex reference;
  std::vector<double> oursCost, referenceCost;
  for (int round = 0; round < rounds; ++round) {
    oursCost.push_back(WaitCost(waiters, hold, [] { ours.Lock(0xFFFFFFFFu); }, [] { ours.Unlock(); }));
    referenceCost.push_back(
        WaitCost(waiters, hold, [&] { reference.lock(); }, [&] { reference.unlock(); }));
  }
  const double mine = Median(oursCost), theirs = Median(referenceCost);
  std::printf("machine: %s\n", Machine().c_str());
  std::printf("%d waiters, lock held %lld ms, median of %d rounds; processor seconds per second of waiting\n",
              waiters, static_cast<long long>(hold.count()), rounds);
  std::printf("  MUTEX       %8.4f\n  std::mutex  %8.4f\n  ratio       %8.1f x\n", mine, theirs,
              theirs > 0 ? mine / theirs : 0.0);
  return 0;
}
