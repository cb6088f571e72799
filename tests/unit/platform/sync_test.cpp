#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(SyncTest, CriticalSectionSerialisesThreadsAndIsReentrant) {
  TRTLCriticalSection section;
  int counter = 0;
  int reentered = 0;
  auto body = [&] {
    for (int i = 0; i < 100000; ++i) {
      section.Enter();
      ++counter;
      if (i % 1000 == 0) {
        // The owner may enter again; only the matching number of leaves releases it.
        section.Enter();
        ++reentered;
        section.Leave();
      }
      section.Leave();
    }
  };
  {
    TThreadHandle first(body);
    TThreadHandle second(body);
    EXPECT_TRUE(IsMultiThread);
  }  // both joined here
  EXPECT_EQ(counter, 200000);
  EXPECT_EQ(reentered, 200);
}

// A body that needs more than the smallest stack the system allows runs on the stack asked
// for.
TEST(SyncTest, ThreadRunsOnTheStackSizeAskedFor) {
  std::atomic<int> sum{0};
  {
    TThreadHandle thread(
        [&] {
          volatile char deep[512 * 1024];
          for (size_t i = 0; i < sizeof deep; i += 4096) deep[i] = 1;
          int s = 0;
          for (size_t i = 0; i < sizeof deep; i += 4096) s += deep[i];
          sum = s;
        },
        size_t{1} << 20);
  }
  EXPECT_EQ(sum.load(), 128);
}

#if !defined(_WIN32)
// A handle let go no longer waits: the thread goes on after the handle is gone, and ends by
// itself.
TEST(SyncTest, LetEndLeavesTheThreadToFinishOnItsOwn) {
  std::atomic<bool> go{false};
  std::atomic<bool> finished{false};
  {
    TThreadHandle thread([&] {
      while (!go.load()) std::this_thread::yield();
      finished = true;
    });
    thread.LetEnd();
  }  // a join here would never return
  go = true;
  for (int i = 0; i < 10000 && !finished.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(finished.load());
}
#endif

}  // namespace
