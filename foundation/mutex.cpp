#include "foundation/mutex.h"

#include <chrono>
#include <thread>

#include "foundation/time.h"
#include "platform/kernel.h"

namespace {

constexpr std::uint32_t kLocked = 0;
constexpr std::uint32_t kTimedOut = WAIT_TIMEOUT;
constexpr std::uint32_t kForever = INFINITE;
constexpr std::int64_t kWaitingWriter = std::int64_t{1} << 32;
constexpr std::int64_t kHolderBits = 0xFFFFFFFF;

std::int64_t ReadCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

// The time budget of a timed wait, in 100 ns units of the performance counter. A budget of 0 reads no clock.
class WaitBudget {
 public:
  explicit WaitBudget(std::uint32_t timeoutMs)
      : budget(timeoutMs * 10000.0), start(timeoutMs != 0 ? ReadCounter() : 0) {}

  bool Spent() const {
    // The function, not the global: a lock may be taken by a static initialiser that runs before the global is set.
    const std::int64_t frequency = GetPerformanceFrequency();
    if (frequency <= 0) return true;  // no clock to wait by
    const double elapsed = static_cast<double>(ReadCounter() - start) / static_cast<double>(frequency) * 10000000.0;
    return budget - elapsed <= 0;
  }

 private:
  double budget;
  std::int64_t start;
};

// Repeats attempt until it succeeds (true) or timeoutMs has passed (false); 0 tries once, kForever never gives up.
// pause runs after each failed attempt with the number of failures so far.
template <typename Attempt, typename Pause>
bool Acquire(std::uint32_t timeoutMs, Attempt attempt, Pause pause) {
  const bool timed = timeoutMs != 0 && timeoutMs != kForever;
  const WaitBudget budget(timed ? timeoutMs : 0);
  if (attempt()) return true;
  if (timeoutMs == 0) return false;
  for (std::uint64_t failures = 1;; ++failures) {
    if (timed && budget.Spent()) return false;
    pause(failures);
    if (attempt()) return true;
  }
}

// Every 10th failure gives up the processor for about a millisecond. Waking at the next tick of a coarse timer
// gives that on its own; Linux wakes a sleeper of 1 ns within some 50 us, which would leave the waiters spinning
// nearly all the time and starve the holder of a lock held across I/O, so the wait names the millisecond.
void SleepAfterTenFailures(std::uint64_t failures) {
  if (failures % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void YieldAfterManyFailures(std::uint64_t failures) {
  if (failures % 100000 == 0) SwitchToThread();
}

std::uint64_t CallerId() { return GetCurrentThreadId(); }

}  // namespace

// A relaxed read of the owner is enough: only the calling thread ever stores its own id, so it reads its id back
// exactly while it holds the lock.

std::uint32_t MUTEX::Lock(std::uint32_t timeoutMs) {
  const std::uint64_t self = CallerId();
  if (ownerThreadId.load(std::memory_order_relaxed) == self) {
    recursionCount.fetch_add(1, std::memory_order_relaxed);
    return kLocked;
  }
  const bool acquired = Acquire(
      timeoutMs,
      [this] {
        std::uint8_t expected = 0;
        return locked.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
      },
      SleepAfterTenFailures);
  if (!acquired) return kTimedOut;
  ownerThreadId.exchange(self, std::memory_order_relaxed);
  recursionCount.fetch_add(1, std::memory_order_relaxed);
  return kLocked;
}

std::int64_t MUTEX::Unlock() {
  if (ownerThreadId.load(std::memory_order_relaxed) != CallerId()) return 0;
  const std::int64_t before = recursionCount.fetch_sub(1, std::memory_order_relaxed);
  if (before == 1) {
    ownerThreadId.exchange(0, std::memory_order_relaxed);
    locked.store(0, std::memory_order_release);
  }
  return before;
}

std::int64_t MUTEX::GetLockCount() { return recursionCount.load(std::memory_order_relaxed); }

std::uint32_t SharedMutex::Lock(std::uint32_t timeoutMs) {
  const std::uint64_t self = CallerId();
  if (ownerThreadId.load(std::memory_order_relaxed) == self) {
    recursionCount.fetch_add(1, std::memory_order_relaxed);
    return kLocked;
  }
  auto attempt = [this] {
    std::int64_t current = state.load(std::memory_order_relaxed);
    return (current & kHolderBits) == 1 &&
           state.compare_exchange_strong(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed);
  };
  bool acquired;
  if (timeoutMs == kForever) {
    // Announce the waiting writer first, so that no new shared holder comes in meanwhile.
    state.fetch_add(kWaitingWriter, std::memory_order_relaxed);
    acquired = Acquire(timeoutMs, attempt, YieldAfterManyFailures);
    state.fetch_sub(kWaitingWriter, std::memory_order_relaxed);
  } else {
    acquired = Acquire(timeoutMs, attempt, YieldAfterManyFailures);
  }
  if (!acquired) return kTimedOut;
  ownerThreadId.exchange(self, std::memory_order_relaxed);
  recursionCount.fetch_add(1, std::memory_order_relaxed);
  return kLocked;
}

std::int64_t SharedMutex::Unlock() {
  // Only the exclusive owner may unlock; from any other thread this would free a lock someone else holds.
  if (ownerThreadId.load(std::memory_order_relaxed) != CallerId()) return 0;
  const std::int64_t before = recursionCount.fetch_sub(1, std::memory_order_relaxed);
  if (before == 1) {
    ownerThreadId.exchange(0, std::memory_order_relaxed);
    state.fetch_add(1, std::memory_order_release);
  }
  return before;
}

std::int64_t SharedMutex::GetLockCount() { return recursionCount.load(std::memory_order_relaxed); }

std::uint32_t SharedMutex::LockShared(std::uint32_t timeoutMs) {
  auto attempt = [this] {
    std::int64_t current = state.load(std::memory_order_relaxed);
    // Not while held exclusively (low bits 0) nor while a writer waits without limit (high bits set).
    return (current & kHolderBits) != 0 && current <= kHolderBits &&
           state.compare_exchange_strong(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed);
  };
  return Acquire(timeoutMs, attempt, YieldAfterManyFailures) ? kLocked : kTimedOut;
}

void SharedMutex::UnlockShared() {
  // Only while some shared holder is in: an unmatched call must not free an exclusive lock or corrupt the count.
  std::int64_t current = state.load(std::memory_order_relaxed);
  while ((current & kHolderBits) > 1) {
    if (state.compare_exchange_weak(current, current - 1, std::memory_order_release, std::memory_order_relaxed))
      return;
  }
}

LOCK::LOCK(MutexBase* mutex_) : mutex(mutex_) { locked = mutex && mutex->Lock(kForever) != kTimedOut; }

LOCK::~LOCK() {
  if (locked) mutex->Unlock();
}

void LOCK::Unlock() {
  if (!locked) return;
  mutex->Unlock();
  locked = false;
}

bool LOCK::Lock(std::uint32_t timeoutMs) {
  if (locked) return true;
  if (!mutex) return false;
  locked = mutex->Lock(timeoutMs) != kTimedOut;
  return locked;
}
