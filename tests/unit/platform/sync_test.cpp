#include "platform/sync.h"

#include <gtest/gtest.h>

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

}  // namespace
