/*
 * Runs detached pthreads behind Windows thread handles, giving each thread a nonzero id, and
 * supplies sleep, yield and monotonic clock calls. A ThreadObject carries two references: the
 * published handle's and the running thread's, which RunThread drops after finishing it. Either
 * the handle or the thread can therefore outlive the other. Threads not made by CreateThread get
 * an id from the same counter on their first GetCurrentThreadId.
 */
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/kernel/internal.h"
#include "platform/kernel/sync.h"

using namespace platform::kernel;

namespace platform::kernel {
void AbandonOwnedMutexes();
}

namespace {

// Starts at 1 because 0 means "no id yet" here and "unowned" in a mutex.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

DWORD NewThreadId() {
  DWORD id;
  do {
    id = nextThreadId.fetch_add(1, std::memory_order_relaxed);
  } while (id == 0);
  return id;
}

struct ThreadObject : EndingObject {};

struct ThreadStart {
  ThreadObject* thread;  // one reference, the running thread's
  DWORD id;
  LPTHREAD_START_ROUTINE routine;
  void* parameter;
};

void* RunThread(void* argument) {
  // Frees the start block however the function returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  // Set before the routine runs, so GetCurrentThreadId inside it returns the id CreateThread
  // reported.
  currentThreadId = start->id;
  DWORD exitCode = start->routine(start->parameter);
  // Mutexes are abandoned before the thread counts as ended, as waiters on the thread expect.
  AbandonOwnedMutexes();
  start->thread->Finish(exitCode);
  start->thread->Release();
  return nullptr;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  // Only STACK_SIZE_PARAM_IS_A_RESERVATION is accepted; any other flag is rejected.
  if (!routine || (creationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Sizes below PTHREAD_STACK_MIN are raised to it; 0 keeps the default.
  if (stackSize > 0) pthread_attr_setstacksize(&attributes, std::max(stackSize, static_cast<SIZE_T>(PTHREAD_STACK_MIN)));

  auto* thread = new ThreadObject;
  thread->AddRef();  // the running thread's reference
  auto* start = new ThreadStart{thread, NewThreadId(), routine, parameter};
  DWORD id = start->id;
  pthread_t native;
  int error = pthread_create(&native, &attributes, RunThread, start);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete start;
    // The thread never ran, so both references are dropped: its own and the one that would have
    // been published.
    thread->Release();
    thread->Release();
    SetLastError(error == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(error));
    return nullptr;
  }
  if (threadId) *threadId = id;
  return Publish(thread);
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2)); }

DWORD GetCurrentThreadId() {
  // Threads not started by CreateThread get their id on first use.
  if (currentThreadId == 0) currentThreadId = NewThreadId();
  return currentThreadId;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  Ref<EndingObject> thread = Acquire<EndingObject>(handle);
  if (!thread) return FALSE;
  if (!exitCode) return Fail(ERROR_INVALID_PARAMETER);
  *exitCode = thread->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int) {
  // Priority is ignored; the call succeeds for the current-thread handle or any handle Acquire
  // accepts as an EndingObject.
  if (handle == GetCurrentThread()) return TRUE;
  return Acquire<EndingObject>(handle) ? TRUE : FALSE;
}

// Time.

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // INFINITE never returns; it sleeps one day at a time.
    for (;;) {
      struct timespec day{86400, 0};
      nanosleep(&day, nullptr);
    }
  }
  // For example, 1500 ms gives {1, 500000000}.
  struct timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left into remaining, so a sleep cut short by a signal resumes for
  // the rest only.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return Fail(ERROR_INVALID_PARAMETER);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Counts 100 ns ticks: for example, 2 s plus 500 ns gives 20000005.
  count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return Fail(ERROR_INVALID_PARAMETER);
  frequency->QuadPart = 10000000;
  return TRUE;
}

DWORD timeGetTime() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Truncated to 32 bits, so the value wraps about every 49.7 days.
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// Limits malloc to one arena shared by every thread.
void ConfigureProcessHeap() { mallopt(M_ARENA_MAX, 1); }
