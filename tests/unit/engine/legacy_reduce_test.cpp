// UnReduce on fixtures written field by field: follower sets, the escape 144, lengths and
// distances by factor, copies that overlap or start before the output, long entries, the
// declared size and damaged streams.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/engine/legacy_support.h"

namespace {

using legacy_test::AppendMatch;
using legacy_test::BitwiseCrc32;
using legacy_test::BitWriter;
using legacy_test::RunResult;
using legacy_test::RunSettings;

constexpr uint8_t kEscape = 144;

// A reduce stream: the follower sets, then first-stage bytes, each coded through the set of the
// byte before it. The expected output is kept alongside, from the plain meaning of each field.
class ReduceWriter {
public:
  // sets[j] lists the followers of byte value j; missing values have none.
  explicit ReduceWriter(int factor, const std::map<int, std::vector<uint8_t>>& sets = {})
      : factor_(factor) {
    for (int j = 255; j >= 0; --j) {
      const auto it = sets.find(j);
      const std::vector<uint8_t> none;
      const std::vector<uint8_t>& f = it == sets.end() ? none : it->second;
      bits_.Bits(static_cast<uint32_t>(f.size()), 6);  // N(j)
      for (uint8_t b : f) bits_.Bits(b, 8);            // the followers
      sets_[static_cast<size_t>(j)] = f;
    }
  }

  // One first-stage byte: a follower index when the set has it, else a plain 8-bit byte (with
  // a selector bit 1 when the set is not empty).
  ReduceWriter& Raw(uint8_t c) {
    const std::vector<uint8_t>& set = sets_[last_];
    size_t index = 0;
    while (index < set.size() && set[index] != c) ++index;
    if (set.empty()) {
      bits_.Bits(c, 8);
    } else if (index == set.size()) {
      bits_.Bit(1).Bits(c, 8);
    } else {
      bits_.Bit(0).Bits(static_cast<uint32_t>(index), IndexWidth(set.size()));
    }
    last_ = c;
    return *this;
  }
  // A literal as the second stage sees it: 144 is escaped as 144, 0.
  ReduceWriter& Literal(uint8_t c) {
    Raw(c);
    if (c == kEscape) Raw(0);
    expected_.push_back(c);
    return *this;
  }
  ReduceWriter& Literals(const std::string& s) {
    for (char c : s) Literal(static_cast<uint8_t>(c));
    return *this;
  }
  // A copy of `length` bytes (3 or more) from `distance` bytes back (1 or more).
  ReduceWriter& Match(uint32_t length, uint32_t distance) {
    const uint32_t mask = 0xFFu >> factor_;
    const uint32_t len = length - 3;
    const uint32_t d = distance - 1;
    const uint32_t high = (d >> 8) << (8 - factor_);
    // V = 0 after the escape is the literal 144, so a 3-byte copy from up to 256 back has no code.
    EXPECT_FALSE(len < mask && (high | len) == 0) << "no code for this match";
    Raw(kEscape);
    if (len < mask) {
      Raw(static_cast<uint8_t>(high | len));  // V: the distance's high bits and the length
    } else {
      Raw(static_cast<uint8_t>(high | mask));  // V with the length field full
      Raw(static_cast<uint8_t>(len - mask));   // the rest of the length
    }
    Raw(static_cast<uint8_t>(d & 0xFF));  // the distance's low byte
    AppendMatch(expected_, distance, length);
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bits_.Bytes(); }
  const std::vector<uint8_t>& Expected() const { return expected_; }
  BitWriter& Bits() { return bits_; }

private:
  static int IndexWidth(size_t n) {
    int width = 1;
    while ((size_t{1} << width) < n) ++width;
    return width;
  }

