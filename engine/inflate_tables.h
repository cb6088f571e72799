// Deflate decoding tables: the entry type, the constant tables of the format, and the builder
// of multi-level lookup tables for one Huffman code.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// One entry of a decoding table.
//   op 0..13  a length or distance: op extra bits follow, value is the base
//   op 15     end of block
//   op 16     literal byte value
//   op 17..31 link: the next op - 16 bits index the sub-table starting at entry value
//   op 99     invalid code
struct TAbHuft {
  uint8_t op;
  uint8_t bits;  // code bits this entry consumes at its level
  uint16_t value;
};
static_assert(sizeof(TAbHuft) == 4);

namespace AbInflate {

inline constexpr uint8_t OpEndOfBlock = 15;
inline constexpr uint8_t OpLiteral = 16;
inline constexpr uint8_t OpInvalid = 99;

inline constexpr int32_t MaxCodeLength = 16;
inline constexpr int32_t MaxSymbols = 288;

// Room for every table a valid code needs with the widths used here (a code whose tables
// would not fit is reported like an allocation failure).
inline constexpr int32_t TableCapacity = 4096;

// Literal/length symbols 257..287; 286 and 287 carry 99 extra bits, which marks them invalid.
inline constexpr uint16_t LengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                            17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                            99, 115, 131, 163, 195, 227, 258, 0,  0};
inline constexpr uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                            3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
inline constexpr uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code lengths arrive.
inline constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
// (1 << n) - 1 for n = 0..16.
inline constexpr uint32_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                         0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                         0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Lookup widths asked of the builder.
inline constexpr int32_t DynamicLiteralWidth = 9;
inline constexpr int32_t DynamicDistanceWidth = 6;
inline constexpr int32_t CodeLengthWidth = 7;
inline constexpr int32_t FixedLiteralWidth = 7;
inline constexpr int32_t FixedDistanceWidth = 5;

// Results of BuildHuftTable.
inline constexpr int32_t HuftComplete = 0;
inline constexpr int32_t HuftIncomplete = 1;
inline constexpr int32_t HuftOversubscribed = 2;
inline constexpr int32_t HuftOutOfMemory = 3;

}  // namespace AbInflate

