// The window stream between reduce/implode and the real output: what reaches the target and
// where, what stays readable, and the five failures.
#include "engine/sliding_window_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "tests/support/expect_raise.h"

namespace {

// A target that records each write as (position, bytes) and can refuse to seek or write.
class ChunkTarget : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (refuseWrite) return count / 2;
    const auto* p = static_cast<const uint8_t*>(buffer);
    writes.emplace_back(position, std::vector<uint8_t>(p, p + count));
    position += count;
    return count;
  }
  int32_t Seek(int32_t offset, uint16_t origin) override {
    if (refuseSeek && !(origin == soFromCurrent && offset == 0)) return -1;
    if (origin == soFromBeginning) position = offset;
    if (origin == soFromCurrent) position += offset;
    return position;
  }
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> writes;
  int32_t position = 77;
  bool refuseWrite = false;
  bool refuseSeek = false;
};

std::vector<uint8_t> Pattern(size_t n, size_t from = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((from + i) * 7 + (from + i) / 251);
  return v;
}

TEST(SlidingWindowStream, WhatReachesTheTargetAndWhere) {
  struct Case {
    size_t written;
    std::vector<std::pair<int32_t, size_t>> expected;  // (position, size) of each target write
  };
  const std::vector<Case> cases = {
      {0, {}},                         // never written: nothing at all
      {100, {{0, 100}}},               // one partial chunk at position 0
      {8192, {{0, 8192}, {8192, 0}}},  // slid at once; the full chunk written at destruction
      {20000, {{0, 8192}, {8192, 8192}, {16384, 20000 - 16384}}},
      // Beyond the window: the first chunk left during the writes, the rest at destruction.
      {45000,
       {{0, 8192},
        {8192, 8192},
        {16384, 8192},
        {24576, 8192},
        {32768, 8192},
        {40960, 45000 - 40960}}},
  };
  for (const Case& c : cases) {
    ChunkTarget target;
    {
      TabSlidingWindowStream s(target);
      EXPECT_EQ(target.position, 0);
      const std::vector<uint8_t> data = Pattern(c.written);
      for (size_t at = 0; at < data.size(); at += 1000) {
        const auto n = static_cast<int32_t>(std::min<size_t>(1000, data.size() - at));
        ASSERT_EQ(s.Write(data.data() + at, n), n);
      }
      if (c.written == 8192) EXPECT_TRUE(target.writes.empty());
    }
    ASSERT_EQ(target.writes.size(), c.expected.size()) << c.written;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(target.writes[i].first, c.expected[i].first) << c.written << " #" << i;
      ASSERT_EQ(target.writes[i].second.size(), c.expected[i].second) << c.written << " #" << i;
      EXPECT_EQ(target.writes[i].second,
                Pattern(c.expected[i].second, static_cast<size_t>(c.expected[i].first)));
    }
  }
}

TEST(SlidingWindowStream, KeepsTheLast32768BytesReadable) {
  ChunkTarget target;
  TabSlidingWindowStream s(target);
  const std::vector<uint8_t> data = Pattern(40960);
  for (size_t at = 0; at < data.size(); at += 4096) s.Write(data.data() + at, 4096);
  EXPECT_EQ(s.Size(), 40960);
  EXPECT_RAISE(s.Seek(8191, soFromBeginning), Exception,
               "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_RAISE(s.Seek(40961, soFromBeginning), Exception,
               "TabSlidingWindowStream.Seek: invalid new position");
  EXPECT_EQ(s.Seek(40960 - 32768, soFromBeginning), 8192);
  // A read across a chunk boundary returns bytes of both.
  EXPECT_EQ(s.Seek(16384 - 3, soFromBeginning), 16381);
  uint8_t got[6];
  EXPECT_EQ(s.Read(got, 6), 6);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 6), Pattern(6, 16381));
  EXPECT_EQ(s.Position(), 16387);
  // Writing is refused until the position is back at the end.
  EXPECT_RAISE(s.Write(got, 1), Exception, "TabSlidingWindowStream.Write: Not at end of stream");
  EXPECT_EQ(s.Seek(0, soFromEnd), 40960);
  EXPECT_EQ(s.Write(got, 1), 1);
  EXPECT_RAISE(s.Seek(0, 3), Exception, "TabSlidingWindowStream.Seek: invalid origin");
}

TEST(SlidingWindowStream, ReadsAtTheEdges) {
  ChunkTarget target;
  TabSlidingWindowStream s(target);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  s.Write(abc, 3);
  uint8_t b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // At the end: nothing, and the position stays.
  EXPECT_EQ(s.Read(b, 1), 0);
  EXPECT_EQ(s.Position(), 3);
  // Before the first byte, inside the window: zeros.
  EXPECT_EQ(s.Seek(-5, soFromEnd), -2);
  EXPECT_EQ(s.Read(b, 8), 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0, 0, 'a', 'b', 'c'}));
  // A read that ended at the end leaves the stream writable.
  EXPECT_EQ(s.Write(abc, 3), 3);
  EXPECT_EQ(s.Size(), 6);
}

TEST(SlidingWindowStream, TakesAt32768BytesAWrite) {
  ChunkTarget target;
  TabSlidingWindowStream s(target);
  const std::vector<uint8_t> data = Pattern(40000);
  EXPECT_EQ(s.Write(data.data(), 40000), 32768);
  EXPECT_EQ(s.Size(), 32768);
}

