#include "platform/write_behind_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/stream.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int32_t kBuffer = TWriteBehindStream::BufferSize;

class WriteBehindStreamTest : public test_support::ScratchDirTest {
protected:
  WriteBehindStreamTest() : ScratchDirTest("orvex_write_behind_") {}

  // A new empty file, open for reading and writing, as extraction makes its outputs.
  THandle NewFile(const std::string& name) {
    const THandle h = FileCreateNew(dir_ + "\\" + name);
    EXPECT_NE(h, kInvalidHandle);
    return h;
  }
  std::vector<uint8_t> Contents(const std::string& name) {
    TFileStream f(dir_ + "\\" + name, fmOpenRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()));
    if (!bytes.empty()) f.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }
};

// A count or an offset near the places where the buffer changes what it does.
int32_t Pick(std::mt19937& rng) {
  const int32_t anchors[] = {0,           1,           4096,        32768,  kBuffer - 1,
                             kBuffer,     kBuffer + 1, 2 * kBuffer, 100000, 3 * kBuffer + 17};
  switch (rng() % 3) {
    case 0: return anchors[rng() % std::size(anchors)];
    case 1: return static_cast<int32_t>(rng() % 40000);
    default: return static_cast<int32_t>(rng() % static_cast<uint32_t>(3 * kBuffer));
  }
}

// The buffered stream against the plain handle stream, each over a new file: the same calls in
// the same order give the same answers, byte for byte, and the same file once flushed. The walk
// is mostly appends of the decoders' sizes, with the window stream's seeks back and the
// read-backs, size changes and questions in between.
TEST_F(WriteBehindStreamTest, AnswersAndLeavesTheFileAsThePlainStreamUnderRandomUse) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const std::string a = "plain" + std::to_string(seed);
    const std::string b = "behind" + std::to_string(seed);
    const THandle ha = NewFile(a);
    const THandle hb = NewFile(b);
    {
      THandleStream plain(ha);
      TWriteBehindStream behind(hb);
      std::mt19937 rng(seed);
      std::vector<uint8_t> data, x, y;
      const int steps = seed <= 4 ? 60 : 300;
      for (int step = 0; step < steps; ++step) {
        const auto kind = static_cast<uint32_t>(rng() % 20);
        if (kind < 10) {
          // The decoders' own sizes mostly; now and then a large or a pointless one.
          const int32_t sizes[] = {4096, 32768, 1, 777};
          int32_t n = kind < 8 ? sizes[rng() % std::size(sizes)] : Pick(rng);
          if (rng() % 60 == 0) n = -static_cast<int32_t>(rng() % 5);
          data.resize(static_cast<size_t>(std::max(n, 0)) + 1);
          for (auto& v : data) v = static_cast<uint8_t>(rng());
          ASSERT_EQ(plain.Write(data.data(), n), behind.Write(data.data(), n)) << step;
        } else if (kind < 14) {
          const auto origin = static_cast<uint16_t>(rng() % 3);
          int32_t offset = Pick(rng);
          if (origin != soFromBeginning && rng() % 2) offset = -offset;
          if (rng() % 10 == 0) offset = plain.Position();  // where it stands already
          ASSERT_EQ(plain.Seek(offset, origin), behind.Seek(offset, origin)) << step;
        } else if (kind < 16) {
          const int32_t n = Pick(rng) % 50000;
          x.assign(static_cast<size_t>(n) + 1, 0xAA);
          y.assign(x.size(), 0xAA);
          ASSERT_EQ(plain.Read(x.data(), n), behind.Read(y.data(), n)) << step;
          ASSERT_EQ(x, y) << step;
        } else if (kind == 16) {
          const int32_t n = Pick(rng);
          plain.SetSize(n);
          behind.SetSize(n);
        } else if (kind == 17) {
          ASSERT_EQ(plain.Size(), behind.Size()) << step;
        } else {
          ASSERT_EQ(plain.Position(), behind.Position()) << step;
        }
      }
      ASSERT_TRUE(behind.Flush());
      EXPECT_EQ(plain.Position(), behind.Position());
    }
    FileClose(ha);
    FileClose(hb);
    EXPECT_EQ(Contents(a), Contents(b));
  }
}

// Without Flush the buffered bytes never reach the file: a failed entry's file is deleted
// unwritten.
TEST_F(WriteBehindStreamTest, WhatIsNotFlushedIsDropped) {
  const THandle h = NewFile("dropped");
  {
    TWriteBehindStream s(h);
    const std::string text(1000, 'x');
    ASSERT_EQ(s.Write(text.data(), 1000), 1000);
    EXPECT_EQ(s.Position(), 1000);
  }
  FileClose(h);
  EXPECT_TRUE(Contents("dropped").empty());
}

#ifndef _WIN32
// A file that takes nothing: buffered writes are answered in full and the flush reports the
// failure; a write too large to buffer fails at once, as on the plain stream.
TEST_F(WriteBehindStreamTest, FlushReportsAFileThatTakesNothing) {
  const THandle h = FileOpen("\\dev\\full", fmOpenWrite);
  ASSERT_NE(h, kInvalidHandle);
  {
    TWriteBehindStream s(h);
    std::vector<uint8_t> data(static_cast<size_t>(kBuffer), 7);
    EXPECT_EQ(s.Write(data.data(), 4096), 4096);
    EXPECT_FALSE(s.Flush());
    EXPECT_EQ(s.Write(data.data(), kBuffer), 0);
    EXPECT_EQ(s.Write(data.data(), kBuffer - 1), kBuffer - 1);
    EXPECT_EQ(s.Write(data.data(), 2), 0);  // needs the room the full buffer cannot give
  }
  FileClose(h);
}
#endif

}  // namespace
