// Hand-made deflate streams, valid and hostile, written field by field with a bit writer.
// Expected outputs follow from the format itself (RFC 1951); every failure is the exact class
// EAbZipInflateBlock with message id 20.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/engine/engine_test_support.h"

namespace {

using engine_test::Bytes;
using engine_test::DeflateWriter;
using engine_test::Dist;
using engine_test::DynamicCodes;
using engine_test::Lit;
using engine_test::WriteDynamicHeader;

// Lengths: literal 'A' and 'B', end code, length symbol 257 (length 3), all two bits.
std::vector<int> SmallLiteralCode(size_t n = 257 + 1) {
  std::vector<int> lit(n, 0);
  lit['A'] = 2;
  lit['B'] = 2;
  lit[256] = 2;
  lit[257] = 2;
  return lit;
}

std::string Text(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(InflateHostile, EmptyEntryAsOneFixedEndCode) {
  const engine_test::RunResult r = engine_test::Run({0x03, 0x00});
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.crc, 0u);
}

TEST(InflateHostile, BlockType3) {
  DeflateWriter w;
  w.Bits(1, 1);  // BFINAL
  w.Bits(3, 2);  // BTYPE 3: reserved
  w.Bits(0, 13);
  EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
}

TEST(InflateHostile, StoredLengthNotComplementOfNLen) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(0, 2).Align();  // final stored block
  w.Bits(5, 16);                    // LEN
  w.Bits(0xFFFA ^ 1, 16);           // NLEN: not ~LEN
  w.Byte('a').Byte('b').Byte('c').Byte('d').Byte('e');
  EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
}

TEST(InflateHostile, StoredBlocks) {
  DeflateWriter w;
  w.Bits(0, 1).Bits(0, 2).Align();  // non-final stored block
  w.Bits(0, 16).Bits(0xFFFF, 16);   // LEN 0, NLEN
  w.Bits(0, 1).Bits(1, 2);          // non-final fixed block
  w.FixedLiteral('x');
  w.FixedLiteral(256);              // end of block, mid-byte
  w.Bits(1, 1).Bits(0, 2).Align();  // final stored block after the fixed one
  w.Bits(3, 16).Bits(0xFFFC, 16);   // LEN 3, NLEN
  w.Byte('y').Byte('z').Byte('!');
  EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "xyz!");
}

TEST(InflateHostile, StoredLengthBeyondTheInputRepeatsTheLastByte) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(0, 2).Align();  // final stored block
  w.Bits(10, 16).Bits(0xFFF5, 16);  // LEN 10, NLEN; only 4 bytes follow
  w.Byte('a').Byte('b').Byte('c').Byte('d');
  EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "abcddddddd");
}

TEST(InflateHostile, FixedBlockMatches) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final fixed block
  w.FixedLiteral('x');
  w.FixedLiteral(285);  // length 258, no extra bits
  w.FixedDistance(0);   // distance 1
  w.FixedLiteral('a');
  w.FixedLiteral(257);            // length 3
  w.FixedDistance(8).Bits(0, 3);  // distance 17 + 0: reaches before the entry's first byte
  w.FixedLiteral(256);
  const std::string out = Text(engine_test::Run(w.Data()).output);
  EXPECT_EQ(out, std::string(259, 'x') + "a" + std::string(3, 'x'));
}

TEST(InflateHostile, DistanceBeforeTheFirstByteCopiesZeros) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final fixed block
  w.FixedLiteral('a');
  w.FixedLiteral(257);            // length 3
  w.FixedDistance(4).Bits(0, 1);  // distance 5
  w.FixedLiteral(256);
  EXPECT_EQ(engine_test::Run(w.Data()).output, (Bytes{'a', 0, 0, 0}));
}

// The same deep inside a long block, where the fast loop decodes, and twice: the zeros are
// still zeros after the first such copy has been made.
TEST(InflateHostile, FarDistanceBeforeTheFirstByteCopiesZerosInALongBlock) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final fixed block
  for (int i = 0; i < 1000; ++i) w.FixedLiteral('a' + i % 3);
  for (int k = 0; k < 2; ++k) {
    w.FixedLiteral(264);               // length 10
    w.FixedDistance(21).Bits(463, 9);  // distance 1537 + 463 = 2000
  }
  for (int i = 0; i < 20; ++i) w.FixedLiteral('z');
  w.FixedLiteral(256);
  // A run before it leaves its bytes in the memory that the next window is likely to get.
  DeflateWriter before;
  before.Bits(1, 1).Bits(1, 2);
  for (int i = 0; i < 40000; ++i) before.FixedLiteral('q');
  before.FixedLiteral(256);
  ASSERT_EQ(engine_test::Run(before.Data()).output.size(), 40000u);
  Bytes expected;
  for (int i = 0; i < 1000; ++i) expected.push_back(static_cast<uint8_t>('a' + i % 3));
  expected.insert(expected.end(), 10, 0);  // positions -1000 to -991
  expected.insert(expected.end(), 10, 0);  // positions -990 to -981
  expected.insert(expected.end(), 20, 'z');
  EXPECT_EQ(engine_test::Run(w.Data()).output, expected);
}

