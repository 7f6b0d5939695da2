#include "foundation/shared_pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Counts deletions; the destructor marks the object dead, so a pointer to a deleted object shows (ASan reports the
// read as well).
struct Deaths {
  std::atomic<int> count{0};
};

struct Tracked {
  explicit Tracked(Deaths& deaths_, int value_ = 0) : deaths(deaths_), value(value_) {}
  virtual ~Tracked() {
    alive.store(false);
    deaths.count.fetch_add(1);
  }
  Deaths& deaths;
  int value;
  std::atomic<bool> alive{true};
};

struct Derived : Tracked {
  Derived(Deaths& deaths_, Deaths& derivedDeaths_) : Tracked(deaths_), derivedDeaths(derivedDeaths_) {}
  ~Derived() override { derivedDeaths.count.fetch_add(1); }
  Deaths& derivedDeaths;
  std::string payload = std::string(100, 'x');  // leaks under ASan unless ~Derived runs
};

struct Node {
  explicit Node(Deaths& deaths_) : deaths(deaths_) {}
  ~Node() { deaths.count.fetch_add(1); }
  Deaths& deaths;
  SharedPointer<Node> next;
};

template <typename T>
T& Same(T& value) {  // hides self-assignment from the compiler's warning
  return value;
}

TEST(SharedPointer, EmptyPointersHaveNoBlock) {
  SharedPointer<Tracked> defaulted;
  SharedPointer<Tracked> fromNull(static_cast<Tracked*>(nullptr));
  for (SharedPointer<Tracked>* empty : {&defaulted, &fromNull}) {
    EXPECT_FALSE(*empty);
    EXPECT_TRUE(*empty == nullptr);
    EXPECT_EQ(empty->UseCount(), 0);
    SharedPointer<Tracked> copy(*empty);
    EXPECT_EQ(copy.UseCount(), 0);
    copy = *empty;
    copy.Release();
    copy.Release();

    WeakPointer<Tracked> weak(*empty);
    WeakPointer<Tracked> weakCopy(weak);
    weakCopy = weak;
    EXPECT_FALSE(weak.Lock());
    EXPECT_FALSE(weakCopy.Lock());
  }
}

TEST(SharedPointer, CountsFollowCopiesMovesAndReleases) {
  Deaths deaths;
  SharedPointer<Tracked> first(new Tracked(deaths, 7));
  EXPECT_EQ(first.UseCount(), 1);
  EXPECT_EQ(first.WeakCount(), 1);  // one weak reference for all strong owners

  SharedPointer<Tracked> second(first);
  SharedPointer<Tracked> third;
  third = second;
  EXPECT_EQ(first.UseCount(), 3);
  EXPECT_TRUE(third == first);
  EXPECT_EQ(third->value, 7);
  EXPECT_EQ((*third).value, 7);

  WeakPointer<Tracked> weak(first);
  EXPECT_EQ(first.WeakCount(), 2);

  SharedPointer<Tracked> moved(std::move(second));
  EXPECT_FALSE(second);
  EXPECT_EQ(first.UseCount(), 3);

  SharedPointer<Tracked> locked = weak.Lock();
  EXPECT_EQ(locked.Get(), first.Get());
  EXPECT_EQ(first.UseCount(), 4);

  locked.Release();
  EXPECT_FALSE(locked);
  third.Release();
  moved = nullptr;
  EXPECT_EQ(first.UseCount(), 1);
  EXPECT_EQ(deaths.count.load(), 0);

  first.Reset();
  EXPECT_EQ(deaths.count.load(), 1);
  EXPECT_FALSE(weak.Lock());
}

