// ZIP method 6, imploding: literals and matches coded with two or three Shannon-Fano trees
// that precede the data, over a 4096- or 8192-byte dictionary.
#include "engine/unzip_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "archive/crc.h"
#include "engine/legacy_bits.h"
#include "engine/legacy_copy.h"
#include "engine/sliding_window_stream.h"

namespace {

constexpr int32_t kLiteralTreeSize = 256;
constexpr int32_t kLengthTreeSize = 64;
constexpr int32_t kDistanceTreeSize = 64;
constexpr uint32_t kLongLength = 63;  // followed by 8 more length bits

// One symbol: one bit at a time, walking the entries sorted by bit length. A pattern that
// matches no entry gives 0.
template <class Reader>
uint8_t DecodeSymbol(const TAbSfEntry* tree, int32_t count, Reader& bits) {
  uint32_t code = 0;
  uint32_t length = 0;
  int32_t index = 0;
  for (;;) {
    code |= bits.Read(1) << length;
    ++length;
    while (tree[index].bitLength < length) {
      if (++index == count) return 0;
    }
    while (tree[index].bitLength == length) {
      if (tree[index].code == code) return tree[index].value;
      if (++index == count) return 0;
    }
  }
}

// DecodeSymbol's answers for every pattern of the next kPeekBits bits, built from the sorted
// tree: an entry holds the value and the bits the walk takes, 0 where the walk needs more bits
// than that. Entries are entered in the walk's own order (by length, then as sorted) and the
// first to claim a pattern keeps it, so each pattern gets what the walk would find; an entry
// whose code has bits above its length is never matched by the walk and is left out.
constexpr uint32_t kPeekBits = 12;

class TSfLookup {
public:
  // Off, Decode walks the tree for every symbol: the reference the lookup is tested against.
  void Build(const TAbSfEntry* tree, int32_t count, bool enabled) {
    enabled_ = enabled;
    if (!enabled) return;
    uint32_t longest = 0;
    for (int32_t i = 0; i < count; ++i) longest = std::max<uint32_t>(longest, tree[i].bitLength);
    // No more entries than the longest code needs: small tables stay in the cache.
    peekBits_ = std::clamp<uint32_t>(longest, 1, kPeekBits);
    peekMask_ = (1u << peekBits_) - 1;
    std::fill(entry_, entry_ + (1u << peekBits_), uint16_t{0});
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t length = tree[i].bitLength;
      if (length == 0 || length > peekBits_ || (tree[i].code >> length) != 0) continue;
      const auto e = static_cast<uint16_t>(tree[i].value | length << 8);
      for (uint32_t slot = tree[i].code; slot < (1u << peekBits_); slot += 1u << length)
        if (entry_[slot] == 0) entry_[slot] = e;
    }
    // A pattern that matches nothing gives 0 once the walk has passed the longest codes.
    if (longest >= 1 && longest <= kPeekBits)
      for (uint32_t slot = 0; slot < (1u << peekBits_); ++slot)
        if (entry_[slot] == 0) entry_[slot] = static_cast<uint16_t>(longest << 8);
  }

  template <class Reader>
  uint8_t Decode(const TAbSfEntry* tree, int32_t count, Reader& bits) const {
    uint32_t pattern = 0;
    if (enabled_ && bits.Peek(peekBits_, pattern)) {
      const uint16_t e = entry_[pattern];
      if (e != 0) {
        bits.Read(e >> 8);
        return static_cast<uint8_t>(e);
      }
    }
    return DecodeSymbol(tree, count, bits);
  }

  // The entry for the next bits (as many as the table covers): value | bits taken << 8, 0 for
  // the walk. Fast paths
  // only (the table is built when enabled).
  uint16_t Entry(uint64_t bits) const { return entry_[static_cast<uint32_t>(bits) & peekMask_]; }
  // The same, for a loop that keeps the table and the mask in registers.
  const uint16_t* Table() const { return entry_; }
  uint32_t Mask() const { return peekMask_; }

private:
  bool enabled_ = false;
  uint32_t peekBits_ = kPeekBits;
  uint32_t peekMask_ = (1u << kPeekBits) - 1;
  uint16_t entry_[1u << kPeekBits];
};