TEST(InflateHostile, FixedInvalidSymbols) {
  struct Case {
    const char* what;
    int literal;
    int distance;
  };
  for (const Case c : {Case{"distance 30", 257, 30}, Case{"distance 31", 257, 31},
                       Case{"length 286", 286, -1}, Case{"length 287", 287, -1}}) {
    DeflateWriter w;
    w.Bits(1, 1).Bits(1, 2);  // final fixed block
    w.FixedLiteral('q');
    w.FixedLiteral(c.literal);
    if (c.distance >= 0) w.FixedDistance(c.distance);
    w.FixedLiteral(256);
    EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block")
        << c.what;
  }
}

TEST(InflateHostile, DynamicCodeCounts) {
  struct Case {
    size_t literals;
    size_t distances;
    bool accepted;
  };
  for (const Case c :
       {Case{286, 30, true}, Case{287, 30, false}, Case{286, 31, false}, Case{288, 32, false}}) {
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);  // final dynamic block
    std::vector<int> dist(c.distances, 0);
    dist[0] = 1;
    dist[1] = 1;
    const DynamicCodes codes = WriteDynamicHeader(w, SmallLiteralCode(c.literals), dist);
    Lit(w, codes, 'A');
    Lit(w, codes, 257);
    Dist(w, codes, 0);  // length 3, distance 1
    Lit(w, codes, 256);
    SCOPED_TRACE(testing::Message()
                 << c.literals << " literal/length, " << c.distances << " distance codes");
    if (c.accepted) {
      EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "AAAA");
    } else {
      EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
    }
  }
}

TEST(InflateHostile, DynamicCodeShapes) {
  struct Case {
    const char* what;
    std::vector<int> lit;
    std::vector<int> dist;
    bool accepted;
  };
  std::vector<int> oversubscribed = SmallLiteralCode();
  oversubscribed['C'] = 2;
  oversubscribed['D'] = 1;
  std::vector<int> incomplete = SmallLiteralCode();
  incomplete['B'] = 3;
  const std::vector<Case> cases = {
      {"complete codes", SmallLiteralCode(), {1, 1}, true},
      {"over-subscribed literal/length code", oversubscribed, {1, 1}, false},
      {"incomplete literal/length code", incomplete, {1, 1}, false},
      {"single distance code of length 1", SmallLiteralCode(), {1, 0}, true},
      {"incomplete distance code", SmallLiteralCode(), {1, 2, 0}, false},
      {"over-subscribed distance code", SmallLiteralCode(), {1, 1, 1}, false},
  };
  for (const Case& c : cases) {
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);  // final dynamic block
    const DynamicCodes codes = WriteDynamicHeader(w, c.lit, c.dist);
    if (c.accepted) {
      Lit(w, codes, 'B');
      Lit(w, codes, 257);
      Dist(w, codes, 0);  // length 3, distance 1
      Lit(w, codes, 'A');
      Lit(w, codes, 256);
      EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "BBBBA") << c.what;
    } else {
      w.Bits(0, 16);
      EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block")
          << c.what;
    }
  }
}

TEST(InflateHostile, EmptyCodesFailOnlyWhenNeeded) {
  {
    // No distance code at all, and no match: accepted.
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    const DynamicCodes codes = WriteDynamicHeader(w, SmallLiteralCode(), {0});
    Lit(w, codes, 'A');
    Lit(w, codes, 256);
    EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "A");
  }
  {
    // No distance code, then a length symbol: nothing to decode its distance with.
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    const DynamicCodes codes = WriteDynamicHeader(w, SmallLiteralCode(), {0});
    Lit(w, codes, 'A');
    Lit(w, codes, 257);
    w.Bits(0, 16);
    EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
  }
  {
    // No literal/length code at all: not even the end code can be read.
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    WriteDynamicHeader(w, std::vector<int>(257, 0), {1, 1});
    w.Bits(0, 16);
    EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
  }
}

