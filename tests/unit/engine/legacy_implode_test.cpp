// UnImplode on fixtures written field by field: two and three trees, both dictionaries, the
// long length, Shannon-Fano code assignment, copies that overlap or start before the output,
// long entries, the declared size and damaged trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/engine/legacy_support.h"

namespace {

using legacy_test::AppendMatch;
using legacy_test::BitwiseCrc32;
using legacy_test::BitWriter;
using legacy_test::RunResult;
using legacy_test::RunSettings;

// A tree as the stream sends it (description bytes, the count byte first) and the code of each
// symbol, first bit first, worked out by hand from the application note's assignment.
struct SfTree {
  std::vector<uint8_t> description;
  std::vector<std::string> codes;  // empty: the symbol has no code
};

std::string Binary(uint32_t value, int length) {
  std::string s;
  for (int i = length - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
  return s;
}

// Every symbol the same length: codes are assigned from the last symbol up, so symbol v gets
// n - 1 - v.
SfTree Uniform(int n, int length) {
  SfTree t;
  t.description.push_back(static_cast<uint8_t>(n / 16 - 1));  // description bytes - 1
  for (int i = 0; i < n / 16; ++i) {
    t.description.push_back(static_cast<uint8_t>(0xF0 | (length - 1)));  // 16 entries, length
  }
  for (int v = 0; v < n; ++v) t.codes.push_back(Binary(static_cast<uint32_t>(n - 1 - v), length));
  return t;
}

// 64 entries: symbol 0 of 1 bit, symbol 1 of 6, symbols 2 to 63 of 7 (tied, so ordered by
// value). From the last entry up: 63 gets 0000000, ..., 2 gets 0111101; 1 gets 011111; 0 gets 1.
SfTree Mixed64() {
  SfTree t;
  t.description = {5,                        // 6 description bytes
                   0x00,                     // 1 entry of 1 bit
                   0x05,                     // 1 entry of 6 bits
                   0xF6, 0xF6, 0xF6, 0xD6};  // 16 + 16 + 16 + 14 entries of 7 bits
  t.codes.push_back("1");
  t.codes.push_back("011111");
  for (int v = 2; v < 64; ++v) t.codes.push_back(Binary(static_cast<uint32_t>(63 - v), 7));
  return t;
}

// A description that covers only entries 0 and 1, of 1 bit each; the other 62 have no code.
SfTree TwoOf64() {
  SfTree t;
  t.description = {0,      // 1 description byte
                   0x10};  // 2 entries of 1 bit
  t.codes = {"1", "0"};
  t.codes.resize(64);
  return t;
}

class ImplodeWriter {
public:
  ImplodeWriter(int trees, TAbZipDictionarySize dictionary, const SfTree& length,
                const SfTree& distance, const SfTree& literal = Uniform(256, 8))
      : trees_(trees),
        lowBits_(dictionary == ds8K ? 7 : 6),
        literal_(literal),
        length_(length),
        distance_(distance) {
    if (trees == 3) Description(literal_);
    Description(length_);
    Description(distance_);
  }

  ImplodeWriter& Literal(uint8_t c) {
    bits_.Bit(1);
    if (trees_ == 3) {
      Code(literal_, c);
    } else {
      bits_.Bits(c, 8);
    }
    expected_.push_back(c);
    return *this;
  }
  ImplodeWriter& Literals(const std::string& s) {
    for (char c : s) Literal(static_cast<uint8_t>(c));
    return *this;
  }
  // A copy of `length` bytes from `distance` bytes back.
  ImplodeWriter& Match(uint32_t length, uint32_t distance) {
    const uint32_t d = distance - 1;
    const uint32_t len = length - static_cast<uint32_t>(trees_);  // the minimum is the tree count
    bits_.Bit(0);
    bits_.Bits(d & ((1u << lowBits_) - 1), lowBits_);  // the distance's low bits
    Code(distance_, d >> lowBits_);                    // its high part
    if (len >= 63) {
      Code(length_, 63);
      bits_.Bits(len - 63, 8);  // the rest of a long length
    } else {
      Code(length_, len);
    }
    AppendMatch(expected_, distance, length);
    return *this;
  }

  const std::vector<uint8_t>& Bytes() const { return bits_.Bytes(); }
  const std::vector<uint8_t>& Expected() const { return expected_; }
  BitWriter& Bits() { return bits_; }

private:
  void Description(const SfTree& t) {
    for (uint8_t b : t.description) bits_.Bits(b, 8);
  }
  void Code(const SfTree& t, uint32_t symbol) {
    const std::string& code = t.codes.at(symbol);
    EXPECT_FALSE(code.empty()) << "symbol " << symbol << " has no code";
    for (char c : code) bits_.Bit(c == '1');
  }

  int trees_;
  int lowBits_;
  SfTree literal_, length_, distance_;
  BitWriter bits_;
  std::vector<uint8_t> expected_;
};

RunResult Unimplode(const std::vector<uint8_t>& data, int trees, TAbZipDictionarySize dictionary,
                    int32_t declared) {
  RunSettings s;
  s.method = cmImploded;
  s.uncompressedSize = declared;
  s.dictionary = dictionary;
  s.trees = static_cast<uint8_t>(trees);
  return legacy_test::Run(data, s);
}

void ExpectDecodes(const ImplodeWriter& w, int trees, TAbZipDictionarySize dictionary) {
  const RunResult r =
      Unimplode(w.Bytes(), trees, dictionary, static_cast<int32_t>(w.Expected().size()));
  EXPECT_EQ(r.output, w.Expected());
  EXPECT_EQ(r.crc, BitwiseCrc32(w.Expected()));
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

struct Variant {
  int trees;
  TAbZipDictionarySize dictionary;
};
const Variant kVariants[] = {{2, ds4K}, {3, ds4K}, {2, ds8K}, {3, ds8K}};

TEST(UnImplode, LiteralsAndMatchesInEveryVariant) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(testing::Message() << v.trees << " trees, dictionary " << int{v.dictionary});
    const uint32_t window = v.dictionary == ds8K ? 8192 : 4096;
    const uint32_t minimum = static_cast<uint32_t>(v.trees);
    ImplodeWriter w(v.trees, v.dictionary, Uniform(64, 6), Uniform(64, 6));
    std::string text;
    for (uint32_t i = 0; i < window + 50; ++i)
      text += static_cast<char>(' ' + (i * 13 + i / 5) % 90);
    w.Literals(text);
    w.Match(minimum, 1);               // the shortest copy, of the last byte
    w.Match(9, 2);                     // overlapping: a two-byte pattern repeated
    w.Match(minimum + 62, 200);        // length symbol 62: no extra byte
    w.Match(minimum + 63, 129);        // symbol 63 with an extra byte of 0
    w.Match(minimum + 63 + 255, 300);  // the longest copy
    w.Match(40, window);               // the farthest
    w.Match(5, 65);                    // high part 1 with 6 low bits, 0 with 7
    w.Match(5, 129);                   // high part 2 with 6 low bits, 1 with 7
    w.Literal(0).Literal(255);
    ExpectDecodes(w, v.trees, v.dictionary);
  }
}

// Without ds8K the low distance bits are 6, the invalid setting included.
TEST(UnImplode, InvalidDictionarySizeTakesSixLowBits) {
  ImplodeWriter w(2, ds4K, Uniform(64, 6), Uniform(64, 6));
  w.Literals("0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz");
  w.Match(10, 70);
  ExpectDecodes(w, 2, dsInvalid);
}

TEST(UnImplode, CopiesFromBeforeTheStartAreZeros) {
  ImplodeWriter w(3, ds8K, Uniform(64, 6), Uniform(64, 6));
  w.Match(4, 100);  // nothing written yet
  w.Literals("ab");
  w.Match(8, 4);  // two zeros, then "ab", then the copy reads its own output
  EXPECT_EQ(w.Expected(),
            (std::vector<uint8_t>{0, 0, 0, 0, 'a', 'b', 0, 0, 'a', 'b', 0, 0, 'a', 'b'}));
  ExpectDecodes(w, 3, ds8K);
}

TEST(UnImplode, CodesOfUnequalLengthsTiesOrderedByValue) {
  ImplodeWriter w(2, ds4K, Mixed64(), Mixed64());
  w.Literals("abcdefgh");
  w.Match(2, 3);       // length symbol 0 ("1"), distance high 0 ("1")
  w.Match(3, 5);       // length symbol 1 ("011111")
  w.Match(4, 2);       // symbol 2 ("0111101")
  w.Match(64, 7);      // symbol 62 ("0000001")
  w.Match(65 + 9, 1);  // symbol 63 ("0000000") and 9 more
  w.Literals("ijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+,-./:;<=>?@[]^_`{|}~");
  w.Match(6, 64 + 10);   // distance high 1 ("011111")
  w.Match(6, 128 + 20);  // distance high 2 ("0111101")
  ExpectDecodes(w, 2, ds4K);
}

// Entries a description does not cover have no code, and the covered ones share the code
// space as if the others were not there.
TEST(UnImplode, DescriptionCoveringFewerEntries) {
  ImplodeWriter w(2, ds4K, Uniform(64, 6), TwoOf64());
  std::string text;
  for (int i = 0; i < 120; ++i) text += static_cast<char>('a' + i % 23);
  w.Literals(text);
  w.Match(7, 10);       // distance high 0: code "1"
  w.Match(7, 64 + 10);  // distance high 1: code "0"
  ExpectDecodes(w, 2, ds4K);
}

// A pattern that matches no code decodes as symbol 0 after as many bits as the longest code.
TEST(UnImplode, UnmatchedPatternDecodesAsZero) {
  const SfTree one = {{0, 0x01}, {"00"}};  // one description byte: entry 0 of 2 bits, code 00
  for (const char* pattern : {"11", "01"}) {
    SCOPED_TRACE(pattern);
    ImplodeWriter w(2, ds4K, Uniform(64, 6), one);
    w.Literals("xyz");
    w.Bits().Bit(0).Bits(1, 6);                                      // a match: distance low bits 1
    for (const char* c = pattern; *c; ++c) w.Bits().Bit(*c == '1');  // no code: high part 0
    w.Bits().Code(63 - 1, 6);                                        // length symbol 1: 3 bytes
    w.Literals("!");
    const RunResult r = Unimplode(w.Bytes(), 2, ds4K, 7);
    EXPECT_EQ(r.output, Text("xyzyzy!"));
  }
}

// Beyond 8192 bytes the output has moved on through the window stream; every copy must still
// read its true position.
TEST(UnImplode, LongEntryReadsEveryMatchFromItsTruePosition) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(testing::Message() << v.trees << " trees, dictionary " << int{v.dictionary});
    const uint32_t window = v.dictionary == ds8K ? 8192 : 4096;
    ImplodeWriter w(v.trees, v.dictionary, Mixed64(), Uniform(64, 6));
    uint32_t seed = 777;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 16;
    };
    while (w.Expected().size() < 60000) {
      if (w.Expected().size() < 16 || next() % 3 == 0) {
        w.Literal(static_cast<uint8_t>(next()));
      } else {
        w.Match(static_cast<uint32_t>(v.trees) + next() % 200, 1 + next() % window);
      }
    }
    ExpectDecodes(w, v.trees, v.dictionary);
  }
}