// The block lives while any WeakPointer is left, whichever kind of reference goes last (ASan reports a read of a
// freed block, LeakSanitizer a block never freed).
TEST(SharedPointer, BlockLivesUntilLastWeakPointer) {
  Deaths deaths;
  {
    SharedPointer<Tracked> strong(new Tracked(deaths));
    WeakPointer<Tracked> weak(strong);
    WeakPointer<Tracked> weakCopy;
    weakCopy = weak;
    strong.Reset();
    EXPECT_EQ(deaths.count.load(), 1);
    EXPECT_FALSE(weak.Lock());
    weak.Reset();
    EXPECT_FALSE(weakCopy.Lock());
    WeakPointer<Tracked> last(std::move(weakCopy));
    EXPECT_FALSE(last.Lock());
  }
  {
    SharedPointer<Tracked> strong(new Tracked(deaths));
    { WeakPointer<Tracked> weak(strong); }
    SharedPointer<Tracked> copy = strong;
    strong.Reset();
    EXPECT_EQ(deaths.count.load(), 1);
  }
  EXPECT_EQ(deaths.count.load(), 2);
}

TEST(SharedPointer, ResetReplacesTheObject) {
  Deaths deaths;
  SharedPointer<Tracked> pointer(new Tracked(deaths, 1));
  Tracked* same = pointer.Get();
  pointer.Reset(same);  // already owned: unchanged, not deleted
  EXPECT_EQ(deaths.count.load(), 0);
  EXPECT_EQ(pointer.UseCount(), 1);

  pointer.Reset(new Tracked(deaths, 2));
  EXPECT_EQ(deaths.count.load(), 1);
  EXPECT_EQ(pointer->value, 2);
  EXPECT_EQ(pointer.UseCount(), 1);
  pointer.Reset(nullptr);
  EXPECT_EQ(deaths.count.load(), 2);
  EXPECT_EQ(pointer.UseCount(), 0);
}

// Assignment from the pointer itself, or from a value that only the old value keeps alive, must copy (or take)
// before it releases.
TEST(SharedPointer, AssignmentFromItselfOrFromWhatItOwns) {
  Deaths deaths;
  SharedPointer<Node> head(new Node(deaths));

  head = Same(head);
  EXPECT_EQ(deaths.count.load(), 0);
  EXPECT_EQ(head.UseCount(), 1);
  head = std::move(Same(head));
  EXPECT_EQ(deaths.count.load(), 0);
  EXPECT_EQ(head.UseCount(), 1);

  head->next = SharedPointer<Node>(new Node(deaths));
  head->next->next = SharedPointer<Node>(new Node(deaths));
  Node* second = head->next.Get();
  Node* third = second->next.Get();

  head = head->next;  // the old head held the only other reference to the source
  EXPECT_EQ(deaths.count.load(), 1);
  EXPECT_EQ(head.Get(), second);
  EXPECT_EQ(head.UseCount(), 1);

  head = std::move(head->next);
  EXPECT_EQ(deaths.count.load(), 2);
  EXPECT_EQ(head.Get(), third);
  EXPECT_EQ(head.UseCount(), 1);

  // A WeakPointer that is the block's last reference, assigned from itself or moved onto itself.
  WeakPointer<Node> weak(head);
  head.Reset();
  EXPECT_EQ(deaths.count.load(), 3);
  weak = Same(weak);
  weak = std::move(Same(weak));
  EXPECT_FALSE(weak.Lock());

}

TEST(SharedPointer, DerivedObjectsThroughBasePointers) {
  Deaths deaths, derivedDeaths;
  {
    SharedPointer<Tracked> base(new Derived(deaths, derivedDeaths));
    EXPECT_EQ(base.UseCount(), 1);
  }
  EXPECT_EQ(derivedDeaths.count.load(), 1);

  SharedPointer<Derived> derived(new Derived(deaths, derivedDeaths));
  SharedPointer<Tracked> base = derived;  // shares the block
  EXPECT_EQ(derived.UseCount(), 2);
  EXPECT_TRUE(base == derived);
  EXPECT_TRUE(derived == base);

  SharedPointer<Derived> back = StaticPointerCast<Derived>(base);
  EXPECT_EQ(back.Get(), derived.Get());
  EXPECT_EQ(derived.UseCount(), 3);
  EXPECT_FALSE(StaticPointerCast<Derived>(SharedPointer<Tracked>()));

  WeakPointer<Tracked> weak(derived);
  EXPECT_EQ(derived.WeakCount(), 2);

  SharedPointer<Tracked> other(new Tracked(deaths));
  EXPECT_TRUE(other != base);
  base = std::move(other);
  EXPECT_EQ(derived.UseCount(), 2);

  derived.Reset();
  back.Reset();
  EXPECT_EQ(derivedDeaths.count.load(), 2);
  EXPECT_FALSE(weak.Lock());
  base.Reset();
  EXPECT_EQ(deaths.count.load(), 3);
}