// Builds the decoding tables of the code whose n lengths (0..16, untrusted) are in b. Symbols
// below s are literals (below 256) or the end code; symbol k >= s gets base[k - s] and
// extra[k - s]. m is the lookup width asked for and receives the root table's width; table
// receives the root at entry 0 and the sub-tables after it, used the entries taken. Result 0
// (complete), 1 (incomplete, a single code of length 1 counting as complete), 2
// (over-subscribed, no table) or 3 (no room, no table). An incomplete code gets tables only when
// buildIncomplete is set. A code without any length gives result 0, m = 0 and no entries.
constexpr int32_t BuildHuftTable(const uint8_t* b, int32_t n, int32_t s, const uint16_t* base,
                                 const uint8_t* extra, TAbHuft* table, int32_t capacity,
                                 int32_t& used, int32_t& m, bool buildIncomplete) {
  using namespace AbInflate;
  used = 0;
  if (n < 0 || n > MaxSymbols) return HuftOversubscribed;
  int32_t count[MaxCodeLength + 1] = {};
  for (int32_t i = 0; i < n; ++i) {
    if (b[i] > MaxCodeLength) return HuftOversubscribed;
    ++count[b[i]];
  }
  if (count[0] == n) {
    m = 0;
    return HuftComplete;
  }
  int32_t j = 1;
  while (count[j] == 0) ++j;
  int32_t g = MaxCodeLength;
  while (count[g] == 0) --g;
  int32_t l = m;
  if (l < j) l = j;
  if (l > g) l = g;
  m = l;

  // Completeness; the missing codes are added as dummies of the longest length.
  int32_t y = 1 << j;
  for (int32_t k = j; k < g; ++k, y <<= 1) {
    y -= count[k];
    if (y < 0) return HuftOversubscribed;
  }
  y -= count[g];
  if (y < 0) return HuftOversubscribed;
  count[g] += y;
  const int32_t result = (y != 0 && g != 1) ? HuftIncomplete : HuftComplete;
  if (result == HuftIncomplete && !buildIncomplete) return result;

  // Symbols sorted by length, then by symbol.
  int32_t offset[MaxCodeLength + 2] = {};
  for (int32_t k = 1; k <= g; ++k) offset[k + 1] = offset[k] + count[k];
  int32_t sorted[MaxSymbols] = {};
  for (int32_t i = 0; i < n; ++i)
    if (b[i] != 0) sorted[offset[b[i]]++] = i;
  const int32_t realCodes = offset[g];

  // Walk the codes in canonical order. code holds the current code bit-reversed (codes are
  // read least significant bit first); level h covers the bits from w to w + l.
  int32_t prefix[MaxCodeLength + 1] = {};  // code prefix that owns the table of each level
  int32_t start[MaxCodeLength + 1] = {};   // first entry of the table of each level
  int32_t code = 0;
  int32_t p = 0;
  int32_t h = -1;
  int32_t w = -l;
  int32_t q = 0;  // first entry of the table being filled
  int32_t z = 0;  // its size
  TAbHuft r{0, 0, 0};
  for (int32_t k = j; k <= g; ++k) {
    int32_t a = count[k];
    while (a-- > 0) {
      // Open tables down to the level that holds a k-bit code.
      while (k > w + l) {
        ++h;
        w += l;
        int32_t limit = g - w;
        if (limit > l) limit = l;
        int32_t width = k - w;
        int32_t f = 1 << width;
        if (f > a + 1) {
          // Too few codes of this length to fill the table: widen it while the longer codes
          // still leave slots free.
          f -= a + 1;
          int32_t len = k;
          if (width < limit) {
            while (++width < limit) {
              f <<= 1;
              if (f <= count[++len]) break;
              f -= count[len];
            }
          }
        }
        z = 1 << width;
        if (used + z > capacity) {
          used = 0;
          return HuftOutOfMemory;
        }
        q = used;
        used += z;
        start[h] = q;
        if (h > 0) {
          prefix[h] = code;
          const TAbHuft link{static_cast<uint8_t>(16 + width), static_cast<uint8_t>(l),
                             static_cast<uint16_t>(q)};
          r = link;
          table[start[h - 1] + (code >> (w - l))] = link;
        }
      }

      r.bits = static_cast<uint8_t>(k - w);
      if (p >= realCodes) {
        r.op = OpInvalid;  // a dummy: value stays that of the entry made before
      } else if (sorted[p] < s) {
        r.op = sorted[p] < 256 ? OpLiteral : OpEndOfBlock;
        r.value = static_cast<uint16_t>(sorted[p]);
        ++p;
      } else {
        r.op = extra[sorted[p] - s];
        r.value = base[sorted[p] - s];
        ++p;
      }
      // Replicate into every slot that starts with this code.
      const int32_t step = 1 << (k - w);
      for (int32_t slot = code >> w; slot < z; slot += step) table[q + slot] = r;

      // Next code of length k, bit-reversed.
      int32_t bit = 1 << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      // Back up over the tables this code has finished.
      while ((code & ((1 << w) - 1)) != prefix[h]) {
        --h;
        w -= l;
      }
    }
  }
  return result;
}

