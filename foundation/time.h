// Time stamps in 100 ns units from the performance counter.
#pragma once

#include <cstdint>

// The performance counter's frequency, read once. Static initialisers of other files must use
// GetPerformanceFrequency(): the global is set by a static initialiser itself, in no fixed order with theirs.
extern const std::int64_t PerformanceFrequency;
std::int64_t GetPerformanceFrequency();

// The current time in 100 ns units since an arbitrary start: counter / frequency × 10,000,000 in double
// arithmetic, truncated. 0 when the platform has no counter frequency.
std::int64_t GetTimestamp();
