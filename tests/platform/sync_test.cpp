#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "platform/kernel.h"

namespace {

HANDLE Start(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* id = nullptr) {
  HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, id);
  EXPECT_NE(thread, nullptr);
  return thread;
}

TEST(Threads, EndSignalsTheHandleWithTheExitCode) {
  struct Shared {
    HANDLE go;
    DWORD seenId;
  } shared{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  DWORD id = 0;
  HANDLE thread = Start(
      [](void* p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->seenId = GetCurrentThreadId();
        WaitForSingleObject(s->go, INFINITE);
        return 42;
      },
      &shared, &id);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
  SetEvent(shared.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(shared.seenId, id);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  CloseHandle(thread);
  CloseHandle(shared.go);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Threads, IdsAreDistinctAmongLiveThreads) {
  constexpr int count = 16;
  struct Shared {
    std::atomic<int> arrived{0};
    HANDLE release;
    DWORD ids[count];
    std::atomic<int> next{0};
  } shared;
  shared.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    threads.push_back(Start(
        [](void* p) -> DWORD {
          auto* s = static_cast<Shared*>(p);
          s->ids[s->next++] = GetCurrentThreadId();
          WaitForSingleObject(s->release, INFINITE);
          return 0;
        },
        &shared));
  }
  while (shared.next.load() < count) Sleep(1);
  SetEvent(shared.release);
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  std::set<DWORD> unique(shared.ids, shared.ids + count);
  unique.insert(GetCurrentThreadId());
  EXPECT_EQ(unique.size(), static_cast<size_t>(count + 1));
  EXPECT_EQ(unique.count(0), 0u);
  CloseHandle(shared.release);
}

TEST(Mutexes, RecursiveOwnedAndExclusive) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // re-entry

  auto tryFromOtherThread = [](void* m) -> DWORD {
    DWORD result = WaitForSingleObject(static_cast<HANDLE>(m), 10);
    if (result == WAIT_OBJECT_0) ReleaseMutex(static_cast<HANDLE>(m));
    if (result == WAIT_TIMEOUT && !ReleaseMutex(static_cast<HANDLE>(m)) && GetLastError() == ERROR_NOT_OWNER) {
      return 1000 + result;
    }
    return result;
  };
  DWORD code = 0;
  HANDLE other = Start(tryFromOtherThread, mutex);
  WaitForSingleObject(other, INFINITE);
  GetExitCodeThread(other, &code);
  CloseHandle(other);
  EXPECT_EQ(code, 1000 + WAIT_TIMEOUT);  // held: 258, and it cannot release what it does not own

  EXPECT_TRUE(ReleaseMutex(mutex));
  other = Start(tryFromOtherThread, mutex);
  WaitForSingleObject(other, INFINITE);
  GetExitCodeThread(other, &code);
  CloseHandle(other);
  EXPECT_EQ(code, WAIT_TIMEOUT + 1000);  // still held once

  EXPECT_TRUE(ReleaseMutex(mutex));
  other = Start(tryFromOtherThread, mutex);
  WaitForSingleObject(other, INFINITE);
  GetExitCodeThread(other, &code);
  CloseHandle(other);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(Mutexes, InitialOwnerAndAbandonment) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));

  HANDLE owner = Start([](void* m) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(m), INFINITE); }, mutex);
  EXPECT_EQ(WaitForSingleObject(owner, INFINITE), WAIT_OBJECT_0);
  CloseHandle(owner);
  // Its owner ended without releasing it: the next waiter gets it, told so.
  EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(Mutexes, GuardSharedCountersAcrossThreads) {
  struct Shared {
    HANDLE mutex;
    long counter = 0;  // plain on purpose: the mutex alone must order the increments
  } shared{CreateMutexW(nullptr, FALSE, nullptr)};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 8; ++i) {
    threads.push_back(Start(
        [](void* p) -> DWORD {
          auto* s = static_cast<Shared*>(p);
          for (int n = 0; n < 2000; ++n) {
            WaitForSingleObject(s->mutex, INFINITE);
            WaitForSingleObject(s->mutex, INFINITE);
            ++s->counter;
            ReleaseMutex(s->mutex);
            ReleaseMutex(s->mutex);
          }
          return 0;
        },
        &shared));
  }
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  EXPECT_EQ(shared.counter, 8 * 2000);
  CloseHandle(shared.mutex);
}

TEST(Events, AutoResetReleasesOneWaiterManualResetAll) {
  HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 10), WAIT_TIMEOUT);  // consumed
  EXPECT_TRUE(SetEvent(automatic));
  EXPECT_TRUE(SetEvent(automatic));  // no count: still one
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  std::vector<HANDLE> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.push_back(Start([](void* e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), INFINITE); },
                            manual));
  }
  EXPECT_TRUE(SetEvent(manual));
  for (HANDLE waiter : waiters) {
    EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    CloseHandle(waiter);
  }
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // An auto-reset event set once wakes exactly one of two waiters.
  HANDLE one = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  auto waitBriefly = [](void* e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), 300); };
  HANDLE first = Start(waitBriefly, one);
  HANDLE second = Start(waitBriefly, one);
  SetEvent(one);
  DWORD codes[2];
  WaitForSingleObject(first, INFINITE);
  WaitForSingleObject(second, INFINITE);
  GetExitCodeThread(first, &codes[0]);
  GetExitCodeThread(second, &codes[1]);
  EXPECT_EQ((codes[0] == WAIT_OBJECT_0) + (codes[1] == WAIT_OBJECT_0), 1) << codes[0] << " " << codes[1];
  for (HANDLE h : {automatic, manual, one, first, second}) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Time, PerformanceCounterRunsAtTenMegahertz) {
  LARGE_INTEGER frequency, start, end;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&start);
  DWORD startMs = timeGetTime();
  Sleep(20);
  QueryPerformanceCounter(&end);
  EXPECT_GE(end.QuadPart - start.QuadPart, 20 * 10000);  // at least the time slept
  EXPECT_GE(timeGetTime() - startMs, 20u);
}

}  // namespace