TEST(SharedPointer, PlainTypes) {
  SharedPointer<std::string> text(new std::string(64, 'a'));
  SharedPointer<std::string> copy = text;
  copy->append("b");
  EXPECT_EQ(text->size(), 65u);
  SharedPointer<int> number(new int(5));
  *number += 1;
  EXPECT_EQ(*number, 6);
}

// Many threads copy, release and lock one object: every count ends exact, and no copy ever sees it deleted.
TEST(SharedPointerConcurrency, CountsStayExactUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kKept = 16;
  constexpr int kRounds = 50;
  constexpr int kChurn = 200;

  Deaths deaths;
  const SharedPointer<Tracked> source(new Tracked(deaths, 42));
  const WeakPointer<Tracked> sourceWeak(source);
  std::atomic<int> checks{0};
  // While every thread holds its kept references, the counts must add up exactly.
  std::barrier holding(kThreads, [&]() noexcept {
    EXPECT_EQ(source.UseCount(), 1 + kThreads * kKept * 2);
    EXPECT_EQ(source.WeakCount(), 2 + kThreads * kKept);
    checks.fetch_add(1);
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kChurn; ++i) {
          SharedPointer<Tracked> copy(source);
          WeakPointer<Tracked> weak(copy);
          SharedPointer<Tracked> locked = sourceWeak.Lock();
          SharedPointer<Tracked> assigned;
          assigned = locked;
          if (!copy || !assigned || !assigned->alive.load() || assigned->value != 42) ADD_FAILURE();
          assigned = weak.Lock();
        }
        std::vector<SharedPointer<Tracked>> kept;
        std::vector<WeakPointer<Tracked>> keptWeak;
        for (int i = 0; i < kKept; ++i) {
          kept.push_back(source);
          kept.push_back(sourceWeak.Lock());
          keptWeak.emplace_back(source);
        }
        holding.arrive_and_wait();
        holding.arrive_and_wait();  // nobody lets go until the counts have been checked
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(checks.load(), kRounds * 2);
  EXPECT_EQ(source.UseCount(), 1);
  EXPECT_EQ(source.WeakCount(), 2);
  EXPECT_EQ(deaths.count.load(), 0);
}

// WeakPointer::Lock against the last two owners letting go on other threads: a locker gets either a live object
// or nothing, and the object is deleted exactly once, by whichever reference goes last.
TEST(SharedPointerConcurrency, WeakLockRacesLastRelease) {
  constexpr int kLockers = 3;
  constexpr int kRounds = 3000;

  Deaths deaths;
  SharedPointer<Tracked> owners[2];
  WeakPointer<Tracked> weak;
  int round = 0;
  std::atomic<int> lockedAlive{0};
  auto nextRound = [&] {
    owners[0] = SharedPointer<Tracked>(new Tracked(deaths, round));
    owners[1] = owners[0];
    weak = owners[0];
  };
  nextRound();
  std::barrier sync(kLockers + 2, [&]() noexcept {
    EXPECT_EQ(deaths.count.load(), round + 1);
    EXPECT_FALSE(weak.Lock());
    ++round;
    if (round < kRounds) nextRound();
  });

  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        owners[i].Reset();
        sync.arrive_and_wait();
      }
    });
  }
  for (int i = 0; i < kLockers; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        SharedPointer<Tracked> locked = weak.Lock();
        if (locked) {
          if (!locked->alive.load() || locked->value != r) ADD_FAILURE() << "locked a dead object in round " << r;
          lockedAlive.fetch_add(1);
        }
        locked.Reset();
        sync.arrive_and_wait();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(round, kRounds);
  EXPECT_EQ(deaths.count.load(), kRounds);
  weak.Reset();
}

}  // namespace