  int factor_;
  BitWriter bits_;
  std::array<std::vector<uint8_t>, 256> sets_;
  uint8_t last_ = 0;
  std::vector<uint8_t> expected_;
};

TAbZipCompressionMethod ReduceMethod(int factor) {
  return static_cast<TAbZipCompressionMethod>(cmReduced1 + factor - 1);
}

RunResult Unreduce(int factor, const std::vector<uint8_t>& data, int32_t declared) {
  RunSettings s;
  s.method = ReduceMethod(factor);
  s.uncompressedSize = declared;
  return legacy_test::Run(data, s);
}

void ExpectDecodes(const ReduceWriter& w, int factor) {
  const RunResult r = Unreduce(factor, w.Bytes(), static_cast<int32_t>(w.Expected().size()));
  EXPECT_EQ(r.output, w.Expected());
  EXPECT_EQ(r.crc, BitwiseCrc32(w.Expected()));
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(UnReduce, EscapeFollowedByZeroIsA144) {
  ReduceWriter w(1);
  w.Raw('A').Raw(kEscape).Raw(0).Raw('B');
  const RunResult r = Unreduce(1, w.Bytes(), 3);
  EXPECT_EQ(r.output, (std::vector<uint8_t>{'A', kEscape, 'B'}));
}

// V = 0xFF under factor 1 fills the 7-bit length field, so a byte is added to the length; 0x7E
// does not, and the next byte is the distance.
TEST(UnReduce, FullLengthFieldTakesAnExtraLengthByte) {
  ReduceWriter w(1);
  w.Raw('x').Raw('y');
  w.Raw(kEscape).Raw(0xFF).Raw(5).Raw(1);  // length 127 + 5 + 3, distance 256 + 1 + 1
  w.Raw(kEscape).Raw(0x7E).Raw(0);         // length 126 + 3, distance 1
  const RunResult r = Unreduce(1, w.Bytes(), 2 + 135 + 129);
  std::vector<uint8_t> expected = Text("xy");
  expected.insert(expected.end(), 135, 0);  // all before the start of the output
  expected.insert(expected.end(), 129, 0);  // the last byte, a 0, repeated
  EXPECT_EQ(r.output, expected);
}

TEST(UnReduce, MatchesByFactor) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    const uint32_t maxDistance = 256u << factor;             // 512, 1024, 2048, 4096
    const uint32_t maxLength = (0xFFu >> factor) + 255 + 3;  // 385, 321, 289, 273
    ReduceWriter w(factor);
    std::string text;
    for (uint32_t i = 0; i < maxDistance + 100; ++i)
      text += static_cast<char>('a' + (i * 11 + i / 7) % 26);
    w.Literals(text);
    const uint32_t fullField = (0xFFu >> factor) + 3;  // the length that fills V's length field
    w.Match(4, 1);                                     // the last byte repeated
    w.Match(3, 257);  // the shortest copy (3 from 256 back or less has no code)
    w.Match(7, 2);    // overlapping: a two-byte pattern repeated
    w.Match(maxLength, maxDistance);
    w.Match(fullField - 1, 300);  // one short of a full length field
    w.Match(fullField, 300);      // exactly full: an extra length byte of 0
    w.Literal(kEscape);           // a literal 144 between matches
    w.Match(20, maxDistance - 1);
    ExpectDecodes(w, factor);
  }
}

TEST(UnReduce, CopiesFromBeforeTheStartAreZeros) {
  ReduceWriter w(4);
  w.Literals("ab");
  w.Match(6, 4);  // two zeros, then "ab", then the copy reads its own output: "00ab00"
  w.Match(3, 4096);
  EXPECT_EQ(w.Expected(), (std::vector<uint8_t>{'a', 'b', 0, 0, 'a', 'b', 0, 0, 0, 0, 0}));
  ExpectDecodes(w, 4);
}

// Beyond 8192 bytes the output has moved on through the window stream; every copy must still
// read its true position.
TEST(UnReduce, LongEntryReadsEveryMatchFromItsTruePosition) {
  for (int factor : {1, 4}) {
    SCOPED_TRACE(factor);
    ReduceWriter w(factor);
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    const uint32_t maxDistance = 256u << factor;
    while (w.Expected().size() < 50000) {
      if (w.Expected().size() < 16 || next() % 3 == 0) {
        w.Literal(static_cast<uint8_t>(next()));
      } else {
        const uint32_t distance = 1 + next() % maxDistance;
        w.Match(4 + next() % 60, distance);
      }
    }
    ExpectDecodes(w, factor);
  }
}

TEST(UnReduce, FollowerSetsPredictTheNextByte) {
  // Byte 0 (the start) is followed by 'H'; 'H' by one of three, so its index takes 2 bits;
  // 'e' by 'l'; 'l' by 'l' or 'o' (1 bit); 'o' has no set, so after it a byte is 8 plain bits.
  ReduceWriter w(2, {{0, {'H'}}, {'H', {'a', 'e', 'i'}}, {'e', {'l'}}, {'l', {'l', 'o'}}});
  w.Literals("Hello");  // all through the sets
  w.Literals("!H");     // plain: neither 'o' nor '!' has a set
  w.Literals("i");      // index 2 of 'H'
  w.Literals("Hx");     // 'x' is not a follower of 'H': selector 1 and 8 bits
  ExpectDecodes(w, 2);
}

