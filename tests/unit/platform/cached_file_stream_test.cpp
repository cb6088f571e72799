#include "platform/cached_file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/stream.h"
#include "tests/support/scratch_dir.h"

namespace {

class CachedFileStreamTest : public test_support::ScratchDirTest {
protected:
  CachedFileStreamTest() : ScratchDirTest("orvex_cached_") {}

  std::string MakeFile(const std::string& name, size_t size, uint32_t seed) {
    std::string path = dir_ + "\\" + name;
    std::vector<uint8_t> data(size);
    std::mt19937 rng(seed);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    TFileStream f(path, fmCreate);
    if (size != 0) f.WriteBuffer(data.data(), static_cast<int32_t>(size));
    return path;
  }
};

constexpr int32_t kBlock = TCachedFileStream::BlockSize;

// A request of the random walk: a count or an offset near the interesting places.
int32_t Pick(std::mt19937& rng, int32_t size) {
  const int32_t anchors[] = {0, 1, 4096, kBlock - 1, kBlock, kBlock + 1, size - 1, size, size + 1};
  switch (rng() % 4) {
    case 0: return anchors[rng() % std::size(anchors)];
    case 1: return static_cast<int32_t>(rng() % 5000);
    case 2: return static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * kBlock + 10));
    default: return static_cast<int32_t>(rng() % static_cast<uint32_t>(size + 10));
  }
}

// The cached stream against the plain one on the same file: every Read, Seek, Size and
// Position answers the same, byte for byte, on sizes around the block boundaries.
TEST_F(CachedFileStreamTest, AnswersAsThePlainStreamUnderRandomSeeksAndReads) {
  const size_t sizes[] = {0, 1, 4095, size_t(kBlock) - 1, size_t(kBlock), 3 * size_t(kBlock) + 17};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string path = MakeFile("f" + std::to_string(size), size, uint32_t(size) + 1);
    const uint16_t mode = fmOpenRead | fmShareDenyNone;
    TFileStream plain(path, mode);
    TCachedFileStream cached(path, mode);
    std::mt19937 rng(static_cast<uint32_t>(size) * 31 + 7);
    const auto isize = static_cast<int32_t>(size);
    std::vector<uint8_t> a, b;
    for (int step = 0; step < 3000; ++step) {
      switch (rng() % 5) {
        case 0:
        case 1: {
          int32_t count = Pick(rng, isize);
          if (rng() % 50 == 0) count = -static_cast<int32_t>(rng() % 10);
          a.assign(size_t(std::max(count, 0)) + 1, 0xAA);
          b.assign(a.size(), 0xAA);
          ASSERT_EQ(plain.Read(a.data(), count), cached.Read(b.data(), count)) << step;
          ASSERT_EQ(a, b) << step;
          break;
        }
        case 2: {
          const auto origin = static_cast<uint16_t>(rng() % 3);
          int32_t offset = Pick(rng, isize);
          if (origin != soFromBeginning && rng() % 2) offset = -offset;
          if (rng() % 40 == 0) offset = -isize - 5;  // before the start: refused
          ASSERT_EQ(plain.Seek(offset, origin), cached.Seek(offset, origin)) << step;
          break;
        }
        case 3: ASSERT_EQ(plain.Size(), cached.Size()) << step; break;
        default: ASSERT_EQ(plain.Position(), cached.Position()) << step; break;
      }
    }
  }
}

// A read across the end answers the bytes up to it; bytes another handle appends later are
// read as the plain stream reads them, from the middle of a block or from its end.
TEST_F(CachedFileStreamTest, ReadsAcrossTheEndSeeWhatWasAppendedSince) {
  for (const size_t size : {size_t(100), size_t(kBlock) - 10, size_t(kBlock), size_t(kBlock) + 5}) {
    SCOPED_TRACE(size);
    const std::string path = MakeFile("g" + std::to_string(size), size, 11);
    const uint16_t mode = fmOpenRead | fmShareDenyNone;
    TFileStream plain(path, mode);
    TCachedFileStream cached(path, mode);
    std::vector<uint8_t> a(200), b(200);
    const auto readBoth = [&](int32_t from, int32_t count) {
      ASSERT_EQ(plain.Seek(from, soFromBeginning), cached.Seek(from, soFromBeginning));
      std::fill(a.begin(), a.end(), 0xAA);
      std::fill(b.begin(), b.end(), 0xAA);
      ASSERT_EQ(plain.Read(a.data(), count), cached.Read(b.data(), count));
      ASSERT_EQ(a, b);
      ASSERT_EQ(plain.Position(), cached.Position());
    };
    const auto end = static_cast<int32_t>(size);
    readBoth(end - 50, 100);  // across the end
    readBoth(end - 50, 100);  // the same again, from the block held
    readBoth(end, 10);        // at the end
    {
      TFileStream grow(path, fmOpenReadWrite | fmShareDenyNone);
      grow.Seek(0, soFromEnd);
      const std::string more(30, 'g');
      grow.WriteBuffer(more.data(), static_cast<int32_t>(more.size()));
    }
    readBoth(end - 50, 100);  // the appended bytes too
    readBoth(end + 10, 100);
    readBoth(end + 30, 10);
  }
}

// Writes go through and keep what is read afterwards true, in a mode that allows them.
TEST_F(CachedFileStreamTest, WritesBetweenReadsLeaveTheSameFile) {
  const std::string pathA = MakeFile("a", 2 * size_t(kBlock) + 100, 5);
  const std::string pathB = MakeFile("b", 2 * size_t(kBlock) + 100, 5);
  std::mt19937 rng(99);
  {
    TFileStream plain(pathA, fmOpenReadWrite | fmShareDenyNone);
    TCachedFileStream cached(pathB, fmOpenReadWrite | fmShareDenyNone);
    std::vector<uint8_t> a, b;
    for (int step = 0; step < 1500; ++step) {
      const int32_t size = plain.Size();
      const int32_t n = Pick(rng, size) % 9000;
      switch (rng() % 4) {
        case 0: {
          std::vector<uint8_t> data(size_t(n) + 1);
          for (auto& x : data) x = static_cast<uint8_t>(rng());
          ASSERT_EQ(plain.Write(data.data(), n), cached.Write(data.data(), n)) << step;
          break;
        }
        case 1: {
          a.assign(size_t(n) + 1, 0);
          b.assign(size_t(n) + 1, 0);
          ASSERT_EQ(plain.Read(a.data(), n), cached.Read(b.data(), n)) << step;
          ASSERT_EQ(a, b) << step;
          break;
        }
        case 2: ASSERT_EQ(plain.Seek(n, soFromBeginning), cached.Seek(n, soFromBeginning)); break;
        default:
          if (rng() % 20 == 0) {
            plain.SetSize(n);
            cached.SetSize(n);
          }
          ASSERT_EQ(plain.Size(), cached.Size()) << step;
          ASSERT_EQ(plain.Position(), cached.Position()) << step;
          break;
      }
    }
  }
  TFileStream a(pathA, fmOpenRead);
  TFileStream b(pathB, fmOpenRead);
  ASSERT_EQ(a.Size(), b.Size());
  std::vector<uint8_t> x(size_t(a.Size()) + 1), y(x.size());
  a.Read(x.data(), a.Size());
  b.Read(y.data(), b.Size());
  EXPECT_EQ(x, y);
}

}  // namespace
