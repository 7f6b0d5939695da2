// The program's locks: user-mode spin locks with an owner thread, and a scoped lock over them.
//
// Lock (timeoutMs) returns 0 when the lock is held and 258 (WAIT_TIMEOUT) when not: timeoutMs 0 tries once,
// 0xFFFFFFFF (INFINITE) waits for ever, any other value waits up to that many milliseconds.
//
// Global instances are constant-initialised (constinit), so they work in any static initialiser.
#pragma once

#include <atomic>
#include <cstdint>

class MutexBase {
 public:
  constexpr MutexBase() noexcept = default;
  MutexBase(const MutexBase&) = delete;
  MutexBase& operator=(const MutexBase&) = delete;

  virtual std::uint32_t Lock(std::uint32_t timeoutMs) = 0;
  // Returns the recursion count as it was before the unlock (0 when the caller held nothing).
  virtual std::int64_t Unlock() = 0;
  virtual ~MutexBase() = default;
  // The owner's recursion count.
  virtual std::int64_t GetLockCount() = 0;
};

// Recursive spin lock. A thread that holds it may lock it again at once and must unlock it as often; Unlock by a
// thread that does not hold it does nothing.
class MUTEX : public MutexBase {
 public:
  constexpr MUTEX() noexcept = default;

  std::uint32_t Lock(std::uint32_t timeoutMs) override;
  std::int64_t Unlock() override;
  std::int64_t GetLockCount() override;

 private:
  std::atomic<std::uint8_t> locked{0};
  std::atomic<std::int64_t> recursionCount{0};
  std::atomic<std::uint64_t> ownerThreadId{0};  // 0 when free
};

// Reader/writer spin lock. The exclusive side (Lock/Unlock) is recursive with an owner like MUTEX; the shared side
// (LockShared/UnlockShared) has no owner and no recursion. An unlimited exclusive wait keeps new shared holders out
// from the moment it starts; a timed or one-attempt exclusive wait does not.
class SharedMutex : public MutexBase {
 public:
  constexpr SharedMutex() noexcept = default;

  std::uint32_t Lock(std::uint32_t timeoutMs) override;
  std::int64_t Unlock() override;
  std::int64_t GetLockCount() override;

  std::uint32_t LockShared(std::uint32_t timeoutMs);
  void UnlockShared();

 private:
  // Low 32 bits: 1 + the number of shared holders (1 free, 0 held exclusively). High 32 bits: the number of writers
  // waiting without limit.
  std::atomic<std::int64_t> state{1};
  std::atomic<std::uint64_t> ownerThreadId{0};
  std::atomic<std::int64_t> recursionCount{0};
};

class Lockable {
 public:
  constexpr Lockable() noexcept = default;
  Lockable(const Lockable&) = delete;
  Lockable& operator=(const Lockable&) = delete;

  virtual void Unlock() = 0;
  virtual bool Lock(std::uint32_t timeoutMs) = 0;
  virtual ~Lockable() = default;
};

// Scoped lock: locks the mutex (exclusively) with an unlimited wait on construction and unlocks it on destruction
// while it still holds it.
class LOCK : public Lockable {
 public:
  explicit LOCK(MutexBase* mutex);
  ~LOCK() override;

  // Unlocks when held; otherwise does nothing.
  void Unlock() override;
  // True when held afterwards; a LOCK that already holds its mutex does not lock it a second time.
  bool Lock(std::uint32_t timeoutMs) override;

 private:
  bool locked = false;
  MutexBase* mutex;
};