// Byte stores may alias anything: what the loops read on every token is in locals.
struct TTable {
  const uint16_t* entry;
  uint32_t mask;
  const TAbSfEntry* tree;
  int32_t count;
};

// The longest token: a flag, 7 distance bits, two codes of at most 16 bits, 8 length bits.
constexpr uint32_t kLongestToken = 1 + 7 + 16 + 16 + 8;

// One or two literal codes (after a literal's flag) in one lookup, for every pattern of the
// next kPairBits bits: the first literal, the second, the bits both take with the second's flag
// and how many there are; 0 where the first code is longer than the table. A second one is
// there when its flag and code fit in the pattern too. An entry of the literal table depends
// only on the bits its code takes (a shorter claimant would have claimed every pattern it
// matches), so the pattern's bits above a code stand for whatever follows it.
constexpr uint32_t kPairBits = 12;
constexpr uint32_t kPairSize = 1u << kPairBits;

void BuildLiteralPairs(const TSfLookup& literals, uint32_t* pairs) {
  for (uint32_t i = 0; i < kPairSize; ++i) {
    const uint16_t first = literals.Entry(i);
    const uint32_t firstBits = first >> 8;
    if (first == 0) {
      pairs[i] = 0;
      continue;
    }
    uint32_t entry = (first & 0xFFu) | firstBits << 16 | 1u << 24;
    const uint32_t rest = i >> firstBits;
    if (firstBits + 1 < kPairBits && (rest & 1) != 0) {
      const uint16_t second = literals.Entry(rest >> 1);
      const uint32_t both = firstBits + 1 + (second >> 8);
      if (second != 0 && both <= kPairBits)
        entry = (first & 0xFFu) | (second & 0xFFu) << 8 | both << 16 | 2u << 24;
    }
    pairs[i] = entry;
  }
}

// The window loop's state: the bits, the tables (no literal one for 8 literal bits), the
// window's next byte and, relative to it, the bytes produced (q, the pending ones first), of
// them those the matches appended, the literal and match bounds and a match's lowest source.
struct TWindowRun {
  TAbLegacyFastBits bits;
  TTable literals;
  TTable distances;
  TTable lengths;
  uint32_t lowBits;
  uint32_t minimumLength;
  uint8_t* next;
  int32_t q;
  int32_t appended;
  int32_t literalLimit;
  int32_t matchLimit;
  int32_t fromLimit;
  const uint32_t* literalPairs;  // see BuildLiteralPairs; with the literal table only
};

