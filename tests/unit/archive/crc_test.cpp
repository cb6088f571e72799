#include "archive/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One reflected step of the polynomial per bit, with no table: the oracle.
uint32_t BitwiseUpdate(uint32_t crc, const uint8_t* p, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    crc ^= p[k];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// The low count bits of v in reverse order, one bit at a time.
uint32_t BitwiseReverse(uint32_t v, int count) {
  uint32_t r = 0;
  for (int k = 0; k < count; ++k) r |= ((v >> k) & 1u) << (count - 1 - k);
  return r;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

TEST(CrcTables, MatchBitwiseComputation) {
  for (uint32_t n = 0; n < 256; ++n) {
    const uint8_t byte = static_cast<uint8_t>(n);
    EXPECT_EQ(AbCrc32Table[n], BitwiseUpdate(0, &byte, 1)) << n;
    EXPECT_EQ(AbReverseBitsTable[n], BitwiseReverse(n, 8)) << n;
  }
  EXPECT_EQ(AbCrc32Table[1], 0x77073096u);
  EXPECT_EQ(AbCrc32Table[3], 0x990951BAu);
  EXPECT_EQ(AbCrc32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(AbReverseBitsTable[3], 192);
}

TEST(AbUpdateCRC, CheckValue) {
  const char digits[] = "123456789";
  uint32_t crc = 0xFFFFFFFF;
  AbUpdateCRC(crc, digits, 9);
  EXPECT_EQ(~crc, 0xCBF43926u);

  uint32_t stepwise = 0xFFFFFFFF;
  for (int k = 0; k < 9; ++k) stepwise = AbUpdateCRC32(static_cast<uint8_t>(digits[k]), stepwise);
  EXPECT_EQ(~stepwise, 0xCBF43926u);

  uint32_t buffered = 0xFFFFFFFF;
  AbUpdateCRCBuffer(buffered, digits, 9);
  EXPECT_EQ(~buffered, 0xCBF43926u);
}

TEST(AbUpdateCRC, ZeroLengthLeavesTheRegister) {
  const uint8_t byte = 0x5A;
  uint32_t crc = 0x12345678;
  AbUpdateCRC(crc, &byte, 0);
  EXPECT_EQ(crc, 0x12345678u);
  AbUpdateCRCBuffer(crc, &byte, 0);
  EXPECT_EQ(crc, 0x12345678u);
}

TEST(AbUpdateCRC, EveryLengthAndAlignmentMatchesBitwise) {
  // Unaligned starts and every tail length around the 16-byte stride.
  const auto data = RandomBytes(400, 1);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; offset + length <= 300; ++length) {
      const uint32_t start = static_cast<uint32_t>(0x9E3779B9u * (offset + 1) + length);
      uint32_t crc = start;
      AbUpdateCRC(crc, data.data() + offset, static_cast<uint16_t>(length));
      ASSERT_EQ(crc, BitwiseUpdate(start, data.data() + offset, length))
          << "offset " << offset << " length " << length;
      uint32_t big = start;
      AbUpdateCRCBuffer(big, data.data() + offset, static_cast<uint32_t>(length));
      ASSERT_EQ(big, crc) << "offset " << offset << " length " << length;
    }
  }
}

TEST(AbUpdateCRC, LargeBuffers) {
  const auto data = RandomBytes(3u << 20, 2);
  const uint32_t expected = BitwiseUpdate(0xFFFFFFFF, data.data(), data.size());

  uint32_t whole = 0xFFFFFFFF;
  AbUpdateCRCBuffer(whole, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(whole, expected);

  // The engine's way: 32 KiB flushes; and the 16-bit call at its maximum.
  uint32_t flushed = 0xFFFFFFFF;
  for (size_t at = 0; at < data.size(); at += 32768)
    AbUpdateCRCBuffer(flushed, data.data() + at, 32768);
  EXPECT_EQ(flushed, expected);

  uint32_t capped = 0xFFFFFFFF;
  size_t at = 0;
  for (; at + 65535 <= data.size(); at += 65535) AbUpdateCRC(capped, data.data() + at, 65535);
  AbUpdateCRC(capped, data.data() + at, static_cast<uint16_t>(data.size() - at));
  EXPECT_EQ(capped, expected);
}

TEST(AbPercentage, Cases) {
  const struct {
    int32_t part;
    int32_t whole;
    uint8_t expected;
  } cases[] = {
      {0, 0, 0},
      {5, -1, 0},
      {7, 7, 100},
      {9, 7, 100},
      {1, 3, 33},
      {2, 3, 66},
      {0, 100, 0},
      {99, 100, 99},
      // Scaled to 32,768 and 65,536.
      {8388608, 16777216, 50},
      // Both scale to 65,536.
      {16777215, 16777216, 100},
      // Just below the threshold nothing is scaled and part * 100 still fits.
      {16383999, 16384000, 99},
      {0x7FFFFFFE, 0x7FFFFFFF, 100},
      {0x3FFFFFFF, 0x7FFFFFFF, 50},
      {-1, 0, 0},
      // A negative part is no progress, not a wrapped byte.
      {-5, 10, 0},
      {INT32_MIN, 100, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbPercentage(c.part, c.whole), c.expected) << c.part << " of " << c.whole;
}

TEST(BitReversal, Cases) {
  const std::pair<uint16_t, uint16_t> words[] = {{0x0001, 0x8000}, {0x1234, 0x2C48}};
  for (auto [in, out] : words) {
    uint16_t w = in;
    AbReverseBits(w);
    EXPECT_EQ(w, out) << std::hex << in;
  }
  EXPECT_EQ(AbdBitReverse(0b011, 3), 0b110);
  EXPECT_EQ(AbdBitReverse(0x0001, 16), 0x8000);
  EXPECT_EQ(AbdBitReverse(0b1011, 3), 0b110);
}

TEST(BitReversal, AllValuesMatchBitwise) {
  for (uint32_t v = 0; v < 0x10000; ++v) {
    uint16_t w = static_cast<uint16_t>(v);
    AbReverseBits(w);
    ASSERT_EQ(w, BitwiseReverse(v, 16)) << v;
    for (int n = 1; n <= 16; ++n) {
      ASSERT_EQ(AbdBitReverse(static_cast<uint16_t>(v), static_cast<uint8_t>(n)),
                BitwiseReverse(v, n))
          << v << " n=" << n;
    }
  }
}

TEST(MinMax, SignedAndUnsigned) {
  EXPECT_EQ(AbdMin(0xFFFFFFFFu, 1u), 1u);
  EXPECT_EQ(AbdMin(1u, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(AbdMax(-1, 1), 1);
  EXPECT_EQ(AbdMax(1, -1), 1);
  EXPECT_EQ(AbdMax(INT32_MIN, INT32_MAX), INT32_MAX);
}

}  // namespace

// Every way of the buffer functions against the bitwise oracle at every length up to a few of
// the widest folding's blocks and at every alignment, from random registers; the 128-bit folding
// is the one taken on any processor of this century, the wider ones on newer processors, and
// where one is missing its name runs the next narrower way.
TEST(AbCrc32Paths, EveryWayAgreesWithTheBitwiseOracleAtEveryLengthAndAlignment) {
  const std::vector<uint8_t> data = RandomBytes(1300 + 64, 77);
  std::mt19937 rng(5);
  for (size_t align = 0; align < 64; align += (align < 16 ? 1 : 16)) {
    for (size_t length = 0; length <= 1300; ++length) {
      const auto start = static_cast<uint32_t>(rng());
      const uint8_t* p = data.data() + align;
      const uint32_t expected = BitwiseUpdate(start, p, length);
      ASSERT_EQ(AbCrc32Sliced(start, p, length), expected) << align << " " << length;
      ASSERT_EQ(AbCrc32Folded(start, p, length), expected) << align << " " << length;
      for (const unsigned width : {256u, 512u})
        ASSERT_EQ(AbCrc32FoldedUpTo(width, start, p, length), expected)
            << width << " " << align << " " << length;
    }
  }
  // A large buffer through the public function, which takes the best way.
  const std::vector<uint8_t> big = RandomBytes(1 << 20, 78);
  uint32_t crc = 0xFFFFFFFF;
  AbUpdateCRCBuffer(crc, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(crc, BitwiseUpdate(0xFFFFFFFF, big.data(), big.size()));
}
