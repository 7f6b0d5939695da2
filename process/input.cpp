/*
 * Holds the input queue that producers append to and the frame thread drains. The queue is guarded
 * by the Win32 mutex InputQueueMutex through a scoped lock.
 */
#include "process/input.h"

#include "foundation/locks.h"
#include "platform/kernel.h"

std::deque<InputEvent_t> InputQueue;

namespace {

// InputQueueMutex is a Win32 mutex.
class InputQueueLock {
 public:
  // Waits without a time limit and releases the mutex when the scope ends.
  InputQueueLock() { WaitForSingleObject(InputQueueMutex, INFINITE); }
  ~InputQueueLock() { ReleaseMutex(InputQueueMutex); }
  InputQueueLock(const InputQueueLock&) = delete;
  InputQueueLock& operator=(const InputQueueLock&) = delete;
};

}  // namespace

void AppendInputEvent(InputEvent_t event) {
  InputQueueLock lock;
  InputQueue.push_back(std::move(event));
}

std::deque<InputEvent_t> TakeInputEvents() {
  std::deque<InputEvent_t> events;
  InputQueueLock lock;
  // Swapping empties the shared queue in one step under the lock, so events are dispatched without
  // holding it.
  events.swap(InputQueue);
  return events;
}
