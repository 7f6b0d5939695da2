/*
 * Reads the performance counter and turns it into 100 ns time stamps; the counter's frequency is
 * queried once, on the first call, and kept for the rest of the process.
 */
#include "foundation/time.h"

#include "platform/kernel.h"

std::int64_t GetPerformanceFrequency() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value;
    value.QuadPart = 0;
    // A failed query or a negative frequency is stored as 0, which GetTimestamp then treats as
    // having no counter.
    if (!QueryPerformanceFrequency(&value) || value.QuadPart < 0) return std::int64_t{0};
    return static_cast<std::int64_t>(value.QuadPart);
  }();
  return frequency;
}

const std::int64_t PerformanceFrequency = GetPerformanceFrequency();

std::int64_t GetTimestamp() {
  std::int64_t frequency = GetPerformanceFrequency();
  // A zero frequency would make the quotient infinite, and its conversion undefined.
  if (frequency <= 0) return 0;
  LARGE_INTEGER counter;
  counter.QuadPart = 0;
  QueryPerformanceCounter(&counter);
  return static_cast<std::int64_t>(static_cast<double>(counter.QuadPart) / static_cast<double>(frequency) *
                                   10000000.0);
}
