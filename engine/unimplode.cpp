// ZIP method 6, imploding: literals and matches coded with two or three Shannon-Fano trees
// that precede the data, over a 4096- or 8192-byte dictionary.
#include "engine/unzip_helper.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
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

  // The reader's state lives in locals for the whole loop; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(
      inputBuffer, inputIndex, inputCount, currentByte, bitsLeft, [this] { uzReadNextPrim(); },
      fastPaths_);

  // The fast loop: whole tokens while the bits of the longest one are held or a word of the
  // buffer gives them (a flag, 7 distance bits, two codes of at most 16 bits, 8 length bits).
  // Bit state, output fill and mark and the count flushed live in locals; they go back before
  // every call.
  constexpr uint32_t kLongestToken = 1 + 7 + 16 + 16 + 8;
  const auto fastTokens = [&](auto literalTreeConstant) {
    constexpr bool kLiteralTree = decltype(literalTreeConstant)::value;
    const auto taken = bits.Take();
    TAbLegacyFastBits fb{taken.bits, taken.held, taken.index, bits.Buffer(), bits.Count()};
    uint8_t* const out = outputData_;
    const int32_t declared = UncompressedSize;
    int32_t fill = outputFill;
    int32_t mark = outputMark_;
    int32_t written = bytesWritten;
    // Literals go to the window's next bytes too (while its chunk has room for them), so that a
    // match copied in one step finds them there: reading them back from the buffer just after
    // writing them byte by byte would stall. mirrored: the pending bytes stand there.
    TabSlidingWindowStream& window = *windowStream_;
    uint8_t* mirror = window.AppendPointer();
    int32_t mirrorRoom = window.AppendRoom();
    bool mirrored = fill == 0;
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
      mirror = window.AppendPointer();
      mirrorRoom = window.AppendRoom();
      matchFrom = fastMatchFrom_;
      matchEnd = fastMatchEnd_;
    };
    // Byte stores may alias anything: what the loop reads on every token is in locals.
    struct TTable {
      const uint16_t* entry;
      uint32_t mask;
      const TAbSfEntry* tree;
      int32_t count;
    };
    const TTable literals{literalLookup.Table(), literalLookup.Mask(), literalTree.get(),
                          kLiteralTreeSize};
    const TTable distances{distanceLookup.Table(), distanceLookup.Mask(), distanceTree.get(),
                           kDistanceTreeSize};
    const TTable lengths{lengthLookup.Table(), lengthLookup.Mask(), lengthTree.get(),
                         kLengthTreeSize};
    const uint32_t lowBits = distanceLowBits;
    const uint32_t minimum = minimumLength;
    const auto decode = [&fb](const TTable& table) {
      const uint16_t e = table.entry[static_cast<uint32_t>(fb.bits) & table.mask];
      if (e == 0) return DecodeSymbol(table.tree, table.count, fb);
      fb.bits >>= e >> 8;
      fb.held -= e >> 8;
      return static_cast<uint8_t>(e);
    };
    // The window loop: tokens straight into the window's next bytes for as long as nobody can
    // tell: literals below the chunk's end and the output mark, matches that uzCopyMatchAtOnce
    // would take. The window is one run of memory, so a match's source lies just behind. On the
    // way out the state is what uzCopyMatchAtOnce and the literal stores would have left: all
    // up to the last match's last byte appended, the rest pending in the buffer. It gives back
    // the bits of a token it does not take.
    const auto windowTokens = [&] {
      if (!mirrored) std::memcpy(mirror, out, static_cast<size_t>(fill));
      const int32_t start = written;
      // Everything the loop reads in locals: its byte stores may alias anything else. The bits
      // too (word, held); the walk, which takes their address, gets a copy.
      uint64_t word = fb.bits;
      uint32_t held = fb.held;
      int32_t index = fb.index;
      const uint8_t* const buffer = fb.buffer;
      const int32_t count = fb.count;
      uint8_t* const next = mirror;
      const TTable lit = literals;
      const TTable dist = distances;
      const TTable len = lengths;
      const uint32_t low = lowBits;
      const uint32_t least = minimum;
      // q: bytes produced from the window's next byte on, the pending ones first; appended: of
      // them, those the matches appended.
      int32_t q = fill;
      int32_t appended = 0;
      // A literal at q is taken below both; a match must end by matchLimit.
      const int32_t literalLimit = std::min(mirrorRoom, mark - 1);
      const auto matchLimit =
          static_cast<int32_t>(std::clamp<int64_t>(matchEnd - start, 0, mirrorRoom));
      const int32_t fromLimit = matchFrom - start;  // a match's source, relative to the start
      for (;;) {
        if (held < kLongestToken) {
          TAbLegacyFastBits top{word, held, index, buffer, count};
          if (!top.TopUp()) break;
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
            next[q] = static_cast<uint8_t>(lookUp(lit));
          } else {
            next[q] = static_cast<uint8_t>(take(8));
          }
          ++q;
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
        uint8_t* const dst = next + q;
        const uint8_t* const src = next + from;
        if (distance + 1 >= 8) {
          // 8-byte steps, each reading bytes made before it; the overrun stays in the slack.
          for (int32_t k = 0; k < n; k += 8) std::memcpy(dst + k, src + k, 8);
        } else {
          legacy_copy::CopyWithin(dst, static_cast<int32_t>(distance + 1), n, true);
        }
        q += n;
        appended = q - 1;
      }
      // A token not taken leaves its word where they were.
      fb.bits = word;
      fb.held = held;
      fb.index = index;
      if (appended > 0) {
        window.Appended(appended);
        windowCrcPending_ += appended;
        bytesWritten += appended;
      }
      outputFill = q - appended;
      std::memcpy(out, mirror + appended, static_cast<size_t>(outputFill));
      if (appended > 0) uzSetOutputMark();
      takeOutput();
      mirrored = true;
    };
    while (written + fill < declared) {
      if (fb.held < kLongestToken && !fb.TopUp()) break;
      if (matchEnd > static_cast<int64_t>(written) + fill && (mirrored || fill < mirrorRoom)) {
        windowTokens();
        if (fb.held < kLongestToken && !fb.TopUp()) break;
      }
      if (fb.Read(1) == 1) {
        uint8_t literal;
        if constexpr (kLiteralTree) {
          literal = decode(literals);
        } else {
          literal = static_cast<uint8_t>(fb.Read(8));
        }
        out[fill] = literal;
        if (fill < mirrorRoom) {
          mirror[fill] = literal;
        } else {
          mirrored = false;
        }
        if (++fill == mark) {
          give();
          uzOutputMark();
          takeOutput();
          mirrored = fill == 0;
        }
        continue;
      }
      uint32_t distance = fb.Read(lowBits);
      distance |= static_cast<uint32_t>(decode(distances)) << lowBits;
      uint32_t length = decode(lengths);
      if (length == kLongLength) length += fb.Read(8);
      length += minimum;
      const int32_t from = written + fill - static_cast<int32_t>(distance + 1);
      outputFill = fill;
      if (from >= matchFrom && static_cast<int64_t>(written) + fill + length <= matchEnd) {
        uzCopyMatchAtOnce(from, length, mirrored);
        takeOutput();
        mirrored = true;
      } else {
        give();
        uzCopyMatchInRuns(from, length);
        takeOutput();
        mirrored = fill == 0;
      }
    }
    give();
  };
  const bool fast = fastPaths_;

  for (;;) {
    if (fast) {
      if (hasLiteralTree) {
        fastTokens(std::true_type{});
      } else {
        fastTokens(std::false_type{});
      }
    }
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
