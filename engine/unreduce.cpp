// ZIP methods 2 to 5, reducing: follower sets predict each byte from the one before it, and the
// escape byte 144 introduces copies of earlier output.
#include "engine/unzip_helper.h"

#include <cstdint>
#include <memory>

#include "archive/exceptions.h"
#include "engine/legacy_bits.h"

namespace {

constexpr uint8_t kEscape = 144;
constexpr uint32_t kMaxFollowers = 32;

// Record j: N(j), the number of followers of byte value j, then the followers.
struct TFollowerSet {
  uint8_t count;
  uint8_t follower[kMaxFollowers];
};

// B(N): the bit length of N - 1, at least 1.
constexpr uint32_t FollowerIndexWidth(uint32_t n) {
  uint32_t width = 1;
  while ((1u << width) < n) ++width;
  return width;
}
static_assert(FollowerIndexWidth(1) == 1 && FollowerIndexWidth(2) == 1);
static_assert(FollowerIndexWidth(3) == 2 && FollowerIndexWidth(4) == 2);
static_assert(FollowerIndexWidth(5) == 3 && FollowerIndexWidth(8) == 3);
static_assert(FollowerIndexWidth(9) == 4 && FollowerIndexWidth(16) == 4);
static_assert(FollowerIndexWidth(17) == 5 && FollowerIndexWidth(32) == 5);

}  // namespace

void TAbUnzipHelper::uzUnReduce() {
  const int32_t factor =
      static_cast<int32_t>(CompressionMethod) - static_cast<int32_t>(cmReduced1) + 1;
  const bool factorValid = factor >= 1 && factor <= 4;
  // 1 -> 0x7F, 2 -> 0x3F, 3 -> 0x1F, 4 -> 0x0F.
  const uint32_t lengthMask = factorValid ? 0xFFu >> factor : 0;

  auto sets = std::make_unique<TFollowerSet[]>(256);
  for (int32_t j = 255; j >= 0; --j) {
    const uint32_t n = uzReadBits(6);
    // A record holds 32 followers; more is damage, and nothing can be decoded.
    if (n > kMaxFollowers) return;
    sets[j].count = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) sets[j].follower[i] = static_cast<uint8_t>(uzReadBits(8));
  }

  // The reader's state lives in locals for the whole loop; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(inputBuffer, inputIndex, inputCount, currentByte, bitsLeft,
                          [this] { uzReadNextPrim(); }, fastPaths_);

  uint8_t lastByte = 0;
  int32_t state = 0;
  uint32_t v = 0;
  uint32_t len = 0;
  while (!inputExhausted && bytesWritten + outputFill < UncompressedSize) {
    // First stage: the byte, predicted from the last one.
    uint8_t c;
    const TFollowerSet& set = sets[lastByte];
    if (set.count == 0 || bits.Read(1) == 1) {
      c = static_cast<uint8_t>(bits.Read(8));
    } else {
      const uint32_t index = bits.Read(FollowerIndexWidth(set.count));
      // An index past the set names a follower that was never sent: damage, so stop here.
      if (index >= set.count) return;
      c = set.follower[index];
    }
    lastByte = c;
    if (inputExhausted) break;

    // Second stage: literals, and the escape sequences of matches.
    switch (state) {
      case 0:
        if (c == kEscape) {
          state = 1;
        } else {
          uzWriteByte(c);
        }
        break;
      case 1:
        if (c == 0) {
          uzWriteByte(kEscape);
          state = 0;
        } else {
          v = c;
          len = v & lengthMask;
          state = len == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        len += c;
        state = 3;
        break;
      default: {
        if (!factorValid) throw EAbZipInvalidFactor();
        const int32_t distance = static_cast<int32_t>((v >> (8 - factor)) * 256 + c + 1);
        int32_t p = bytesWritten + outputFill - distance;
        uzCopyMatch(p, len + 3);
        state = 0;
        break;
      }
    }
  }
}
