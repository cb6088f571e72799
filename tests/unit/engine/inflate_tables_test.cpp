// The constant tables of inflate against the rules they come from (RFC 1951), and the table
// builder against canonical codes computed here: every code of a built table decodes to its
// symbol with its length, and the result classes follow from the codes' Kraft sums.
#include "engine/inflate_tables.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace AbInflate;

TEST(InflateTables, LengthAndDistanceBasesFollowTheirExtraBits) {
  // Lengths 257..284: extra bits 0 for the first eight, then one more every four; each base is
  // the previous one plus the range of the previous extra bits. 285 is 258 exactly.
  uint32_t base = 3;
  for (int i = 0; i < 28; ++i) {
    const int extra = i < 8 ? 0 : (i - 4) / 4;
    EXPECT_EQ(LengthExtra[i], extra) << i;
    EXPECT_EQ(LengthBase[i], base) << i;
    base += 1u << extra;
  }
  EXPECT_EQ(LengthBase[28], 258);
  EXPECT_EQ(LengthExtra[28], 0);
  EXPECT_EQ(LengthExtra[29], OpInvalid);
  EXPECT_EQ(LengthExtra[30], OpInvalid);
  // Distances: extra bits 0 for the first four, then one more every two.
  base = 1;
  for (int i = 0; i < 30; ++i) {
    const int extra = i < 4 ? 0 : (i - 2) / 2;
    EXPECT_EQ(DistanceExtra[i], extra) << i;
    EXPECT_EQ(DistanceBase[i], base) << i;
    base += 1u << extra;
  }
  EXPECT_EQ(base - 1, 32768u);  // the last distance reaches the whole window
  for (int n = 0; n <= 16; ++n) EXPECT_EQ(BitMask[n], (1u << n) - 1) << n;
}

