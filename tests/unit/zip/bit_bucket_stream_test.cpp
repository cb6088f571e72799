/*
 * Exercises a stream that counts every byte written to it but gives back just the most recent
 * ones, held in a ring of fixed capacity. The tests write a pattern that depends on position, seek
 * within the retained range and compare what they read with the same pattern computed afresh.
 * Sizes and positions are absolute counts from the first write, so they keep growing after old
 * bytes are overwritten. Refused calls are checked for exception type, code and message, and in
 * several tests for leaving size or position as it was.
 */
#include "zip/bit_bucket_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/expect_raise.h"

namespace {

// Each value depends on the sum start + i alone, so Pattern(100, 9900) equals the last 100 bytes
// of a 10000-byte run built in pieces. A test can compute what belongs at a position without
// keeping what it wrote.
std::vector<uint8_t> Pattern(int32_t n, int32_t start) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<size_t>(i)] = static_cast<uint8_t>((start + i) * 7 + 3);
  return v;
}

// 10000 bytes in chunks of 1000 into a ring of 5120: the ring has wrapped once.
void FillTenThousand(TAbBitBucketStream& s) {
  for (int32_t i = 0; i < 10; ++i) {
    // Starting chunk i at i * 1000 makes the ten writes one continuous pattern: the byte at
    // position p is p * 7 + 3 modulo 256.
    const auto chunk = Pattern(1000, i * 1000);
    ASSERT_EQ(s.Write(chunk.data(), 1000), 1000);
  }
}