namespace AbInflate {

// What BuildHuftTable would say of a code without building it: its result, the root width it
// would choose for the width m asked, and the longest code length (0 without any code).
struct TAbCodeShape {
  int32_t result;
  int32_t width;
  int32_t longest;
};

// ShapeOfCode from the number of codes of each length 1..16 (count[0] is not read) of a code of
// n symbols whose lengths are all 16 or less.
constexpr TAbCodeShape ShapeOfCounts(const int32_t* count, int32_t n, int32_t m) {
  if (n < 0 || n > MaxSymbols) return {HuftOversubscribed, 0, 0};
  int32_t codes = 0;
  for (int32_t len = 1; len <= MaxCodeLength; ++len) codes += count[len];
  if (codes == 0) return {HuftComplete, 0, 0};
  int32_t j = 1;
  while (count[j] == 0) ++j;
  int32_t g = MaxCodeLength;
  while (count[g] == 0) --g;
  const int32_t width = m < j ? j : (m > g ? g : m);
  int32_t y = 1 << j;
  for (int32_t k = j; k < g; ++k, y <<= 1) {
    y -= count[k];
    if (y < 0) return {HuftOversubscribed, 0, 0};
  }
  y -= count[g];
  if (y < 0) return {HuftOversubscribed, 0, 0};
  return {(y != 0 && g != 1) ? HuftIncomplete : HuftComplete, width, g};
}

constexpr TAbCodeShape ShapeOfCode(const uint8_t* b, int32_t n, int32_t m) {
  if (n < 0 || n > MaxSymbols) return {HuftOversubscribed, 0, 0};
  int32_t count[MaxCodeLength + 1] = {};
  for (int32_t i = 0; i < n; ++i) {
    if (b[i] > MaxCodeLength) return {HuftOversubscribed, 0, 0};
    ++count[b[i]];
  }
  return ShapeOfCounts(count, n, m);
}

// ---- fast tables ----
// The fast loop's tables: one 32-bit word an entry, a root indexed by the next FastLiteralBits
// (FastDistanceBits) bits and sub-tables for the longer codes. An entry:
//   bits 0..5    bits to drop for it: the whole code, plus the extra bits of a length or
//                distance (at most 15 + 13); nothing else sits there, so the count shifts as
//                it stands
//   bit 6        link: bits 8..11 are the sub-table's index width, value its first entry; the
//                sub-table is indexed by the bits after the root's
//   bit 7        literal: value is the byte
//   bits 8..12   the code's own length (every entry but a link)
//   bit 15       exceptional: the end code (value FastEndOfBlockValue) or an invalid one
//                (value 0), bits 0..5 the code's length (0 where no code reaches), which the
//                plain loop takes
//   bits 16..31  value: the byte, the base of a length or distance, or a sub-table's start
inline constexpr uint32_t FastLiteral = 0x80;
inline constexpr uint32_t FastLink = 0x40;
inline constexpr uint32_t FastExceptional = 0x8000;
inline constexpr uint32_t FastEndOfBlockValue = 1;
inline constexpr int32_t FastLiteralBits = 11;
inline constexpr int32_t FastDistanceBits = 8;
// Enough for every complete code of 288 (32) symbols up to 15 bits with these roots.
inline constexpr int32_t FastLiteralCapacity = 2342;
inline constexpr int32_t FastDistanceCapacity = 402;

// Each byte with its bits in reverse order.
inline constexpr auto kReversedBytes = [] {
  struct {
    uint8_t v[256];
    constexpr uint8_t operator[](uint32_t i) const { return v[i]; }
  } t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = 0;
    for (int k = 0; k < 8; ++k) r |= ((i >> k) & 1u) << (7 - k);
    t.v[i] = static_cast<uint8_t>(r);
  }
  return t;
}();