// A code-length code of symbols 0, 1, 16, 17 and 18, two bits or three bits each.
void WriteRepeatHeader(DeflateWriter& w, uint32_t hlit) {
  w.Bits(hlit, 5);  // HLIT
  w.Bits(0, 5);     // HDIST: 1 distance code
  w.Bits(14, 4);    // HCLEN: 18 code-length lengths (order up to symbol 1)
  // order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
  const int lengths[18] = {2, 3, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (int l : lengths) w.Bits(static_cast<uint32_t>(l), 3);
  // Canonical: 0 -> 00, 1 -> 01, 16 -> 10, 17 -> 110, 18 -> 111.
}

TEST(InflateHostile, CodeLengthRepeats) {
  {
    // 16 first repeats length 0; then lengths give 'A' and the end code one bit each.
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    WriteRepeatHeader(w, 0);    // 257 literal/length codes
    w.Code(2, 2).Bits(0, 2);    // 16: repeat previous (none yet: 0) 3 times
    w.Code(7, 3).Bits(127, 7);  // 18: 138 zeros        (141)
    w.Code(7, 3).Bits(127, 7);  // 18: 138 zeros        (279) -- too many for 257 + 1
    EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
  }
  {
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    WriteRepeatHeader(w, 0);    // 257 literal/length codes, 1 distance code
    w.Code(2, 2).Bits(0, 2);    // 16 first: 3 zeros          (0..2)
    w.Code(7, 3).Bits(51, 7);   // 18: 62 zeros                (3..64)
    w.Code(1, 2);               // 'A' (65): length 1
    w.Code(7, 3).Bits(127, 7);  // 18: 138 zeros               (66..203)
    w.Code(7, 3).Bits(41, 7);   // 18: 52 zeros                (204..255)
    w.Code(1, 2);               // 256: length 1
    w.Code(0, 2);               // distance 0: length 0
    w.Code(0, 1);               // 'A'
    w.Code(0, 1);               // 'A'
    w.Code(1, 1);               // end of block
    EXPECT_EQ(Text(engine_test::Run(w.Data()).output), "AA");
  }
}

TEST(InflateHostile, BadCodeLengthCodes) {
  for (int oversubscribed = 0; oversubscribed < 2; ++oversubscribed) {
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);
    w.Bits(0, 5).Bits(0, 5);  // HLIT, HDIST
    w.Bits(0, 4);             // HCLEN: 4 lengths, for symbols 16 17 18 0
    // over-subscribed: three codes of length 1; incomplete: two codes of length 2.
    const uint32_t l = oversubscribed ? 1 : 2;
    w.Bits(l, 3).Bits(l, 3).Bits(oversubscribed ? 1 : 0, 3).Bits(0, 3);
    w.Bits(0, 16);
    EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block")
        << (oversubscribed ? "over-subscribed" : "incomplete");
  }
}

TEST(InflateHostile, InputEndingInsideANonFinalBlock) {
  DeflateWriter w;
  w.Bits(0, 1).Bits(1, 2);  // non-final fixed block, never ended
  for (char c : std::string("truncated")) w.FixedLiteral(c);
  EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
}

TEST(InflateHostile, InputEndingInsideTheFinalBlockKeepsWhatWasDecoded) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final fixed block, cut before its end code
  for (char c : std::string("truncated")) w.FixedLiteral(c);
  const Bytes stream = w.Data();
  ASSERT_EQ(stream.back(), 0x01);  // the last 3 bits of 'd' (10010100), then 5 pad bits
  // After 'd' the reader holds the 5 pad bits; the next lookup runs into the end and gets the
  // last byte again: 0000010 is length symbol 258 (length 4), then 00000 is distance 1. The
  // next symbol finds the input exhausted and ends the block.
  EXPECT_EQ(Text(engine_test::Run(stream).output), "truncateddddd");
}

TEST(InflateHostile, EndlessEmptyBlocksStopWithTheInput) {
  // Non-final empty fixed blocks, 10 bits each, up to the input's end: the run must stop.
  DeflateWriter w;
  for (int i = 0; i < 4000; ++i) {
    w.Bits(0, 1).Bits(1, 2);
    w.FixedLiteral(256);
  }
  EXPECT_RAISE_CODE(engine_test::Run(w.Data()), EAbZipInflateBlock, 20, "Cannot inflate block");
}

}  // namespace