// Tokens straight into the window's next bytes until one may not be taken there (its bits
// are left unread) or the buffer runs short of a whole token's bits.
template <bool kLiteralTree>
void WindowTokens(TWindowRun& r) {
  // Everything the loop reads in locals: its byte stores may alias anything else. The bits
  // too (word, held); the walk, which takes their address, gets a copy.
  uint64_t word = r.bits.bits;
  uint32_t held = r.bits.held;
  int32_t index = r.bits.index;
  const uint8_t* const buffer = r.bits.buffer;
  const int32_t count = r.bits.count;
  uint8_t* const next = r.next;
  const TTable lit = r.literals;
  const TTable dist = r.distances;
  const TTable len = r.lengths;
  const uint32_t low = r.lowBits;
  const uint32_t least = r.minimumLength;
  int32_t q = r.q;
  int32_t appended = r.appended;
  const int32_t literalLimit = r.literalLimit;
  const int32_t matchLimit = r.matchLimit;
  const int32_t fromLimit = r.fromLimit;
  const uint32_t* const pairs = r.literalPairs;
  for (;;) {
    {
      // Topped up before every token, whether it needs it or not: a test of the bits held
      // would go either way at random.
      TAbLegacyFastBits top{word, held, index, buffer, count};
      if (!top.TopUp() && held < kLongestToken) break;
      word = top.bits;
      held = top.held;
      index = top.index;
    }
    const uint64_t tokenBits = word;
    const uint32_t tokenHeld = held;
    const auto take = [&](uint32_t n) {
      const auto v = static_cast<uint32_t>(word & ((1u << n) - 1));
      word >>= n;
      held -= n;
      return v;
    };
    // The walk, on a copy of the bits, where a table has no answer.
    const auto lookUp = [&](const TTable& table) -> uint32_t {
      const uint16_t e = table.entry[static_cast<uint32_t>(word) & table.mask];
      if (e != 0) [[likely]] {
        word >>= e >> 8;
        held -= e >> 8;
        return e & 0xFFu;
      }
      TAbLegacyFastBits walk{word, held, index, buffer, count};
      const uint8_t v = DecodeSymbol(table.tree, table.count, walk);
      word = walk.bits;
      held = walk.held;
      return v;
    };
    if (take(1) == 1) {
      if (q >= literalLimit) {
        word = tokenBits;
        held = tokenHeld;
        break;
      }
      if constexpr (kLiteralTree) {
        // Two literals where the pair table has them and the chunk room for both; the second
        // byte stored is harmless when there is one.
        const uint32_t pair = pairs[static_cast<uint32_t>(word) & (kPairSize - 1)];
        const auto n = static_cast<int32_t>(pair >> 24);
        if (pair != 0 && q + n <= literalLimit) {
          const auto bytes = static_cast<uint16_t>(pair);
          std::memcpy(next + q, &bytes, sizeof bytes);
          take((pair >> 16) & 0xFFu);
          q += n;
          continue;
        }
        next[q] = static_cast<uint8_t>(lookUp(lit));
      } else {
        next[q] = static_cast<uint8_t>(take(8));
      }
      ++q;
      // A literal after it, with no top-up: 48 bits or more were held before the first, and a
      // literal takes 17 at most.
      if ((word & 1) != 0 && q < literalLimit) {
        take(1);
        if constexpr (kLiteralTree) {
          next[q] = static_cast<uint8_t>(lookUp(lit));
        } else {
          next[q] = static_cast<uint8_t>(take(8));
        }
        ++q;
      }
      continue;
    }
    uint32_t distance = take(low);
    distance |= lookUp(dist) << low;
    uint32_t matchLength = lookUp(len);
    if (matchLength == kLongLength) matchLength += take(8);
    matchLength += least;
    const int32_t from = q - static_cast<int32_t>(distance + 1);
    const auto n = static_cast<int32_t>(matchLength);
    if (from < fromLimit || q + n > matchLimit) {
      word = tokenBits;
      held = tokenHeld;
      break;
    }
    // Wide: the overrun stays in the slack.
    legacy_copy::CopyWithin(next + q, static_cast<int32_t>(distance + 1), n, true);
    q += n;
    appended = q - 1;
  }
  r.bits.bits = word;
  r.bits.held = held;
  r.bits.index = index;
  r.q = q;
  r.appended = appended;
}

}  // namespace

void TAbUnzipHelper::ReadShannonFanoTree(TAbSfEntry* Tree, int32_t Count) {
  // The description: its length less one, then bytes of (repeat count - 1, bit length - 1).
  const uint32_t descriptionBytes = uzReadBits(8) + 1;
  int32_t next = 0;
  for (uint32_t i = 0; i < descriptionBytes; ++i) {
    const uint32_t b = uzReadBits(8);
    const uint8_t bitLength = static_cast<uint8_t>((b & 15) + 1);
    int32_t repeat = static_cast<int32_t>(b >> 4) + 1;
    // Repeat counts past the last entry are damage; they are cut at the tree's end (the rest of
    // the description is still read, so the data after it starts where it should).
    if (repeat > Count - next) repeat = Count - next;
    for (; repeat > 0; --repeat, ++next) {
      Tree[next].bitLength = bitLength;
      Tree[next].value = static_cast<uint8_t>(next);
    }
  }

  // By bit length, ties by value: a Shell sort, each gap passed over until nothing moves.
  for (int32_t gap = Count / 2; gap > 0; gap /= 2) {
    bool swapped;
    do {
      swapped = false;
      for (int32_t i = 0; i + gap < Count; ++i) {
        TAbSfEntry& a = Tree[i];
        TAbSfEntry& b = Tree[i + gap];
        if (a.bitLength > b.bitLength || (a.bitLength == b.bitLength && a.value > b.value)) {
          std::swap(a, b);
          swapped = true;
        }
      }
    } while (swapped);
  }

  // Codes as the application note assigns them, from the last entry to the first, left-aligned
  // in 16 bits; then reversed, since the data sends a code's first bit first.
  uint32_t code = 0;
  uint32_t increment = 0;
  uint8_t lastLength = 0;
  for (int32_t i = Count - 1; i >= 0; --i) {
    code = (code + increment) & 0xFFFF;
    if (Tree[i].bitLength != lastLength) {
      lastLength = Tree[i].bitLength;
      increment = (1u << (16 - lastLength)) & 0xFFFF;
    }
    uint16_t reversed = static_cast<uint16_t>(code);
    AbReverseBits(reversed);
    Tree[i].code = reversed;
  }
}

