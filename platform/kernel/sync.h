// Waitable kernel objects shared by the thread, process and synchronisation calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/kernel/object.h"

namespace platform::kernel {

// Waits on `condition` until `ready` holds or `milliseconds` pass (INFINITE: no limit); whether it holds.
template <class Predicate>
bool WaitUntilReady(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, DWORD milliseconds,
                    Predicate ready) {
  if (milliseconds == INFINITE) {
    condition.wait(lock, ready);
    return true;
  }
  return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// Something that runs and ends with an exit code (a thread or a process); signalled once it has ended.
struct EndingObject : KernelObject {
  DWORD Wait(DWORD milliseconds) override;
  void Finish(DWORD exitCode);
  DWORD ExitCode();  // STILL_ACTIVE until it has ended

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool hasEnded_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace platform::kernel
