// Test seam of the URL downloads: shorter time-outs, so that a silent server fails a test quickly.
#pragma once

#ifdef VORNAK_TEST_SEAMS
#include <chrono>

// Applies to downloads that start afterwards, on any thread.
void SetUrlDownloadTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds read,
                                      std::chrono::milliseconds total);
// Back to 30 s, 30 s and 5 minutes.
void ResetUrlDownloadTimeoutsForTesting();
#endif
