#include "download/transfer_limits.h"

#include <atomic>

#include "process/frame.h"

namespace {

std::atomic<std::uint64_t> limitBytesPerSecond{DefaultTransferRateLimit.bytesPerSecond};
std::atomic<std::int64_t> limitWindowMs{DefaultTransferRateLimit.window.count()};

}  // namespace

TransferRateLimit_t CurrentTransferRateLimit() {
  return {limitBytesPerSecond.load(), std::chrono::milliseconds(limitWindowMs.load())};
}

#ifdef VORNAK_TEST_SEAMS
void SetTransferRateLimitForTesting(TransferRateLimit_t limit) {
  limitBytesPerSecond = limit.bytesPerSecond;
  limitWindowMs = limit.window.count();
}
#endif

TransferRateGuard::TransferRateGuard() : limit(CurrentTransferRateLimit()) {}

bool TransferRateGuard::Allows(std::uint64_t bytesSoFar) {
  if (QuitState.load() != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // The first window starts with the first bytes: connecting has time-outs of its own.
  if (!started) {
    started = true;
    windowStart = now;
    windowStartBytes = bytesSoFar;
    return true;
  }
  if (now - windowStart < limit.window) return true;
  // Whole windows only: the rate is judged over at least `window`, so a short pause in a fast transfer passes.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart).count();
  const std::uint64_t needed = limit.bytesPerSecond * static_cast<std::uint64_t>(elapsed) / 1000;
  if (bytesSoFar - windowStartBytes < needed) {
    stalled = true;
    return false;
  }
  windowStart = now;
  windowStartBytes = bytesSoFar;
  return true;
}
