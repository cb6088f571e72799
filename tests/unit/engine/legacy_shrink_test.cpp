// UnShrink on fixtures written field by field: the KwKwK case, widening, partial clears, a full
// dictionary, the end of the data, the size bound and damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/engine/legacy_support.h"

namespace {

using legacy_test::AsText;
using legacy_test::BitwiseCrc32;
using legacy_test::BitWriter;
using legacy_test::RunResult;
using legacy_test::RunSettings;

// A shrink stream: codes at the current width, and the control sequences.
class ShrinkWriter {
public:
  ShrinkWriter& Code(uint32_t code) {
    bits_.Bits(code, width_);
    return *this;
  }
  ShrinkWriter& Literal(char c) { return Code(static_cast<uint8_t>(c)); }
  ShrinkWriter& Literals(const std::string& s) {
    for (char c : s) Literal(c);
    return *this;
  }
  // 256, 1: codes get one bit wider, from the sub-code on.
  ShrinkWriter& Widen() {
    Code(256).Code(1);
    ++width_;
    return *this;
  }
  // 256, 2: the leaves of the dictionary are freed.
  ShrinkWriter& PartialClear() { return Code(256).Code(2); }
  // Pads to a whole byte with 1 bits, which must not decode to anything.
  ShrinkWriter& PadWithOnes() {
    while (bits_.BitCount() % 8 != 0) bits_.Bit(1);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bits_.Bytes(); }
  size_t BitCount() const { return bits_.BitCount(); }

private:
  BitWriter bits_;
  int width_ = 9;
};

RunResult Unshrink(const std::vector<uint8_t>& data) {
  RunSettings s;
  s.method = cmShrunk;
  return legacy_test::Run(data, s);
}

RunResult Unshrink(const std::vector<uint8_t>& data, int32_t declared) {
  RunSettings s;
  s.method = cmShrunk;
  s.uncompressedSize = declared;
  return legacy_test::Run(data, s);
}

template <class... Parts>
std::string Cat(const Parts&... parts) {
  return (std::string() + ... + std::string(parts));
}

struct Case {
  const char* name;
  std::function<void(ShrinkWriter&)> write;
  std::string expected;
};

TEST(UnShrink, DecodesHandWrittenStreams) {
  const Case cases[] = {
      {"one literal", [](ShrinkWriter& w) { w.Literal('A'); }, "A"},
      {"literals define 257 upward but need not use them",
       [](ShrinkWriter& w) { w.Literals("HELLO"); }, "HELLO"},
      {"a defined code is its string",
       [](ShrinkWriter& w) {
         w.Literal('a');  // "a"
         w.Literal('b');  // "b", 257 = "ab"
         w.Code(257);     // "ab", 258 = "ba"
         w.Code(258);     // "ba", 259 = "abb"
         w.Code(259);     // "abb"
       },
       Cat("a", "b", "ab", "ba", "abb")},
      {"KwKwK: the code being defined is the old string plus its first byte",
       [](ShrinkWriter& w) {
         w.Literal('a');  // "a"
         w.Code(257);     // not yet defined: "a" + "a"; then 257 = "aa"
         w.Code(258);     // not yet defined: "aa" + "a"; then 258 = "aaa"
         w.Code(257);     // "aa"
       },
       Cat("a", "aa", "aaa", "aa")},
      {"KwKwK after other strings",
       [](ShrinkWriter& w) {
         w.Literal('a');  // "a"
         w.Literal('b');  // "b", 257 = "ab"
         w.Code(257);     // "ab", 258 = "ba"
         w.Code(259);     // not yet defined: "ab" + "a"
       },
       Cat("a", "b", "ab", "aba")},
      {"a first code above 255 writes its low 8 bits",
       [](ShrinkWriter& w) {
         w.Code(0x141);   // "A"
         w.Literal('B');  // "B"
       },
       "AB"},
      {"256, 1 twice widens to 11 bits, the second control code already at 10",
       [](ShrinkWriter& w) {
         w.Literal('X');  // 9 bits
         w.Widen();       // 256, 1 at 9 bits
         w.Widen();       // 256, 1 at 10 bits
         w.Literal('A');  // 11 bits
         w.Literal('B');  // 11 bits, 258 = "AB"
         w.Code(258);     // 11 bits
       },
       Cat("X", "A", "B", "AB")},
      {"unknown sub-codes are skipped",
       [](ShrinkWriter& w) {
         w.Literal('X');
         w.Code(256).Code(7);  // no such sub-code
         w.Code(256).Code(0);
         w.Literal('Y');
       },
       "XY"},
      {"partial clear frees leaves and keeps prefixes",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Code(257);       // "ab", 258 = "ba"
         w.Literal('c');    // "c", 259 = "abc": 257 is now a prefix
         w.PartialClear();  // frees 258 and 259; 257 stays
         w.Literal('d');    // "d", 258 = "cd" (the lowest freed code)
         w.Literal('e');    // "e", 259 = "de"
         w.Code(257);       // "ab", the survivor; 260 = "ea"
         w.Code(258);       // "cd"
         w.Code(259);       // "de"
       },
       Cat("a", "b", "ab", "c", "d", "e", "ab", "cd", "de")},
      {"after a partial clear new strings skip codes that survived",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Literal('c');    // "c", 258 = "bc"
         w.Code(258);       // "bc", 259 = "cb"
         w.Literal('d');    // "d", 260 = "bcd": 258 is now a prefix
         w.PartialClear();  // frees 257, 259 and 260; 258 stays
         w.Literal('e');    // "e", 257 = "de"
         w.Literal('f');    // "f", 259 = "ef" (258 is skipped)
         w.Literal('g');    // "g", 260 = "fg"
         w.Code(257);       // "de"
         w.Code(258);       // "bc"
         w.Code(259);       // "ef"
         w.Code(260);       // "fg"
       },
       Cat("a", "b", "c", "bc", "d", "e", "f", "g", "de", "bc", "ef", "fg")},
      {"a second clear keeps the free codes above the next free one",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Code(257);       // "ab", 258 = "ba"
         w.Literal('c');    // "c", 259 = "abc": 257 is a prefix
         w.Literal('d');    // "d", 260 = "cd"
         w.Literal('e');    // "e", 261 = "de"
         w.PartialClear();  // frees 258 to 261; 257 stays
         w.Literal('f');    // "f", 258 = "ef"
         w.Code(258);       // "ef", 259 = "fe"
         w.Literal('h');    // "h", 260 = "efh": 258 is a prefix
         w.PartialClear();  // frees 257, 259 and 260; 258 stays, 261 is still free
         w.Literal('i');    // "i", 257 = "hi"
         w.Literal('j');    // "j", 259 = "ij"
         w.Literal('k');    // "k", 260 = "jk"
         w.Literal('l');    // "l", 261 = "kl"
         w.Code(257);       // "hi", 262 = "lh"
         w.Code(258);       // "ef"
         w.Code(259);       // "ij"
         w.Code(260);       // "jk"
         w.Code(261);       // "kl"
         w.Code(262);       // "lh"
       },
       Cat("a", "b", "ab", "c", "d", "e", "f", "ef", "h", "i", "j", "k", "l", "hi", "ef", "ij",
           "jk", "kl", "lh")},
      {"a second clear frees more codes than were taken since the first",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Code(257);       // "ab", 258 = "ba"
         w.Code(258);       // "ba", 259 = "abb": 257 is a prefix
         w.Literal('c');    // "c", 260 = "bac": 258 is a prefix
         w.PartialClear();  // frees 259 and 260; 257 and 258 stay
         w.Literal('d');    // "d", 259 = "cd"
         w.PartialClear();  // frees 257, 258 and 259 (one code taken since the first clear)
         w.Literal('e');    // "e", 257 = "de"
         w.Literal('f');    // "f", 258 = "ef"
         w.Literal('g');    // "g", 259 = "fg"
         w.Literal('h');    // "h", 260 = "gh"
         w.Literal('i');    // "i", 261 = "hi"
         w.Code(257);       // "de", 262 = "id"
         w.Code(258);       // "ef"
         w.Code(259);       // "fg"
         w.Code(260);       // "gh"
         w.Code(261);       // "hi"
         w.Code(262);       // "id"
       },
       Cat("a", "b", "ab", "ba", "c", "d", "e", "f", "g", "h", "i", "de", "ef", "fg", "gh", "hi",
           "id")},
      {"data that ends exactly at a code boundary yields every code",
       [](ShrinkWriter& w) { w.Literals("ABCDEFGH"); },  // 8 codes of 9 bits: 9 whole bytes
       "ABCDEFGH"},
      {"the spare bits of the last byte yield nothing",
       [](ShrinkWriter& w) { w.Literals("ABC").PadWithOnes(); },  // 27 bits and 5 spare
       "ABC"},
      {"a control code cut off by the end of the data yields nothing",
       [](ShrinkWriter& w) { w.Literals("ABCDEFG").Code(256); },  // 72 bits
       "ABCDEFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShrinkWriter w;
    c.write(w);
    const RunResult r = Unshrink(w.Bytes());
    EXPECT_EQ(AsText(r.output), c.expected);
    EXPECT_EQ(r.crc, BitwiseCrc32(r.output));
  }
}

