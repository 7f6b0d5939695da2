#include "foundation/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/locks.h"
#include "platform/kernel.h"
#include "tests/support/helpers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kTimedOut = 258;
constexpr std::uint32_t kForever = 0xFFFFFFFF;

template <typename F>
auto OnOtherThread(F function) {
  return std::async(std::launch::async, function).get();
}

using test_support::WaitUntil;

// Runs take on another thread and keeps what it took until Release (or destruction), then runs give there.
class HeldElsewhere {
 public:
  HeldElsewhere(std::function<void()> take, std::function<void()> give)
      : thread([this, take, give] {
          take();
          held.store(true);
          while (!done.load()) std::this_thread::yield();
          give();
        }) {
    while (!held.load()) std::this_thread::yield();
  }
  ~HeldElsewhere() { Release(); }
  void Release() {
    done.store(true);
    if (thread.joinable()) thread.join();
  }

 private:
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread thread;
};

// The exclusive side behaves the same for both kinds of lock.
template <typename M>
class ExclusiveLock : public ::testing::Test {
 protected:
  M mutex;

  HeldElsewhere HoldElsewhere() {
    return HeldElsewhere([this] { EXPECT_EQ(mutex.Lock(kForever), 0u); }, [this] { EXPECT_EQ(mutex.Unlock(), 1); });
  }
  std::uint32_t LockElsewhere(std::uint32_t timeoutMs) {
    return OnOtherThread([this, timeoutMs] {
      const std::uint32_t result = mutex.Lock(timeoutMs);
      if (result == 0) mutex.Unlock();
      return result;
    });
  }
};
using LockKinds = ::testing::Types<MUTEX, SharedMutex>;
TYPED_TEST_SUITE(ExclusiveLock, LockKinds);

TYPED_TEST(ExclusiveLock, OwnerReentersAndOthersCannotUnlock) {
  auto& mutex = this->mutex;
  EXPECT_EQ(mutex.Lock(kForever), 0u);
  EXPECT_EQ(mutex.Lock(0), 0u);  // re-entry never waits, whatever the time-out
  EXPECT_EQ(mutex.Lock(50), 0u);
  EXPECT_EQ(mutex.GetLockCount(), 3);

  EXPECT_EQ(OnOtherThread([&] { return mutex.Unlock(); }), 0);
  EXPECT_EQ(mutex.GetLockCount(), 3);
  EXPECT_EQ(this->LockElsewhere(0), kTimedOut);

  EXPECT_EQ(mutex.Unlock(), 3);
  EXPECT_EQ(mutex.Unlock(), 2);
  EXPECT_EQ(this->LockElsewhere(0), kTimedOut);
  EXPECT_EQ(mutex.Unlock(), 1);
  EXPECT_EQ(mutex.GetLockCount(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);  // no longer the owner
  EXPECT_EQ(this->LockElsewhere(0), 0u);
}

TYPED_TEST(ExclusiveLock, WaitsWhileHeldElsewhere) {
  auto& mutex = this->mutex;
  HeldElsewhere holder = this->HoldElsewhere();

  for (std::uint32_t timeoutMs : {0u, 50u}) {
    SCOPED_TRACE(timeoutMs);
    const auto start = Clock::now();
    EXPECT_EQ(mutex.Lock(timeoutMs), kTimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeoutMs) * 4 / 5);
    EXPECT_EQ(mutex.GetLockCount(), 1);  // the holder's
  }

  std::atomic<bool> released{false};
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_EQ(mutex.Lock(kForever), 0u);
    EXPECT_TRUE(released.load());
    acquired.store(true);
    EXPECT_EQ(mutex.Unlock(), 1);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(acquired.load());
  released.store(true);
  holder.Release();
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(mutex.Lock(0), 0u);
  EXPECT_EQ(mutex.Unlock(), 1);
}