TEST(UnImplode, MatchCrossingTheDeclaredSizeEndsTheEntry) {
  ImplodeWriter w(3, ds8K, Uniform(64, 6), Uniform(64, 6));
  w.Literals("abcd");
  w.Match(30, 3);
  w.Literals("after");
  const RunResult r = Unimplode(w.Bytes(), 3, ds8K, 12);
  const std::vector<uint8_t> expected(w.Expected().begin(), w.Expected().begin() + 12);
  EXPECT_EQ(r.output, expected);
  EXPECT_EQ(r.crc, BitwiseCrc32(expected));
}

TEST(UnImplode, DeclaredSizeZeroReadsTheTreesAndNothingElse) {
  for (const Variant& v : kVariants) {
    ImplodeWriter w(v.trees, v.dictionary, Uniform(64, 6), Uniform(64, 6));
    w.Literals("never decoded");
    const RunResult r = Unimplode(w.Bytes(), v.trees, v.dictionary, 0);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.crc, 0u);
  }
}

// A literal whose bits run past the end of the data is completed with what the legacy reader
// then delivers: the last byte's unused bits once more.
TEST(UnImplode, LiteralCutByTheEndOfTheDataIsCompletedFromTheLastBits) {
  ImplodeWriter w(2, ds4K, Uniform(64, 6), Uniform(64, 6));
  w.Literals("ABCD");       // 36 bits after the whole-byte trees
  w.Bits().Bit(1);          // a literal, at bit 4 of the last byte
  w.Bits().Bits(0b101, 3);  // its first 3 bits end the data
  ASSERT_EQ(w.Bits().BitCount() % 8, 0u);
  const RunResult r = Unimplode(w.Bytes(), 2, ds4K, 100);
  // The low 3 bits are 101; the other 5 come from those 3 bits again, zero-extended: 00101.
  EXPECT_EQ(r.output, (std::vector<uint8_t>{'A', 'B', 'C', 'D', 0b00101101}));
}

// Repeat counts past the tree's end are damage; they are cut at the end of the tree, and the
// rest of the description is still read.
TEST(UnImplode, RepeatCountsPastTheTreeAreCut) {
  SfTree overlong = Uniform(64, 6);
  overlong.description = {5, 0xF5, 0xF5, 0xF5, 0xF5, 0xF5, 0x00};  // 80 + 1 entries for 64
  ImplodeWriter w(2, ds8K, overlong, Uniform(64, 6));
  w.Literals("cut trees decode on");
  w.Match(12, 5);
  ExpectDecodes(w, 2, ds8K);

  SfTree huge = Uniform(256, 8);
  huge.description.assign(257, 0xFF);  // 256 bytes of 16 entries of 16 bits for a 256-entry tree
  huge.description[0] = 255;
  for (int trees : {2, 3}) {
    ImplodeWriter h(trees, ds8K, huge, huge, huge);
    h.Bits().Bits(0xA5A5, 16);
    const RunResult r = Unimplode(h.Bytes(), trees, ds8K, 1000);
    EXPECT_LE(r.output.size(), 1000u);
    EXPECT_EQ(r.crc, BitwiseCrc32(r.output));
  }
}

}  // namespace
