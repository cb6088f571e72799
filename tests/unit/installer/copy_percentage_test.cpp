// The copy's percentage: the quotient and the product each rounded to the 64-bit significand of
// the x87 unit, then truncated. On both builds: Windows starts a thread at 53 bits of precision,
// and the runtime's start-up sets the 64 that the installer relies on.
#include "installer/payload_staging.h"

#include <gtest/gtest.h>

namespace {

TEST(CopyPercentageTest, ExtendedPrecisionThenTruncation) {
  struct Case {
    int64_t total;
    int32_t size;
    int64_t percent;
  } cases[] = {
      {2, 3, 66},     // not 67
      {53, 100, 52},  // 0.53 is just below in 64 bits of significand
      {1, 3, 33},
      {100, 100, 100},
      {300, 100, 300},  // a payload longer than its size field
      {0, 100, 0},
      {5, 0, 0},   // no size: no percentage
      {5, -7, 0},  // nor for a negative one
      {4000000000LL, 1, 400000000000LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyPercentage(c.total, c.size), c.percent) << c.total << "/" << c.size;
}

}  // namespace
