// ZIP method 6, imploding: literals and matches coded with two or three Shannon-Fano trees
// that precede the data, over a 4096- or 8192-byte dictionary.
#include "engine/unzip_helper.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "archive/crc.h"
#include "engine/legacy_bits.h"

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
  TAbLegacyBitReader bits(inputBuffer, inputIndex, inputCount, currentByte, bitsLeft,
                          [this] { uzReadNextPrim(); });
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

  // The reader's state lives in locals for the whole loop; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(inputBuffer, inputIndex, inputCount, currentByte, bitsLeft,
                          [this] { uzReadNextPrim(); });

  while (!inputExhausted && bytesWritten + outputFill < UncompressedSize) {
    if (bits.Read(1) == 1) {
      const uint8_t literal = hasLiteralTree
                                  ? DecodeSymbol(literalTree.get(), kLiteralTreeSize, bits)
                                  : static_cast<uint8_t>(bits.Read(8));
      uzWriteByte(literal);
      continue;
    }
    uint32_t distance = bits.Read(distanceLowBits);
    distance |= static_cast<uint32_t>(DecodeSymbol(distanceTree.get(), kDistanceTreeSize, bits))
                << distanceLowBits;
    uint32_t length = DecodeSymbol(lengthTree.get(), kLengthTreeSize, bits);
    if (length == kLongLength) length += bits.Read(8);
    length += minimumLength;
    int32_t p = bytesWritten + outputFill - static_cast<int32_t>(distance + 1);
    uzCopyMatch(p, length);
  }
}
