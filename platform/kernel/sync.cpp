/*
 * Implements the waitable objects behind WaitForSingleObject: ending objects that signal once
 * finished, recursive mutexes owned by a thread id, and auto- or manual-reset events. Each object
 * guards its state with its own std::mutex and wakes waiters through a condition variable, with
 * WaitUntilReady applying the timeout. Each mutex a thread acquires is also recorded, with a
 * reference, in a thread-local list. When the thread ends, or AbandonOwnedMutexes runs, every
 * mutex it still owns is freed and marked abandoned, and the next thread to take it gets
 * WAIT_ABANDONED.
 */
#include "platform/kernel/sync.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/kernel/internal.h"

using namespace platform::kernel;

namespace platform::kernel {

DWORD EndingObject::Wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  return WaitUntilReady(lock, ended_, milliseconds, [this] { return hasEnded_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// notify_all wakes every waiter, since an ended object stays signalled for all of them; a later
// Finish overwrites the exit code.
void EndingObject::Finish(DWORD exitCode) {
  std::lock_guard lock(mutex_);
  hasEnded_ = true;
  exitCode_ = exitCode;
  ended_.notify_all();
}

DWORD EndingObject::ExitCode() {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

void AbandonOwnedMutexes();

}  // namespace platform::kernel

namespace {

struct MutexObject : KernelObject {
  DWORD Wait(DWORD milliseconds) override;
  bool ReleaseBy(DWORD thread);
  void Abandon(DWORD thread);
  void TakeInitially(DWORD thread);

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  DWORD owner_ = 0;
  unsigned long count_ = 0;
  bool abandoned_ = false;
};

// The mutexes the calling thread owns (each with a reference), abandoned when the thread ends.
struct OwnedMutexes {
  std::vector<MutexObject*> mutexes;
  // Runs when the thread's thread-local storage is destroyed, so a thread that never calls
  // AbandonOwnedMutexes still frees what it owns.
  ~OwnedMutexes() { Abandon(); }
  void Abandon() {
    DWORD thread = GetCurrentThreadId();
    // Emptying the list first makes a second call, such as this destructor after RunThread's
    // explicit call, find nothing and release no reference twice.
    for (MutexObject* mutex : std::exchange(mutexes, {})) {
      mutex->Abandon(thread);
      // Drops the reference Track took; Abandon above does nothing if another thread owns the
      // mutex by then.
      mutex->Release();
    }
  }
};

thread_local OwnedMutexes ownedMutexes;

void Track(MutexObject* mutex) {
  mutex->AddRef();
  ownedMutexes.mutexes.push_back(mutex);
}

void Untrack(MutexObject* mutex) {
  auto& list = ownedMutexes.mutexes;
  auto it = std::find(list.begin(), list.end(), mutex);
  if (it == list.end()) return;
  list.erase(it);
  mutex->Release();
}

DWORD MutexObject::Wait(DWORD milliseconds) {
  DWORD me = GetCurrentThreadId();
  std::unique_lock lock(mutex_);
  // Recursive: each Wait by the owner adds one and needs its own ReleaseBy. For example, two Waits
  // give a count of 2, and the first release leaves it owned with a count of 1.
  if (owner_ == me) {
    ++count_;
    return WAIT_OBJECT_0;
  }
  if (!WaitUntilReady(lock, free_, milliseconds, [this] { return owner_ == 0; })) return WAIT_TIMEOUT;
  owner_ = me;
  count_ = 1;
  // Only the first thread to take an abandoned mutex sees WAIT_ABANDONED. The lock is dropped
  // before Track because Track touches only the thread-local list and the reference count.
  bool wasAbandoned = std::exchange(abandoned_, false);
  lock.unlock();
  Track(this);
  return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

void MutexObject::TakeInitially(DWORD thread) {
  {
    std::lock_guard lock(mutex_);
    owner_ = thread;
    count_ = 1;
  }
  Track(this);
}

bool MutexObject::ReleaseBy(DWORD thread) {
  {
    std::lock_guard lock(mutex_);
    if (owner_ != thread) return false;
    // Ownership ends only when the count reaches 0. Untrack then drops the tracking reference
    // after the object's lock is released.
    if (--count_ > 0) return true;
    owner_ = 0;
    free_.notify_one();
  }
  Untrack(this);
  return true;
}

void MutexObject::Abandon(DWORD thread) {
  std::lock_guard lock(mutex_);
  // The owner check leaves alone a mutex that another thread has since acquired.
  if (owner_ != thread) return;
  owner_ = 0;
  count_ = 0;
  abandoned_ = true;
  free_.notify_one();
}

struct EventObject : KernelObject {
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock lock(mutex_);
    if (!WaitUntilReady(lock, changed_, milliseconds, [this] { return signalled_; })) return WAIT_TIMEOUT;
    // Auto-reset: the single waiter that sees the signal consumes it.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }
  void Set(bool signalled) {
    std::lock_guard lock(mutex_);
    signalled_ = signalled;
    if (!signalled) return;
    // Auto-reset wakes one waiter, because only one can consume the signal.
    if (manualReset_) changed_.notify_all();
    else changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manualReset_;
  bool signalled_;
};

}  // namespace

namespace platform::kernel {
void AbandonOwnedMutexes() { ownedMutexes.Abandon(); }
}  // namespace platform::kernel

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* mutex = new MutexObject;
  // TakeInitially records the mutex in the creating thread's list, so it is abandoned if that
  // thread ends holding it.
  if (initialOwner) mutex->TakeInitially(GetCurrentThreadId());
  SetLastError(ERROR_SUCCESS);
  return Publish(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
  Ref<MutexObject> mutex = Acquire<MutexObject>(handle);
  if (!mutex) return FALSE;
  // ReleaseBy fails for any caller that is not the owner, including after the mutex was abandoned.
  return mutex->ReleaseBy(GetCurrentThreadId()) ? TRUE : Fail(ERROR_NOT_OWNER);
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return Publish(new EventObject(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  Ref<EventObject> event = Acquire<EventObject>(handle);
  if (!event) return FALSE;
  event->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  Ref<EventObject> event = Acquire<EventObject>(handle);
  if (!event) return FALSE;
  event->Set(false);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Any kind of object is accepted; its own Wait decides what signalled means. An unknown handle
  // gives WAIT_FAILED.
  Ref<KernelObject> object = Acquire<KernelObject>(handle);
  if (!object) return WAIT_FAILED;
  return object->Wait(milliseconds);
}