// Exact counts under contention, through LOCK, direct unlimited waits and timed retries, with re-entry.
TYPED_TEST(ExclusiveLock, ExcludesUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kIterations = 3000;
  auto& mutex = this->mutex;
  long counter = 0;  // plain: guarded by the lock alone
  int inside = 0;
  std::atomic<int> overlaps{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations; ++i) {
        const int way = (t + i) % 3;
        std::optional<LOCK> outer, inner;
        if (way == 0) {
          outer.emplace(&mutex);
          inner.emplace(&mutex);  // re-entry
        } else {
          if (way == 1) {
            if (mutex.Lock(kForever) != 0) ADD_FAILURE();
          } else {
            while (mutex.Lock(1) != 0) {
            }
          }
          if (mutex.Lock(0) != 0) ADD_FAILURE();  // re-entry
        }
        if (++inside != 1) overlaps.fetch_add(1);
        ++counter;
        --inside;
        if (way == 0) {
          inner.reset();
          outer.reset();
        } else if (mutex.Unlock() != 2 || mutex.Unlock() != 1) {
          ADD_FAILURE();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kIterations);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(mutex.GetLockCount(), 0);
}

TYPED_TEST(ExclusiveLock, ScopedLock) {
  auto& mutex = this->mutex;
  {
    LOCK scoped(&mutex);
    EXPECT_EQ(mutex.GetLockCount(), 1);
    EXPECT_TRUE(scoped.Lock(0));  // already held: no second lock
    EXPECT_TRUE(scoped.Lock(kForever));
    EXPECT_EQ(mutex.GetLockCount(), 1);
    scoped.Unlock();  // so one Unlock frees it fully
    ASSERT_EQ(mutex.GetLockCount(), 0);
    EXPECT_EQ(this->LockElsewhere(0), 0u);
    scoped.Unlock();  // not held: nothing
    EXPECT_TRUE(scoped.Lock(0));
  }
  EXPECT_EQ(mutex.GetLockCount(), 0);  // released by the destructor
  EXPECT_EQ(this->LockElsewhere(0), 0u);

  // A LOCK that cannot get its mutex reports it, and leaves the holder's lock alone when it goes.
  std::optional<LOCK> idle(std::in_place, &mutex);
  idle->Unlock();
  HeldElsewhere holder = this->HoldElsewhere();
  EXPECT_FALSE(idle->Lock(0));
  EXPECT_FALSE(idle->Lock(30));
  idle.reset();
  EXPECT_EQ(mutex.GetLockCount(), 1);
  EXPECT_EQ(this->LockElsewhere(0), kTimedOut);
  holder.Release();

  LOCK nothing(nullptr);
  EXPECT_FALSE(nothing.Lock(0));
}

TEST(SharedMutexTest, UnlimitedWriterWaitsForSharedHoldersAndKeepsNewOnesOut) {
  constexpr int kHolders = 3;
  SharedMutex mutex;
  std::atomic<int> holdersIn{0};
  std::atomic<int> leave{0};  // holders with an index below this let go
  std::vector<std::thread> holders;
  for (int i = 0; i < kHolders; ++i) {
    holders.emplace_back([&, i] {
      EXPECT_EQ(mutex.LockShared(kForever), 0u);
      holdersIn.fetch_add(1);
      while (leave.load() <= i) std::this_thread::yield();
      holdersIn.fetch_sub(1);
      mutex.UnlockShared();
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return holdersIn.load() == kHolders; }));

  // One-attempt and timed exclusive waits fail, and do not keep shared holders out.
  EXPECT_EQ(mutex.Lock(0), kTimedOut);
  const auto start = Clock::now();
  EXPECT_EQ(mutex.Lock(50), kTimedOut);
  EXPECT_GE(Clock::now() - start, 40ms);
  EXPECT_EQ(mutex.LockShared(0), 0u);
  mutex.UnlockShared();

  std::atomic<bool> writerIn{false};
  std::atomic<bool> writerDone{false};
  std::atomic<int> holdersAtEntry{-1};
  std::thread writer([&] {
    EXPECT_EQ(mutex.Lock(kForever), 0u);
    holdersAtEntry.store(holdersIn.load());
    writerIn.store(true);
    while (!writerDone.load()) std::this_thread::yield();
    EXPECT_EQ(mutex.Unlock(), 1);
  });

  // True when a shared lock is refused (one that is granted is given back at once).
  auto sharedRefused = [&](std::uint32_t timeoutMs) {
    if (mutex.LockShared(timeoutMs) != 0) return true;
    mutex.UnlockShared();
    return false;
  };
  // From the moment the writer waits, no new shared holder gets in, however long it tries.
  EXPECT_TRUE(WaitUntil([&] { return sharedRefused(0); }));
  EXPECT_TRUE(sharedRefused(20));

  for (int i = 0; i < kHolders; ++i) {
    EXPECT_FALSE(writerIn.load());
    leave.store(i + 1);
    EXPECT_TRUE(WaitUntil([&] { return holdersIn.load() == kHolders - i - 1; }));
    if (i + 1 < kHolders) std::this_thread::sleep_for(5ms);  // room for a wrong early entry
  }
  EXPECT_TRUE(WaitUntil([&] { return writerIn.load(); }));
  EXPECT_EQ(holdersAtEntry.load(), 0);
  EXPECT_TRUE(sharedRefused(0));  // held exclusively now
  EXPECT_EQ(mutex.Lock(0), kTimedOut);

  writerDone.store(true);
  writer.join();
  for (std::thread& holder : holders) holder.join();
  EXPECT_EQ(mutex.LockShared(0), 0u);
  mutex.UnlockShared();
  EXPECT_EQ(mutex.Lock(0), 0u);
  EXPECT_EQ(mutex.Unlock(), 1);
}

TEST(SharedMutexTest, TimedWriterDoesNotKeepSharedHoldersOut) {
  SharedMutex mutex;
  ASSERT_EQ(mutex.LockShared(0), 0u);  // held shared throughout: the writer must time out

  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    started.store(true);
    EXPECT_EQ(mutex.Lock(200), kTimedOut);
    finished.store(true);
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  int admitted = 0;
  int refused = 0;
  while (!finished.load()) {
    if (mutex.LockShared(0) == 0) {
      ++admitted;
      mutex.UnlockShared();
    } else {
      ++refused;
    }
  }
  writer.join();
  EXPECT_GT(admitted, 0);
  EXPECT_EQ(refused, 0);
  mutex.UnlockShared();
  EXPECT_EQ(mutex.Lock(0), 0u);
  EXPECT_EQ(mutex.Unlock(), 1);
}

// Readers never see a half-done write, and every write counts.
TEST(SharedMutexTest, ReadersAndWritersUnderContention) {
  constexpr int kWriters = 2;
  constexpr int kReaders = 4;
  constexpr int kWrites = 2000;
  constexpr int kReads = 4000;
  SharedMutex mutex;
  long first = 0;  // plain: guarded by the lock alone
  long second = 0;
  std::atomic<int> torn{0};

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        LOCK scoped(&mutex);
        ++first;
        if (mutex.Lock(kForever) != 0) ADD_FAILURE();
        ++second;
        mutex.Unlock();
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        if (mutex.LockShared(kForever) != 0) ADD_FAILURE();
        if (first != second) torn.fetch_add(1);
        mutex.UnlockShared();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(first, long{kWriters} * kWrites);
  EXPECT_EQ(second, first);
}

// Unlocks that match no lock change nothing.
TEST(SharedMutexTest, UnmatchedUnlocksChangeNothing) {
  SharedMutex mutex;
  mutex.UnlockShared();  // free: nothing to release
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Lock(0), 0u);

  OnOtherThread([&] {
    mutex.UnlockShared();  // must not free the exclusive lock
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(mutex.LockShared(0), kTimedOut);
    EXPECT_EQ(mutex.Lock(0), kTimedOut);
  });
  EXPECT_EQ(mutex.GetLockCount(), 1);
  EXPECT_EQ(mutex.Unlock(), 1);

  EXPECT_EQ(mutex.LockShared(0), 0u);
  EXPECT_EQ(mutex.LockShared(0), 0u);
  mutex.UnlockShared();
  mutex.UnlockShared();
  mutex.UnlockShared();  // one too many
  EXPECT_EQ(mutex.Lock(0), 0u);
  EXPECT_EQ(mutex.Unlock(), 1);
}