// An accepted buffer size gets 1024 bytes on top, so 4096 gives 5120. The sizes 0, 1 and 16384 end
// up with the same capacity as 32768, which is 33792.
TEST(BitBucketStream, CapacityFollowsBufferSize) {
  const struct {
    uint32_t bufSize;
    int32_t capacity;
  } cases[] = {{0, 33792}, {16384, 33792}, {4096, 5120}, {8192, 9216}, {32768, 33792}, {1, 33792}};
  for (const auto& c : cases) {
    TAbBitBucketStream s(c.bufSize);
    EXPECT_EQ(s.Capacity(), c.capacity) << c.bufSize;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(BitBucketStream, WriteLargerThanRingRaisesAndChangesNothing) {
  TAbBitBucketStream s(4096);
  const auto some = Pattern(100, 0);
  s.Write(some.data(), 100);
  // One byte more than the ring of 5120 holds, the smallest write that must be refused.
  const auto big = Pattern(5121, 0);
  EXPECT_RAISE_CODE(s.Write(big.data(), 5121), EAbBBSWriteTooManyBytes, 43,
                    "BBS: request to write too many bytes [5121]");
  EXPECT_EQ(s.Size(), 100);
  // Reading the 100 bytes back shows that the refused write left the content alone, not just the
  // count.
  EXPECT_EQ(s.Seek(-100, soFromEnd), 0);
  std::vector<uint8_t> back(100);
  s.Read(back.data(), 100);
  EXPECT_EQ(back, some);
  // The whole ring at once is allowed.
  EXPECT_EQ(s.Write(big.data(), 5120), 5120);
  // The size counts everything written so far, 100 + 5120, and so exceeds the capacity.
  EXPECT_EQ(s.Size(), 5220);
}

TEST(BitBucketStream, ReadsBackTheLastBytesAfterWrapping) {
  TAbBitBucketStream s(4096);
  FillTenThousand(s);
  EXPECT_EQ(s.Size(), 10000);
  EXPECT_EQ(s.Seek(-100, soFromEnd), 9900);
  std::vector<uint8_t> got(100);
  EXPECT_EQ(s.Read(got.data(), 100), 100);
  EXPECT_EQ(got, Pattern(100, 9900));
  EXPECT_EQ(s.Position(), 10000);
  uint8_t one = 0;
  EXPECT_RAISE_CODE(s.Read(&one, 1), EAbBBSReadTooManyBytes, 40,
                    "BBS: request to read too many bytes [1]");
  EXPECT_EQ(s.Position(), 10000);
}

TEST(BitBucketStream, OldestRetainedByteReadsAcrossTheRingSeam) {
  TAbBitBucketStream s(4096);
  FillTenThousand(s);
  // The oldest retained position lies capacity - 1 bytes behind the end.
  EXPECT_EQ(s.Seek(4881, soFromBeginning), 4881);
  // From 4881 to the end there are 10000 - 4881 = 5119 bytes. The range contains position 5120,
  // where a ring of that capacity starts over, so the read has to join two parts.
  std::vector<uint8_t> got(5119);
  EXPECT_EQ(s.Read(got.data(), 5119), 5119);
  EXPECT_EQ(got, Pattern(5119, 4881));
  // Reading in pieces gives the same bytes.
  s.Seek(4881, soFromBeginning);
  std::vector<uint8_t> pieces;
  // The lengths add up to 5119, and each read must continue where the previous one stopped.
  for (int32_t n : {1000, 3000, 1119}) {
    std::vector<uint8_t> part(static_cast<size_t>(n));
    s.Read(part.data(), n);
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(pieces, got);
}

TEST(BitBucketStream, SeekBounds) {
  TAbBitBucketStream s(4096);
  FillTenThousand(s);
  const char* outside = "BBS: New position is outside the buffer";
  const struct {
    int32_t offset;
    uint16_t origin;
    int32_t result;  // -1: raises
  } cases[] = {
      {4881, soFromBeginning, 4881},
      {4880, soFromBeginning, -1},
      {10001, soFromBeginning, -1},
      {10000, soFromBeginning, 10000},
      {-5119, soFromEnd, 4881},
      {-5120, soFromEnd, -1},
      {1, soFromEnd, -1},
  };
  for (const auto& c : cases) {
    // Every case starts at the end, so the check for 10000 after a refused seek does not depend on
    // the case before it.
    s.Seek(0, soFromEnd);
    if (c.result < 0) {
      EXPECT_RAISE_CODE(s.Seek(c.offset, c.origin), EAbBBSSeekOutsideBuffer, 41, outside);
      EXPECT_EQ(s.Position(), 10000) << c.offset;  // a failed seek moves nothing
    } else {
      EXPECT_EQ(s.Seek(c.offset, c.origin), c.result);
    }
  }
  s.Seek(9000, soFromBeginning);
  EXPECT_EQ(s.Seek(-100, soFromCurrent), 8900);
  EXPECT_EQ(s.Seek(0, soFromEnd), 10000);
  // The origin alone causes the refusal here, since an offset of 0 is accepted with the valid
  // origins.
  EXPECT_RAISE_CODE(s.Seek(0, 3), EAbBBSInvalidOrigin, 42, "BBS: Invalid Origin value");
}

// Without retention the stream counts like the retaining one and keeps the position at the
// end, but has no byte to give back: every read and every seek off the end raises as for bytes
// already dropped.
TEST(BitBucketStream, WithoutRetentionCountsAndGivesNothingBack) {
  TAbBitBucketStream s(4096, false);
  EXPECT_EQ(s.Capacity(), 5120);
  FillTenThousand(s);
  EXPECT_EQ(s.Size(), 10000);
  EXPECT_EQ(s.Position(), 10000);
  EXPECT_EQ(s.Seek(0, soFromCurrent), 10000);
  EXPECT_EQ(s.Seek(0, soFromEnd), 10000);
  EXPECT_EQ(s.Seek(10000, soFromBeginning), 10000);
  const char* outside = "BBS: New position is outside the buffer";
  // A retaining stream with the same content would accept 9999 and 4881. Here the end is the one
  // valid position.
  for (int32_t target : {9999, 4881, 0, 10001})
    EXPECT_RAISE_CODE(s.Seek(target, soFromBeginning), EAbBBSSeekOutsideBuffer, 41, outside);
  EXPECT_EQ(s.Position(), 10000);
  uint8_t b = 0;
  EXPECT_EQ(s.Read(&b, 0), 0);
  EXPECT_RAISE_CODE(s.Read(&b, 1), EAbBBSReadTooManyBytes, 40,
                    "BBS: request to read too many bytes [1]");
  const auto big = Pattern(5121, 0);
  EXPECT_RAISE_CODE(s.Write(big.data(), 5121), EAbBBSWriteTooManyBytes, 43,
                    "BBS: request to write too many bytes [5121]");
  EXPECT_EQ(s.Size(), 10000);
}

TEST(BitBucketStream, NoPositionBeforeTheFirstByte) {
  // Before the ring is full, size - capacity is negative; a negative position would read
  // bytes that were never written.
  TAbBitBucketStream s(4096);
  const auto data = Pattern(10, 0);
  s.Write(data.data(), 10);
  EXPECT_RAISE_CODE(s.Seek(-1, soFromBeginning), EAbBBSSeekOutsideBuffer, 41,
                    "BBS: New position is outside the buffer");
  // 10 - 11 gives -1, the same forbidden target as above, this time reached from the end.
  EXPECT_RAISE_CODE(s.Seek(-11, soFromEnd), EAbBBSSeekOutsideBuffer, 41,
                    "BBS: New position is outside the buffer");
  EXPECT_EQ(s.Seek(0, soFromBeginning), 0);
  std::vector<uint8_t> got(10);
  s.Read(got.data(), 10);
  EXPECT_EQ(got, data);
}

TEST(BitBucketStream, WriteAfterSeekAppendsAndZeroReadSucceeds) {
  TAbBitBucketStream s(0);
  EXPECT_EQ(s.Read(nullptr, 0), 0);
  const auto a = Pattern(300, 0);
  s.Write(a.data(), 300);
  s.Seek(10, soFromBeginning);
  EXPECT_EQ(s.Read(nullptr, 0), 0);
  // The second block continues the pattern at 300, where it must land despite the seek to 10.
  // Written at 10 instead, it would break the final comparison with Pattern(350, 0).
  const auto b = Pattern(50, 300);
  s.Write(b.data(), 50);
  EXPECT_EQ(s.Size(), 350);
  EXPECT_EQ(s.Position(), 350);
  // An empty write moves the position to the end as well.
  s.Seek(20, soFromBeginning);
  EXPECT_EQ(s.Write(b.data(), 0), 0);
  EXPECT_EQ(s.Size(), 350);
  EXPECT_EQ(s.Position(), 350);
  uint8_t one = 0;
  EXPECT_RAISE_CODE(s.Read(&one, 1), EAbBBSReadTooManyBytes, 40,
                    "BBS: request to read too many bytes [1]");
  s.Seek(0, soFromBeginning);
  std::vector<uint8_t> all(350);
  s.Read(all.data(), 350);
  EXPECT_EQ(all, Pattern(350, 0));
}

// Buffer size 0 gives a ring of 33792 bytes, 1024 more than one block, so the newest block stays
// readable in full after five writes. It begins at 4 * 32768 = 131072.
TEST(BitBucketStream, TakesTheEngineFlushesOfAWholeBuffer) {
  TAbBitBucketStream s(0);
  const auto block = Pattern(32768, 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(s.Write(block.data(), 32768), 32768);
  EXPECT_EQ(s.Size(), 5 * 32768);
  EXPECT_EQ(s.Seek(-32768, soFromEnd), 4 * 32768);
  std::vector<uint8_t> got(32768);
  s.Read(got.data(), 32768);
  EXPECT_EQ(got, block);
}

}  // namespace