TEST(SlidingWindowStream, TargetFailures) {
  {
    ChunkTarget target;
    TabSlidingWindowStream s(target);
    const std::vector<uint8_t> data = Pattern(100);
    s.Write(data.data(), 100);
    target.refuseWrite = true;
    EXPECT_RAISE(s.Flush(), Exception, "TabSlidingWindowStream.bsWriteChunk: write failed");
  }
  {
    ChunkTarget target;
    TabSlidingWindowStream s(target);
    const std::vector<uint8_t> data = Pattern(100);
    s.Write(data.data(), 100);
    target.refuseSeek = true;
    EXPECT_RAISE(s.Flush(), Exception, "TabSlidingWindowStream.bsWriteChunk: seek failed");
  }
}

// The engine's two shortcuts answer like the calls they stand for: Append like Write (slides,
// chunk writes, the end-of-stream check), ReadBackByte like saving the position, seeking,
// reading one byte and seeking back.
TEST(SlidingWindowStream, AppendAndReadBackByteActLikeWriteSeekAndRead) {
  ChunkTarget target;
  const std::vector<uint8_t> data = Pattern(50000);
  {
    TabSlidingWindowStream s(target);
    size_t at = 0;
    for (int32_t n : {1, 1, 7, 8181, 1, 1, 3000, 8192, 1, 5000, 20000}) {
      ASSERT_EQ(s.Append(data.data() + at, n), n);
      at += static_cast<size_t>(n);
    }
    while (at < data.size()) {
      ASSERT_EQ(s.Append(data.data() + at, 1), 1);
      ++at;
    }
    EXPECT_EQ(s.Size(), 50000);
    EXPECT_EQ(s.Position(), 50000);
    // 50000 bytes: the window starts at 16384; the chunks at 0 and 8192 have left it.
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(s.ReadBackByte(16384), data[16384]);
    for (int32_t p = 50000 - 32768; p < 50000; ++p)
      ASSERT_EQ(s.ReadBackByte(p), data[static_cast<size_t>(p)]) << p;
    EXPECT_EQ(s.ReadBackByte(50000), 0);
    EXPECT_EQ(s.Position(), 50000);
    EXPECT_EQ(s.Append(data.data(), 1), 1);  // still at the end
    EXPECT_RAISE(s.ReadBackByte(16383), Exception,
                 "TabSlidingWindowStream.Seek: invalid new position");
    EXPECT_RAISE(s.ReadBackByte(50002), Exception,
                 "TabSlidingWindowStream.Seek: invalid new position");
    EXPECT_EQ(s.Seek(-10, soFromCurrent), 49991);
    EXPECT_RAISE(s.Append(data.data(), 1), Exception,
                 "TabSlidingWindowStream.Write: Not at end of stream");
  }
  ASSERT_EQ(target.writes.size(), 2u + 5u);
  for (size_t i = 0; i < target.writes.size(); ++i)
    EXPECT_EQ(target.writes[i].first, static_cast<int32_t>(8192 * i)) << i;
  std::vector<uint8_t> all;
  for (const auto& w : target.writes) all.insert(all.end(), w.second.begin(), w.second.end());
  std::vector<uint8_t> expected = data;
  expected.push_back(data[0]);
  EXPECT_EQ(all, expected);
}

// Far past the block that holds the window, so that it moves back to the block's start more
// than once: what the window holds, at every step, is the last bytes written, in one run.
TEST(SlidingWindowStream, StaysOneRunOfTheLastBytesAsItMovesAlongItsBlock) {
  ChunkTarget target;
  const std::vector<uint8_t> data = Pattern(300000);
  {
    TabSlidingWindowStream s(target);
    size_t at = 0;
    const int32_t pieces[] = {1, 8191, 3, 5000, 12000, 8192, 77, 30000};
    for (size_t k = 0; at < data.size(); ++k) {
      const auto n = static_cast<int32_t>(
          std::min<size_t>(static_cast<size_t>(pieces[k % std::size(pieces)]), data.size() - at));
      ASSERT_EQ(s.Append(data.data() + at, n), n);
      at += static_cast<size_t>(n);
      const auto end = static_cast<int32_t>(at);
      const int32_t first = std::max(s.Start(), 0);
      ASSERT_EQ(s.Start(), s.FillingChunkStart() - TabSlidingWindowStream::WindowSize);
      const uint8_t* run = s.Contiguous(first);
      ASSERT_EQ(std::vector<uint8_t>(run, run + (end - first)),
                std::vector<uint8_t>(data.begin() + first, data.begin() + end))
          << "after " << end;
      ASSERT_EQ(s.AppendPointer(), run + (end - first));
    }
  }
  std::vector<uint8_t> all;
  for (const auto& w : target.writes) all.insert(all.end(), w.second.begin(), w.second.end());
  EXPECT_EQ(all, data);
}

TEST(SlidingWindowStream, ReadBackBeforeTheFirstByteIsZero) {
  ChunkTarget target;
  TabSlidingWindowStream s(target);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  s.Append(abc, 3);
  EXPECT_EQ(s.ReadBackByte(-32768 + 3), 0);
  EXPECT_EQ(s.ReadBackByte(-1), 0);
  EXPECT_EQ(s.ReadBackByte(1), 'b');
  EXPECT_RAISE(s.ReadBackByte(-32769), Exception,
               "TabSlidingWindowStream.Seek: invalid new position");
}

}  // namespace