uint8_t TAbUnzipHelper::DecodeShannonFano(const TAbSfEntry* Tree, int32_t Count) {
  TAbLegacyBitReader bits(
      inputBuffer, inputIndex, inputCount, currentByte, bitsLeft, [this] { uzReadNextPrim(); },
      fastPaths_);
  return DecodeSymbol(Tree, Count, bits);
}

void TAbUnzipHelper::uzUnImplode() {
  const bool hasLiteralTree = ShannonFanoTreeCount == 3;
  const uint32_t distanceLowBits = DictionarySize == ds8K ? 7 : 6;
  const uint32_t minimumLength = ShannonFanoTreeCount;

  std::unique_ptr<TAbSfEntry[]> literalTree;
  if (hasLiteralTree) {
    literalTree = std::make_unique<TAbSfEntry[]>(kLiteralTreeSize);
    ReadShannonFanoTree(literalTree.get(), kLiteralTreeSize);
  }
  auto lengthTree = std::make_unique<TAbSfEntry[]>(kLengthTreeSize);
  ReadShannonFanoTree(lengthTree.get(), kLengthTreeSize);
  auto distanceTree = std::make_unique<TAbSfEntry[]>(kDistanceTreeSize);
  ReadShannonFanoTree(distanceTree.get(), kDistanceTreeSize);

  auto lookups = std::make_unique<TSfLookup[]>(3);
  TSfLookup& literalLookup = lookups[0];
  TSfLookup& lengthLookup = lookups[1];
  TSfLookup& distanceLookup = lookups[2];
  if (hasLiteralTree) literalLookup.Build(literalTree.get(), kLiteralTreeSize, fastPaths_);
  lengthLookup.Build(lengthTree.get(), kLengthTreeSize, fastPaths_);
  distanceLookup.Build(distanceTree.get(), kDistanceTreeSize, fastPaths_);
  std::unique_ptr<uint32_t[]> literalPairs;
  if (fastPaths_ && hasLiteralTree) {
    literalPairs = std::make_unique<uint32_t[]>(kPairSize);
    BuildLiteralPairs(literalLookup, literalPairs.get());
  }

  // The reader's state lives in locals for the whole loop; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(
      inputBuffer, inputIndex, inputCount, currentByte, bitsLeft, [this] { uzReadNextPrim(); },
      fastPaths_);

  // The fast loop: whole tokens while the bits of the longest one are held or a word of the
  // buffer gives them.
  // Bit state, output fill and mark and the count flushed live in locals; they go back before
  // every call.
  const auto fastTokens = [&] {
    const auto taken = bits.Take();
    TAbLegacyFastBits fb{taken.bits, taken.held, taken.index, bits.Buffer(), bits.Count()};
    uint8_t* const out = outputData_;
    const int32_t declared = UncompressedSize;
    int32_t fill = outputFill;
    int32_t mark = outputMark_;
    int32_t written = bytesWritten;
    TabSlidingWindowStream& window = *windowStream_;
    uint8_t* next = window.AppendPointer();
    int32_t room = window.AppendRoom();
    int32_t matchFrom = fastMatchFrom_;
    int64_t matchEnd = fastMatchEnd_;
    const auto give = [&] {
      bits.Give({fb.bits, fb.held, fb.index});
      outputFill = fill;
    };
    const auto takeOutput = [&] {
      fill = outputFill;
      mark = outputMark_;
      written = bytesWritten;
      next = window.AppendPointer();
      room = window.AppendRoom();
      matchFrom = fastMatchFrom_;
      matchEnd = fastMatchEnd_;
    };
    const TTable literals{literalLookup.Table(), literalLookup.Mask(), literalTree.get(),
                          kLiteralTreeSize};
    const TTable distances{distanceLookup.Table(), distanceLookup.Mask(), distanceTree.get(),
                           kDistanceTreeSize};
    const TTable lengths{lengthLookup.Table(), lengthLookup.Mask(), lengthTree.get(),
                         kLengthTreeSize};
    const auto decode = [&fb](const TTable& table) {
      const uint16_t e = table.entry[static_cast<uint32_t>(fb.bits) & table.mask];
      if (e == 0) return DecodeSymbol(table.tree, table.count, fb);
      fb.bits >>= e >> 8;
      fb.held -= e >> 8;
      return static_cast<uint8_t>(e);
    };
    // The window loop: tokens straight into the window's next bytes for as long as nobody can
    // tell: literals below the chunk's end and the output mark, matches that uzCopyMatchAtOnce
    // would take. On the way out the state is what uzCopyMatchAtOnce and the literal stores
    // would have left: all up to the last match's last byte appended, the rest pending in the
    // buffer.
    const auto windowTokens = [&] {
      std::memcpy(next, out, static_cast<size_t>(fill));
      const int32_t start = written;
      TWindowRun run{fb, literals, distances, lengths, distanceLowBits, minimumLength, next, fill,
                     0,
                     // A literal at q is taken below both; a match must end by matchLimit.
                     std::min(room, mark - 1),
                     static_cast<int32_t>(std::clamp<int64_t>(matchEnd - start, 0, room)),
                     matchFrom - start, literalPairs.get()};
      if (hasLiteralTree) {
        WindowTokens<true>(run);
      } else {
        WindowTokens<false>(run);
      }
      // A token not taken leaves its bits where they were.
      fb = run.bits;
      const int32_t appended = run.appended;
      if (appended > 0) {
        window.Appended(appended);
        windowCrcPending_ += appended;
        bytesWritten += appended;
      }
      outputFill = run.q - appended;
      std::memcpy(out, next + appended, static_cast<size_t>(outputFill));
      if (appended > 0) uzSetOutputMark();
      takeOutput();
    };
    while (written + fill < declared) {
      if (fb.held < kLongestToken && !fb.TopUp()) break;
      if (matchEnd > static_cast<int64_t>(written) + fill && fill < room) {
        windowTokens();
        if (fb.held < kLongestToken && !fb.TopUp()) break;
      }
      // A token the window loop does not take: a literal past the chunk's end or at the output
      // mark, a match that would pass a point where the byte-wise copy's flushes can be seen
      // (so never one that uzCopyMatchAtOnce takes).
      if (fb.Read(1) == 1) {
        out[fill] = hasLiteralTree ? decode(literals) : static_cast<uint8_t>(fb.Read(8));
        if (++fill == mark) {
          give();
          uzOutputMark();
          takeOutput();
        }
        continue;
      }
      uint32_t distance = fb.Read(distanceLowBits);
      distance |= static_cast<uint32_t>(decode(distances)) << distanceLowBits;
      uint32_t length = decode(lengths);
      if (length == kLongLength) length += fb.Read(8);
      length += minimumLength;
      give();
      uzCopyMatchInRuns(written + fill - static_cast<int32_t>(distance + 1), length);
      takeOutput();
    }
    give();
  };
  const bool fast = fastPaths_;

  for (;;) {
    if (fast) fastTokens();
    if (inputExhausted || bytesWritten + outputFill >= UncompressedSize) break;
    if (bits.Read(1) == 1) {
      const uint8_t literal = hasLiteralTree
                                  ? literalLookup.Decode(literalTree.get(), kLiteralTreeSize, bits)
                                  : static_cast<uint8_t>(bits.Read(8));
      uzWriteByte(literal);
      continue;
    }
    uint32_t distance = bits.Read(distanceLowBits);
    distance |=
        static_cast<uint32_t>(distanceLookup.Decode(distanceTree.get(), kDistanceTreeSize, bits))
        << distanceLowBits;
    uint32_t length = lengthLookup.Decode(lengthTree.get(), kLengthTreeSize, bits);
    if (length == kLongLength) length += bits.Read(8);
    length += minimumLength;
    int32_t p = bytesWritten + outputFill - static_cast<int32_t>(distance + 1);
    uzCopyMatch(p, length);
  }
}
