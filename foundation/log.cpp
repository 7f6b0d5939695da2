/*
 * Writes whole debug lines to standard output while logging is on.
 */
#include "foundation/log.h"

#include <cstdio>

#include "foundation/locks.h"
#include "foundation/mutex.h"

std::atomic<bool> DebugLogEnabled{false};

void Log(const std::string& line) {
  if (!DebugLogEnabled.load(std::memory_order_relaxed)) return;
  LOCK lock(&LogMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed after every line.
  std::fflush(stdout);
}
