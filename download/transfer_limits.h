// The least a download must move to stay alive, as curl's --speed-limit/--speed-time: a transfer that receives
// fewer than `bytesPerSecond` on average over a window of `window` fails like one that stalled. Shared by the
// workers (every file body) and the info stage (the file list). A transfer also ends once the launcher quits.
#pragma once

#include <chrono>
#include <cstdint>

struct TransferRateLimit_t {
  std::uint64_t bytesPerSecond;
  std::chrono::milliseconds window;
};

// Under 1 KiB/s over 30 s.
inline constexpr TransferRateLimit_t DefaultTransferRateLimit{1024, std::chrono::milliseconds(30000)};

TransferRateLimit_t CurrentTransferRateLimit();
#ifdef VORNAK_TEST_SEAMS
// Test seam: applies to transfers that start afterwards, on any thread.
void SetTransferRateLimitForTesting(TransferRateLimit_t limit);
#endif

// One transfer's watch: fed the bytes received so far, it says whether the transfer may go on.
class TransferRateGuard {
 public:
  TransferRateGuard();
  // False once a whole window (from the first bytes on) has passed with fewer bytes than the limit asks for, or
  // once the launcher quits.
  bool Allows(std::uint64_t bytesSoFar);
  bool Stalled() const { return stalled; }

 private:
  TransferRateLimit_t limit;
  std::chrono::steady_clock::time_point windowStart;
  std::uint64_t windowStartBytes = 0;
  bool started = false;
  bool stalled = false;
};
