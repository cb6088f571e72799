#include "archive/pad_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "platform/sync.h"

namespace {

// Runs a test as if no thread had been started, whatever earlier tests did.
class SingleThreaded {
public:
  SingleThreaded() : saved_(IsMultiThread) { IsMultiThread = false; }
  ~SingleThreaded() { IsMultiThread = saved_; }

private:
  bool saved_;
};

TEST(TAbPadLock, IsANoOpWhileSingleThreaded) {
  SingleThreaded scope;
  TAbPadLock lock;
  EXPECT_FALSE(lock.GetLocked());
  lock.SetLocked(true);
  EXPECT_FALSE(lock.GetLocked());
  lock.SetLocked(false);
  lock.SetLocked(false);
  EXPECT_FALSE(lock.GetLocked());
}

TEST(TAbPadLock, LocksReentrantlyOnceMultiThreaded) {
  {
    TThreadHandle started([] {});
  }
  ASSERT_TRUE(IsMultiThread);
  TAbPadLock lock;
  lock.SetLocked(true);
  EXPECT_TRUE(lock.GetLocked());
  lock.SetLocked(true);
  EXPECT_TRUE(lock.GetLocked());
  lock.SetLocked(false);
  EXPECT_TRUE(lock.GetLocked());
  lock.SetLocked(false);
  EXPECT_FALSE(lock.GetLocked());
  lock.SetLocked(false);  // nothing left to leave
  EXPECT_FALSE(lock.GetLocked());
  // Free again: another thread can take and release it.
  bool seen = false;
  {
    TThreadHandle other([&] {
      lock.SetLocked(true);
      seen = lock.GetLocked();
      lock.SetLocked(false);
    });
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(lock.GetLocked());
}

TEST(TAbPadLock, SerialisesThreads) {
  TAbPadLock lock;
  int counter = 0;  // plain on purpose: only the lock keeps the increments apart
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  {
    std::vector<std::unique_ptr<TThreadHandle>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<TThreadHandle>([&] {
        for (int k = 0; k < kRounds; ++k) {
          lock.SetLocked(true);
          const int seen = counter;
          counter = seen + 1;
          lock.SetLocked(false);
        }
      }));
    }
  }
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_FALSE(lock.GetLocked());
}

TEST(TAbPadLock, UnlockOfALockTakenBeforeThreadsDoesNotReleaseAnother) {
  TAbPadLock lock;
  {
    SingleThreaded scope;
    lock.SetLocked(true);  // enters nothing
  }
  std::promise<void> held;
  std::promise<void> release;
  auto releaseFuture = release.get_future();
  {
    TThreadHandle holder([&] {
      lock.SetLocked(true);
      held.set_value();
      releaseFuture.wait();
      lock.SetLocked(false);
    });
    held.get_future().wait();
    // The matching unlock of the no-op lock above: the holder keeps its lock.
    lock.SetLocked(false);
    EXPECT_TRUE(lock.GetLocked());
    release.set_value();
  }
  EXPECT_FALSE(lock.GetLocked());
}

}  // namespace
