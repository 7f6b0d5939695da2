// Test seam of the HTTPS requests: a shorter deadline for an answer's head, so that a host that never finishes one
// fails a test quickly.
#pragma once

#include <chrono>

namespace platform::https {

#ifdef VORNAK_TEST_SEAMS
// Applies to requests that start afterwards, on any thread.
void SetHeadDeadlineForTesting(std::chrono::milliseconds deadline);
// Back to 30 s.
void ResetHeadDeadlineForTesting();
#endif

}  // namespace platform::https