TEST(UnShrink, EmptyDataYieldsNothing) {
  const RunResult r = Unshrink({});
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.crc, 0u);
}

// 7936 literals fill codes 257 to 8191; then nothing is added until a partial clear.
TEST(UnShrink, FullDictionaryDecodesWithoutAddingAndResumesAfterAClear) {
  auto literal = [](int i) { return static_cast<char>('A' + (i * 7) % 26); };
  ShrinkWriter w;
  std::string expected;
  for (int i = 0; i < 7936; ++i) {
    w.Literal(literal(i));  // defines 256 + i = literal(i - 1) literal(i), from i = 1
    expected += literal(i);
  }
  const std::string last = {literal(7934), literal(7935)};  // code 8191
  w.Widen().Widen().Widen().Widen();                        // 13 bits
  w.Code(8191);                                             // full: adds nothing
  w.Literal('z');                                           // full: adds nothing
  w.Code(8191);                                             // still the same string
  w.Literal('y');
  w.PartialClear();  // every string code is a leaf: all of them are freed
  w.Literal('q');    // 257 = "yq"
  w.Literal('r');    // 258 = "qr"
  w.Code(257);
  w.Code(258);
  w.Code(8191);  // free again: the KwKwK rule makes it the old string plus its first byte
  expected += last + "z" + last + "y" + "q" + "r" + "yq" + "qr" + "qr" + "q";

  const RunResult r = Unshrink(w.Bytes());
  EXPECT_EQ(r.output.size(), expected.size());
  EXPECT_EQ(AsText(r.output), expected);
}