TEST(NamedLocks, InterfaceLocksAndInputQueueMutex) {
  {
    LOCK interfaceLock(&InterfaceMutex);
    LOCK focusLock(&FocusMutex);
    LOCK rootLock(&RootObjectsMutex);
    EXPECT_EQ(InterfaceMutex.Lock(kForever), 0u);  // the frame re-enters the lock its caller holds
    EXPECT_EQ(InterfaceMutex.Unlock(), 2);
    OnOtherThread([] {
      EXPECT_EQ(InterfaceMutex.Lock(0), kTimedOut);
      EXPECT_EQ(RootObjectsMutex.Lock(0), kTimedOut);
      EXPECT_EQ(KeyStateMutex.LockShared(0), 0u);
    });
    EXPECT_EQ(KeyStateMutex.LockShared(0), 0u);  // shared by two threads
    KeyStateMutex.UnlockShared();
    KeyStateMutex.UnlockShared();
  }
  EXPECT_EQ(InterfaceMutex.GetLockCount(), 0);

  ASSERT_NE(InputQueueMutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(InputQueueMutex, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(OnOtherThread([] { return WaitForSingleObject(InputQueueMutex, 0); }), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(InputQueueMutex));
  EXPECT_TRUE(OnOtherThread([] {
    return WaitForSingleObject(InputQueueMutex, 0) == WAIT_OBJECT_0 && ReleaseMutex(InputQueueMutex);
  }));
}

}  // namespace