// Canonical codes (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<uint8_t>& lengths) {
  int count[17] = {};
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) next[bits] = code = (code + count[bits - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

// Walks a table as the decoder does; returns the final entry and the bits it took.
TAbHuft Walk(const TAbHuft* table, int width, uint32_t bits, int& consumed) {
  consumed = 0;
  TAbHuft t = table[bits & BitMask[width]];
  while (t.op > OpLiteral && t.op != OpInvalid) {
    consumed += t.bits;
    bits >>= t.bits;
    t = table[t.value + (bits & BitMask[t.op - 16])];
  }
  consumed += t.bits;
  return t;
}

// Every symbol's code, followed by arbitrary bits, decodes to that symbol and takes exactly its
// length; the entry says what the symbol means.
void ExpectDecodesEverySymbol(const TAbHuft* table, int width, const std::vector<uint8_t>& lengths,
                              int s, const uint16_t* base, const uint8_t* extra) {
  const std::vector<uint32_t> codes = Canonical(lengths);
  std::mt19937 rng(5);
  for (size_t sym = 0; sym < lengths.size(); ++sym) {
    if (lengths[sym] == 0) continue;
    for (int trial = 0; trial < 4; ++trial) {
      const uint32_t bits = Reverse(codes[sym], lengths[sym]) |
                            (static_cast<uint32_t>(rng()) << lengths[sym] & 0xFFFF);
      int consumed = 0;
      const TAbHuft t = Walk(table, width, bits, consumed);
      ASSERT_EQ(consumed, lengths[sym]) << "symbol " << sym;
      if (static_cast<int>(sym) < s) {
        EXPECT_EQ(t.op, sym < 256 ? OpLiteral : OpEndOfBlock) << sym;
        EXPECT_EQ(t.value, sym);
      } else {
        EXPECT_EQ(t.op, extra[sym - s]) << sym;
        EXPECT_EQ(t.value, base[sym - s]) << sym;
      }
    }
  }
}

TEST(InflateTables, FixedTablesDecodeTheFixedCodes) {
  std::vector<uint8_t> lit(288);
  for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  EXPECT_EQ(FixedTables.literalWidth, 7);
  ExpectDecodesEverySymbol(FixedTables.literal, 7, lit, 257, LengthBase, LengthExtra);
  const std::vector<uint8_t> dist(30, 5);
  EXPECT_EQ(FixedTables.distanceWidth, 5);
  ExpectDecodesEverySymbol(FixedTables.distance, 5, dist, 0, DistanceBase, DistanceExtra);
  // The two unused five-bit patterns (codes 30 and 31) are invalid.
  for (uint32_t code : {30u, 31u}) {
    int consumed = 0;
    EXPECT_EQ(Walk(FixedTables.distance, 5, Reverse(code, 5), consumed).op, OpInvalid);
  }
}

// A complete code of `codes` symbols spread over n, by splitting random leaves of a tree.
std::vector<uint8_t> RandomCompleteCode(std::mt19937& rng, int n, int codes, int maxLength) {
  std::vector<int> leaves{0};
  while (static_cast<int>(leaves.size()) < codes) {
    const size_t i = rng() % leaves.size();
    if (leaves[i] >= maxLength) continue;
    ++leaves[i];
    leaves.push_back(leaves[i]);
  }
  std::vector<uint8_t> lengths(static_cast<size_t>(n), 0);
  std::vector<int> symbols(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) symbols[i] = i;
  for (int i = n - 1; i > 0; --i) std::swap(symbols[i], symbols[rng() % (i + 1)]);
  for (size_t i = 0; i < leaves.size(); ++i) lengths[symbols[i]] = static_cast<uint8_t>(leaves[i]);
  return lengths;
}

int ExpectedResult(const std::vector<uint8_t>& lengths) {
  int64_t kraft = 0;  // in units of 2^-15
  int longest = 0;
  for (uint8_t l : lengths) {
    if (l == 0) continue;
    kraft += int64_t{1} << (15 - l);
    longest = std::max<int>(longest, l);
  }
  if (longest == 0) return HuftComplete;
  if (kraft > (1 << 15)) return HuftOversubscribed;
  if (kraft < (1 << 15) && longest != 1) return HuftIncomplete;
  return HuftComplete;
}

TEST(InflateTables, BuiltTablesDecodeRandomCodes) {
  std::mt19937 rng(99);
  struct Alphabet {
    int n;
    int s;
    int width;
  };
  for (const Alphabet a : {Alphabet{286, 257, 9}, Alphabet{30, 0, 6}, Alphabet{19, 19, 7}}) {
    for (int round = 0; round < 300; ++round) {
      const int maxLength = a.n == 19 ? 7 : 15;
      const int codes = 2 + static_cast<int>(rng() % static_cast<uint32_t>(a.n - 1));
      const std::vector<uint8_t> lengths = RandomCompleteCode(rng, a.n, codes, maxLength);
      const uint16_t* base = a.s == 0 ? DistanceBase : LengthBase;
      const uint8_t* extra = a.s == 0 ? DistanceExtra : LengthExtra;
      std::vector<TAbHuft> table(TableCapacity);
      int used = 0;
      int width = a.width;
      ASSERT_EQ(BuildHuftTable(lengths.data(), a.n, a.s, base, extra, table.data(), TableCapacity,
                               used, width, false),
                HuftComplete);
      const int shortest = *std::min_element(
          lengths.begin(), lengths.end(), [](int x, int y) { return (x ? x : 99) < (y ? y : 99); });
      const int longest = *std::max_element(lengths.begin(), lengths.end());
      EXPECT_EQ(width, std::min(std::max(a.width, shortest), longest));
      ExpectDecodesEverySymbol(table.data(), width, lengths, a.s, base, extra);
    }
  }
}

TEST(InflateTables, ResultClassesFollowTheKraftSum) {
  std::mt19937 rng(7);
  int seen[4] = {};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> lengths(30);
    const auto density = static_cast<uint32_t>(1 + rng() % 30);
    for (auto& l : lengths) l = static_cast<uint8_t>(rng() % 30 < density ? 1 + rng() % 6 : 0);
    if (round % 10 == 0) lengths.assign(30, 0);
    if (round % 10 == 1) {
      lengths.assign(30, 0);
      lengths[rng() % 30] = 1;  // one code of length 1: accepted as complete
    }
    std::vector<TAbHuft> table(TableCapacity);
    int used = 0;
    int width = 6;
    const int result = BuildHuftTable(lengths.data(), 30, 0, DistanceBase, DistanceExtra,
                                      table.data(), TableCapacity, used, width, false);
    ASSERT_EQ(result, ExpectedResult(lengths)) << "round " << round;
    ++seen[result];
    if (result == HuftComplete && used == 0) EXPECT_EQ(width, 0);
  }
  EXPECT_GT(seen[HuftComplete], 0);
  EXPECT_GT(seen[HuftIncomplete], 0);
  EXPECT_GT(seen[HuftOversubscribed], 0);
}

// The judgement made before the tables exist is the builder's own: result, root width and
// longest length, on codes of every class (complete, incomplete, over-subscribed, empty, a
// single code of length 1) for the three alphabets (the code-length code too) and the widths
// asked of the builder.
TEST(InflateTables, ShapeOfCodeAgreesWithTheBuilder) {
  std::mt19937 rng(1996);
  for (int round = 0; round < 6000; ++round) {
    const int n = round % 3 == 0 ? 286 : round % 3 == 1 ? 30 : 19;
    std::vector<uint8_t> lengths;
    switch (round % 5) {
      case 0:
        lengths = RandomCompleteCode(rng, n, 2 + static_cast<int>(rng() % (n - 1)), 15);
        break;
      case 1:
        lengths.assign(static_cast<size_t>(n), 0);
        lengths[rng() % n] = 1;
        break;
      case 2: lengths.assign(static_cast<size_t>(n), 0); break;
      default: {
        lengths.resize(static_cast<size_t>(n));
        const auto density = static_cast<uint32_t>(1 + rng() % 30);
        for (auto& l : lengths) l = static_cast<uint8_t>(rng() % 30 < density ? 1 + rng() % 15 : 0);
      }
    }
    for (int asked : {DynamicLiteralWidth, DynamicDistanceWidth, CodeLengthWidth}) {
      std::vector<TAbHuft> table(TableCapacity);
      int used = 0;
      int width = asked;
      // The code-length code: 19 symbols, none with a base.
      const int s = n == 286 ? 257 : n == 19 ? 19 : 0;
      const int result = BuildHuftTable(lengths.data(), n, s,
                                        n == 19 ? nullptr
                                        : s     ? LengthBase
                                                : DistanceBase,
                                        n == 19 ? nullptr
                                        : s     ? LengthExtra
                                                : DistanceExtra,
                                        table.data(), TableCapacity, used, width, false);
      const TAbCodeShape shape = ShapeOfCode(lengths.data(), n, asked);
      ASSERT_EQ(shape.result, result) << "round " << round;
      ASSERT_NE(result, HuftOutOfMemory) << "round " << round;
      if (result != HuftComplete) continue;
      EXPECT_EQ(shape.longest, *std::max_element(lengths.begin(), lengths.end()));
      if (used > 0) EXPECT_EQ(shape.width, width) << "round " << round;
    }
  }
}

TEST(InflateTables, NoRoomIsReportedNotOverrun) {
  std::mt19937 rng(3);
  const std::vector<uint8_t> lengths = RandomCompleteCode(rng, 286, 286, 15);
  // Room for the root table only: the sub-tables do not fit, and nothing lands past the end.
  std::vector<TAbHuft> table(513);
  int used = 0;
  int width = 9;
  EXPECT_EQ(BuildHuftTable(lengths.data(), 286, 257, LengthBase, LengthExtra, table.data(), 512,
                           used, width, false),
            HuftOutOfMemory);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(table[512].op, 0);
}

// ---- fast tables ----

// Looks up the fast table's entry for the bits as the fast loop does (root, then one link).
uint32_t FastEntry(const uint32_t* table, int rootBits, uint32_t bits) {
  uint32_t e = table[bits & BitMask[rootBits]];
  if (e & FastLink) e = table[(e >> 16) + ((bits >> rootBits) & BitMask[(e >> 8) & 15])];
  return e;
}

// Every symbol's code, followed by arbitrary bits, finds an entry that takes its length (and
// its extra bits) and says what the symbol means; the end code and symbols without a meaning
// are exceptional, with the code's length.
void ExpectFastDecodesEverySymbol(const uint32_t* table, int rootBits,
                                  const std::vector<uint8_t>& lengths, int s, const uint16_t* base,
                                  const uint8_t* extra) {
  const std::vector<uint32_t> codes = Canonical(lengths);
  std::mt19937 rng(6);
  for (size_t sym = 0; sym < lengths.size(); ++sym) {
    if (lengths[sym] == 0) continue;
    const int len = lengths[sym];
    for (int trial = 0; trial < 4; ++trial) {
      const uint32_t bits =
          Reverse(codes[sym], len) | (static_cast<uint32_t>(rng()) << len & 0xFFFF);
      const uint32_t e = FastEntry(table, rootBits, bits);
      const int n = static_cast<int>(sym);
      // Every entry but a link holds the code's own length in bits 8..12 too.
      const uint32_t own = static_cast<uint32_t>(len) * 0x101;
      if (n < s && n < 256) {
        EXPECT_EQ(e, FastLiteral | own | static_cast<uint32_t>(sym) << 16) << sym;
      } else if (n < s) {
        EXPECT_EQ(e, FastExceptional | FastEndOfBlockValue << 16 | own) << sym;
      } else if (extra[n - s] > 13) {
        EXPECT_EQ(e, FastExceptional | own) << sym;
      } else {
        ASSERT_FALSE(e & (FastLiteral | FastLink | FastExceptional)) << sym;
        EXPECT_EQ((e >> 8) & 31, static_cast<uint32_t>(len)) << sym;
        EXPECT_EQ(e & 31, static_cast<uint32_t>(len + extra[n - s])) << sym;
        EXPECT_EQ(e >> 16, base[n - s]) << sym;
      }
    }
  }
}

TEST(InflateTables, FastTablesDecodeRandomCodes) {
  std::mt19937 rng(1951);
  struct Alphabet {
    int n;
    int s;
    int rootBits;
    int capacity;
  };
  for (const Alphabet a : {Alphabet{286, 257, FastLiteralBits, FastLiteralCapacity},
                           Alphabet{30, 0, FastDistanceBits, FastDistanceCapacity}}) {
    for (int round = 0; round < 400; ++round) {
      // Some codes use every symbol, so that many long codes share the root's slots.
      const int codes =
          round % 4 == 0 ? a.n : 2 + static_cast<int>(rng() % static_cast<uint32_t>(a.n - 1));
      const std::vector<uint8_t> lengths = RandomCompleteCode(rng, a.n, codes, 15);
      const uint16_t* base = a.s == 0 ? DistanceBase : LengthBase;
      const uint8_t* extra = a.s == 0 ? DistanceExtra : LengthExtra;
      std::vector<uint32_t> table(static_cast<size_t>(a.capacity) + 1, 0xDEADBEEF);
      ASSERT_TRUE(BuildFastTable(lengths.data(), a.n, a.s, base, extra, a.rootBits, table.data(),
                                 a.capacity))
          << "round " << round;
      EXPECT_EQ(table[static_cast<size_t>(a.capacity)], 0xDEADBEEF);
      ExpectFastDecodesEverySymbol(table.data(), a.rootBits, lengths, a.s, base, extra);
    }
  }
}

TEST(InflateTables, FastTablesOfTheFixedAndPartialCodes) {
  std::vector<uint8_t> lit(288);
  for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  ExpectFastDecodesEverySymbol(FixedFastTables().literal, FastLiteralBits, lit, 257, LengthBase,
                               LengthExtra);
  const std::vector<uint8_t> dist(30, 5);
  ExpectFastDecodesEverySymbol(FixedFastTables().distance, FastDistanceBits, dist, 0, DistanceBase,
                               DistanceExtra);
  for (uint32_t code : {30u, 31u})
    for (uint32_t high = 0; high < 8; ++high)
      EXPECT_TRUE(
          FastEntry(FixedFastTables().distance, FastDistanceBits, Reverse(code, 5) | high << 5) &
          FastExceptional);
  // One code of length 1: the other half of every slot is no code at all.
  for (uint32_t one : {0u, 5u, 29u}) {
    std::vector<uint8_t> lengths(30, 0);
    lengths[one] = 1;
    std::vector<uint32_t> table(FastDistanceCapacity);
    ASSERT_TRUE(BuildFastTable(lengths.data(), 30, 0, DistanceBase, DistanceExtra, FastDistanceBits,
                               table.data(), FastDistanceCapacity));
    for (uint32_t bits = 0; bits < (1u << FastDistanceBits); ++bits) {
      const uint32_t e = FastEntry(table.data(), FastDistanceBits, bits);
      if (bits & 1) {
        EXPECT_TRUE(e & FastExceptional) << bits;
      } else {
        EXPECT_EQ(e >> 16, DistanceBase[one]) << bits;
        EXPECT_EQ((e >> 8) & 31, 1u);
      }
    }
  }
}

// Without room for the sub-tables the builder says so, and writes nothing past its room.
TEST(InflateTables, FastTableWithoutRoomIsReportedNotOverrun) {
  std::mt19937 rng(4);
  const std::vector<uint8_t> lengths = RandomCompleteCode(rng, 286, 286, 15);
  const int root = 1 << FastLiteralBits;
  std::vector<uint32_t> table(static_cast<size_t>(root) + 1, 0xDEADBEEF);
  EXPECT_FALSE(BuildFastTable(lengths.data(), 286, 257, LengthBase, LengthExtra, FastLiteralBits,
                              table.data(), root));
  EXPECT_EQ(table[static_cast<size_t>(root)], 0xDEADBEEF);
}

}  // namespace
