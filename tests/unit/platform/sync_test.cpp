#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

// Threads started from reserved room each get a stack of the size asked for, apart from each
// other's; those beyond the room still start, on stacks of their own.
TEST(SyncTest, ThreadsOfTheReservedRoomHaveWholeStacksApart) {
  constexpr size_t kStack = 256 * 1024;
  constexpr int kThreads = 5;
  ReserveThreadStacks(3, kStack);
  std::atomic<int> filled{0};
  std::atomic<int> intact{0};
  {
    std::vector<std::unique_ptr<TThreadHandle>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back(std::make_unique<TThreadHandle>(
          [&, t] {
            // Each fills most of its stack and checks it once every thread has filled its own.
            volatile unsigned char mine[192 * 1024];
            const auto mark = static_cast<unsigned char>(t + 1);
            for (size_t i = 0; i < sizeof mine; ++i) mine[i] = mark;
            filled.fetch_add(1);
            while (filled.load() < kThreads) std::this_thread::yield();
            bool same = true;
            for (size_t i = 0; i < sizeof mine; ++i) same = same && mine[i] == mark;
            if (same) intact.fetch_add(1);
          },
          kStack));
    }
  }  // all joined here
  EXPECT_EQ(intact.load(), kThreads);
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