// The escape, length and distance bytes also pass through the first stage and predict the next.
TEST(UnReduce, EscapeSequenceBytesSelectFollowerSets) {
  ReduceWriter w(3, {{kEscape, {5, 0}}, {5, {3}}, {3, {'k'}}, {'z', {kEscape}}});
  w.Literals("zz");
  w.Match(8, 4);       // 144 as follower of 'z', V = 5 as follower of 144, distance byte 3
  w.Literal('k');      // follower of the distance byte 3
  w.Literal(kEscape);  // 144 plain, then 0 as a follower of 144
  ExpectDecodes(w, 3);
}

TEST(UnReduce, MatchCrossingTheDeclaredSizeEndsTheEntry) {
  ReduceWriter w(1);
  w.Literals("abcd");
  w.Match(20, 4);
  w.Literals("after");
  const RunResult r = Unreduce(1, w.Bytes(), 10);
  const std::vector<uint8_t> expected(w.Expected().begin(), w.Expected().begin() + 10);
  EXPECT_EQ(r.output, expected);
  EXPECT_EQ(r.crc, BitwiseCrc32(expected));
}

TEST(UnReduce, DeclaredSizeZeroDecodesNothing) {
  ReduceWriter w(2);
  w.Literals("data that is never decoded");
  EXPECT_TRUE(Unreduce(2, w.Bytes(), 0).output.empty());
  RunSettings s;  // SetUncompressedSize never called: the size is 0 all the same
  s.method = ReduceMethod(2);
  const RunResult r = legacy_test::Run(w.Bytes(), s);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.crc, 0u);
}

TEST(UnReduce, EndOfDataInsideAnEscapeSequenceYieldsNothingMore) {
  for (int cut : {1, 2}) {
    SCOPED_TRACE(cut);
    ReduceWriter w(1);
    w.Literals("ok");
    w.Raw(kEscape);             // escape
    if (cut == 2) w.Raw(0x10);  // V, and the distance byte never comes
    const RunResult r = Unreduce(1, w.Bytes(), 100);
    EXPECT_EQ(r.output, Text("ok"));
  }
}

// Damage stops the entry where it is found; what came before stays and the CRC tells.
TEST(UnReduce, DamagedFollowerSetsStopTheEntry) {
  {
    BitWriter b;
    b.Bits(33, 6);  // N(255) = 33: more than a record holds
    for (int i = 0; i < 40; ++i) b.Bits('A', 8);
    EXPECT_TRUE(Unreduce(1, b.Bytes(), 100).output.empty());
  }
  {
    ReduceWriter w(1, {{'A', {'B', 'C', 'D'}}});  // 3 followers of 'A': a 2-bit index
    w.Literals("ABA");
    w.Bits().Bit(0).Bits(3, 2);  // selector 0 and index 3, past the set
    w.Bits().Bits('Z', 8);
    const RunResult r = Unreduce(1, w.Bytes(), 100);
    EXPECT_EQ(r.output, Text("ABA"));
  }
}

// Every byte of a match is read back after a flush, and each flush reports a new percentage:
// with a declared size of 100, a literal and a 99-byte copy report 1 to 99 from the read-backs
// and 100 from the flush at the declared size. An abort at the first report ends the entry
// there, with the literal already flushed.
TEST(UnReduce, EveryMatchByteFlushesAndReportsProgress) {
  ReduceWriter w(1);
  w.Literal('a');
  w.Match(99, 1);
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort);
    TMemoryStream input;
    input.Write(w.Bytes().data(), static_cast<int32_t>(w.Bytes().size()));
    input.SetPosition(0);
    TStream* inputVar = &input;
    TMemoryStream output;
    std::vector<int> reports;
    {
      TAbUnzipHelper helper(inputVar, output, nullptr);
      helper.SetCompressionMethod(ReduceMethod(1));
      helper.SetCompressedSize(static_cast<int32_t>(w.Bytes().size()));
      helper.SetUncompressedSize(100);
      helper.OnProgress = [&](uint8_t p, bool& a) {
        reports.push_back(p);
        a = abort;
      };
      if (abort) {
        EXPECT_RAISE_CODE(helper.Execute(), EAbUserAbort, 9, "Process aborted by user");
      } else {
        helper.Execute();
      }
    }
    if (abort) {
      EXPECT_EQ(reports, std::vector<int>{1});
      EXPECT_EQ(output.Bytes(), Text("a"));
    } else {
      std::vector<int> expected;
      for (int p = 1; p <= 100; ++p) expected.push_back(p);
      EXPECT_EQ(reports, expected);
      EXPECT_EQ(output.Bytes(), std::vector<uint8_t>(100, 'a'));
    }
  }
}

}  // namespace