// Builds the fast table of a code that BuildHuftTable has accepted (complete, or one code of
// length 1, or the fixed distance code): same symbols, bases and extra bits; slots no code
// reaches are exceptional. count: the number of codes of each length 1..15 (count[0] is not
// read). False when it would not fit capacity (then the block runs without the fast loop).
constexpr bool BuildFastTableCounted(const uint8_t* b, int32_t n, const int32_t* count, int32_t s,
                                     const uint16_t* base, const uint8_t* extra, int32_t rootBits,
                                     uint32_t* table, int32_t capacity) {
  const int32_t rootSize = 1 << rootBits;
  if (rootBits > FastLiteralBits || rootSize > capacity) return false;
  // The entries in canonical order (by length, then by symbol), still without their length,
  // which each gets as len * 0x101; the symbols without a code go behind them, so that the
  // sort needs no test.
  int32_t offset[MaxCodeLength + 2] = {};
  for (int32_t len = 1; len <= MaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  const int32_t codes = offset[MaxCodeLength + 1];
  uint32_t sorted[MaxSymbols];  // the first `codes` are written before they are read
  {
    int32_t at[MaxCodeLength + 1] = {};
    at[0] = codes;
    for (int32_t len = 1; len <= MaxCodeLength; ++len) at[len] = offset[len];
    const int32_t literals = s < 256 ? s : 256;
    int32_t i = 0;
    for (; i < literals && i < n; ++i)
      sorted[at[b[i]]++] = FastLiteral | static_cast<uint32_t>(i) << 16;
    for (; i < s && i < n; ++i) sorted[at[b[i]]++] = FastExceptional | FastEndOfBlockValue << 16;
    for (; i < n; ++i) {
      const uint32_t e = extra[i - s];
      sorted[at[b[i]]++] = e > 13 ? FastExceptional : e | static_cast<uint32_t>(base[i - s]) << 16;
    }
  }
  // A complete code covers every slot; otherwise the slots no code reaches stay exceptional.
  int64_t room = int64_t{1} << MaxCodeLength;
  for (int32_t len = 1; len <= MaxCodeLength; ++len)
    room -= int64_t{count[len]} << (MaxCodeLength - len);
  const bool complete = room == 0;
  if (!complete)
    for (int32_t i = 0; i < rootSize; ++i) table[i] = FastExceptional;

  // Codes are read least significant bit first: a slot is the canonical code reversed.
  auto reversed = [](uint32_t code, int32_t len) {
    return (static_cast<uint32_t>(kReversedBytes[code & 0xFF]) << 8 | kReversedBytes[code >> 8]) >>
           (16 - len);
  };

  // Codes up to the root's width: each length fills the first 2^len slots, which are then
  // doubled for the next length, so every slot is written a few times at most.
  int32_t p = 0;
  uint32_t code = 0;   // the canonical code of the next symbol, at its length
  int32_t filled = 1;  // slots 0 .. 2^len-1 hold the codes so far, replicated
  for (int32_t len = 1; len <= rootBits; ++len) {
    if (std::is_constant_evaluated()) {
      for (int32_t k = 0; k < filled; ++k) table[filled + k] = table[k];
    } else {
      std::memcpy(table + filled, table, static_cast<size_t>(filled) * sizeof *table);
    }
    filled <<= 1;
    const uint32_t own = static_cast<uint32_t>(len) * 0x101;
    for (const int32_t end = offset[len + 1]; p < end; ++p, ++code)
      table[reversed(code, len)] = sorted[p] + own;
    code <<= 1;
  }
  // Longer codes: those that share their first rootBits bits follow one another in canonical
  // order, the longest last; each such group gets a sub-table as wide as its longest code.
  int32_t len = rootBits + 1;
  while (len <= MaxCodeLength && p == offset[len + 1]) {
    ++len;
    code <<= 1;
  }
  int32_t used = rootSize;
  while (p < codes) {
    // The group: the codes from p on whose first rootBits bits are those of p's.
    const uint32_t prefix = code >> (len - rootBits);
    int32_t groupLength = len;  // the longest length in it
    {
      int32_t q = p;
      uint32_t c = code;
      int32_t l = len;
      for (;;) {
        ++q;
        ++c;
        while (l <= MaxCodeLength && q == offset[l + 1]) {
          ++l;
          c <<= 1;
        }
        if (q >= codes || (c >> (l - rootBits)) != prefix) break;
        groupLength = l;
      }
    }
    const int32_t width = groupLength - rootBits;
    const int32_t size = 1 << width;
    if (used + size > capacity) return false;
    table[reversed(prefix, rootBits)] =
        FastLink | static_cast<uint32_t>(width) << 8 | static_cast<uint32_t>(used) << 16;
    if (!complete)
      for (int32_t k = 0; k < size; ++k) table[used + k] = FastExceptional;
    do {
      const uint32_t e = sorted[p] + static_cast<uint32_t>(len) * 0x101;
      const uint32_t step = 1u << (len - rootBits);
      for (uint32_t k = reversed(code, len) >> rootBits; k < static_cast<uint32_t>(size); k += step)
        table[used + static_cast<int32_t>(k)] = e;
      ++p;
      ++code;
      while (len <= MaxCodeLength && p == offset[len + 1]) {
        ++len;
        code <<= 1;
      }
    } while (p < codes && (code >> (len - rootBits)) == prefix);
    used += size;
  }
  return true;
}

constexpr bool BuildFastTable(const uint8_t* b, int32_t n, int32_t s, const uint16_t* base,
                              const uint8_t* extra, int32_t rootBits, uint32_t* table,
                              int32_t capacity) {
  int32_t count[MaxCodeLength + 1] = {};
  for (int32_t i = 0; i < n; ++i) ++count[b[i]];
  return BuildFastTableCounted(b, n, count, s, base, extra, rootBits, table, capacity);
}

// The fixed codes of block type 1, built once at compile time.
struct TAbFixedTables {
  TAbHuft literal[512] = {};
  int32_t literalUsed = 0;
  int32_t literalWidth = FixedLiteralWidth;
  int32_t literalResult = -1;
  TAbHuft distance[64] = {};
  int32_t distanceUsed = 0;
  int32_t distanceWidth = FixedDistanceWidth;
  int32_t distanceResult = -1;
};

// The code lengths of block type 1's literal/length code.
constexpr void FixedLiteralLengths(uint8_t* lengths) {
  for (int32_t i = 0; i < 144; ++i) lengths[i] = 8;
  for (int32_t i = 144; i < 256; ++i) lengths[i] = 9;
  for (int32_t i = 256; i < 280; ++i) lengths[i] = 7;
  for (int32_t i = 280; i < 288; ++i) lengths[i] = 8;
}

constexpr TAbFixedTables MakeFixedTables() {
  TAbFixedTables t;
  uint8_t lengths[MaxSymbols] = {};
  FixedLiteralLengths(lengths);
  t.literalResult = BuildHuftTable(lengths, 288, 257, LengthBase, LengthExtra, t.literal, 512,
                                   t.literalUsed, t.literalWidth, false);
  for (int32_t i = 0; i < 30; ++i) lengths[i] = 5;
  t.distanceResult = BuildHuftTable(lengths, 30, 0, DistanceBase, DistanceExtra, t.distance, 64,
                                    t.distanceUsed, t.distanceWidth, true);
  return t;
}

inline constexpr TAbFixedTables FixedTables = MakeFixedTables();

struct TAbFixedFastTables {
  uint32_t literal[1 << FastLiteralBits];
  uint32_t distance[1 << FastDistanceBits];
};

// Fills t with the fixed codes' fast tables through build (BuildFastTable's signature); false
// if they do not fit (they do).
template <class Build>
constexpr bool FillFixedFastTables(TAbFixedFastTables& t, Build build) {
  uint8_t lengths[MaxSymbols] = {};
  FixedLiteralLengths(lengths);
  const bool literal = build(lengths, 288, 257, LengthBase, LengthExtra, FastLiteralBits, t.literal,
                             1 << FastLiteralBits);
  for (int32_t i = 0; i < 30; ++i) lengths[i] = 5;
  const bool distance = build(lengths, 30, 0, DistanceBase, DistanceExtra, FastDistanceBits,
                              t.distance, 1 << FastDistanceBits);
  return literal && distance;
}

static_assert([] {
  TAbFixedFastTables t{};
  return FillFixedFastTables(t, BuildFastTable);
}());

// The fixed codes' fast tables, built at the first use: as constant data they would add 9 KB
// to the installer's image, which has a hard limit.
const TAbFixedFastTables& FixedFastTables();

static_assert(FixedTables.literalResult == HuftComplete);
static_assert(FixedTables.distanceResult == HuftIncomplete);

}  // namespace AbInflate

// One block's codes for the codes loop. L, D, wl, wd: the plain loop's tables and root widths
// (wl, wd as the builder chooses them, also before the tables exist); FL, FD: the fast loop's,
// or nullptr. While lengths is set the plain tables are not built yet: uzInflateBuildPlain
// builds them from lengths (nl + nd of them) into the two stores and clears it.
struct TAbInflateCodes {
  const TAbHuft* L = nullptr;
  const TAbHuft* D = nullptr;
  int32_t wl = 0;
  int32_t wd = 0;
  const uint32_t* FL = nullptr;
  const uint32_t* FD = nullptr;
  int32_t longestLiteral = 0;  // the longest code length; 0 for a code without any
  int32_t longestDistance = 0;
  const uint8_t* lengths = nullptr;
  int32_t nl = 0;
  int32_t nd = 0;
  TAbHuft* literalStore = nullptr;
  TAbHuft* distanceStore = nullptr;
};