// Codes 257 to 511 make "a" strings of 2 to 256 bytes, then 511 again and again.
ShrinkWriter ExpandingStream(size_t& fullSize) {
  ShrinkWriter w;
  w.Literal('a');
  fullSize = 1;
  for (uint32_t code = 257; code <= 511; ++code) {
    w.Code(code);  // the code being defined: one "a" longer than the last
    fullSize += code - 255;
  }
  for (int i = 0; i < 200; ++i) {
    w.Code(511);
    fullSize += 256;
  }
  return w;
}

TEST(UnShrink, OutputStopsAtTheDeclaredSize) {
  size_t fullSize = 0;
  const ShrinkWriter w = ExpandingStream(fullSize);
  ASSERT_LT(w.Bytes().size(), 600u);
  ASSERT_GT(fullSize, 80000u);

  const RunResult whole = Unshrink(w.Bytes(), static_cast<int32_t>(fullSize));
  EXPECT_EQ(whole.output, std::vector<uint8_t>(fullSize, 'a'));

  for (int32_t declared : {0, 1, 100, 32768, 40000}) {
    SCOPED_TRACE(declared);
    const RunResult r = Unshrink(w.Bytes(), declared);
    ASSERT_LE(r.output.size(), static_cast<size_t>(declared) + 32768);
    EXPECT_EQ(r.output, std::vector<uint8_t>(static_cast<size_t>(declared), 'a'));
    EXPECT_EQ(r.crc, BitwiseCrc32(r.output));
  }
}

// Damage stops the entry where it is found; what came before stays and the CRC tells.
TEST(UnShrink, DamagedStreamsStopWithoutOverrun) {
  const Case cases[] = {
      {"widening past 13 bits",
       [](ShrinkWriter& w) {
         w.Literal('X');
         w.Widen().Widen().Widen().Widen();  // 13 bits
         w.Literal('Y');
         w.Code(256).Code(1);  // 14 bits would pass the tables
         w.Literal('Z');
       },
       "XY"},
      {"a chain through a free code that resolves to itself",
       [](ShrinkWriter& w) {
         w.Literal('a');  // "a"
         w.Code(300);     // free and not next: "a" + "a"; 257 = "aa"; old code 300
         w.Code(300);     // free, old code 300 is free: the chain never ends
         w.Literal('b');
       },
       Cat("a", "aa")},
      {"a cycle of codes in use",
       [](ShrinkWriter& w) {
         w.Literal('a');                                // "a"
         w.Literal('b');                                // "b", 257 = "ab"
         w.Code(400);                                   // free: "b" + "b"; 258 = "bb"; old code 400
         w.Literal('c');                                // "c", 259 = 400 + "c", a free prefix
         for (int i = 0; i < 139; ++i) w.Literal('d');  // 260 to 398
         w.Code(259);     // "c" behind the free 400, which stands for the old "d": "ddc"; 399
         w.Literal('x');  // "x", 400 = 259 + "x": 259 and 400 now lead to each other
         w.Code(400);     // the chain never ends
         w.Literal('e');
       },
       Cat("a", "b", "bb", "c", std::string(139, 'd'), "ddc", "x")},
      {"a freed code made its own prefix is a cycle, not the string it had before",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Literal('c');    // "c", 258 = "bc"
         w.PartialClear();  // frees 257 and 258
         w.Code(258);       // free and not next: "c" + "c"; 257 = "cc"; old code 258
         w.Literal('d');    // "d", 258 = 258 + "d": its own prefix
         w.Code(258);       // the chain never ends
         // Enough data after it that the fast loop, which wants a word of input at hand, reads
         // the codes before.
         w.Literals("eeeeeeeeee");
       },
       Cat("a", "b", "c", "cc", "d")},
      {"a partial clear leaves a free prefix free",
       [](ShrinkWriter& w) {
         w.Literal('a');    // "a"
         w.Literal('b');    // "b", 257 = "ab"
         w.Code(400);       // free: "bb"; 258 = "bb"
         w.Literal('c');    // "c", 259 = 400 + "c"
         w.PartialClear();  // frees 257 to 259; 400 must stay free
         w.Code(400);       // free: the old string "c" plus its first byte
       },
       Cat("a", "b", "bb", "c", "cc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShrinkWriter w;
    c.write(w);
    const RunResult r = Unshrink(w.Bytes());
    EXPECT_EQ(AsText(r.output), c.expected);
    EXPECT_EQ(r.crc, BitwiseCrc32(r.output));
  }
}

}  // namespace
