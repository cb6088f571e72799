// ZIP methods 2 to 5, reducing: follower sets predict each byte from the one before it, and the
// escape byte 144 introduces copies of earlier output.
#include "engine/unzip_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/exceptions.h"
#include "engine/legacy_bits.h"
#include "engine/legacy_copy.h"
#include "engine/sliding_window_stream.h"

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

// The window loop's state: the bits, the follower sets, the second stage's state, the window's
// next byte and, relative to it, the bytes produced (q, the pending ones first), of them those
// the matches appended, the literal and match bounds and a match's lowest source.
struct TReduceRun {
  TAbLegacyFastBits bits;
  const TFollowerSet* followers;
  const uint8_t* indexWidth;
  int32_t factor;
  uint32_t lengthMask;
  uint8_t lastByte;
  int32_t state;
  uint32_t v;
  uint32_t len;
  uint8_t* next;
  int32_t q;
  int32_t appended;
  int32_t literalLimit;
  int32_t matchLimit;
  int32_t fromLimit;
};

// Bytes straight into the window's next bytes until one may not be put there or a match not
// copied there (that first-stage byte is left unread, the second stage as it was), damage is
// met, or the buffer runs short of a byte's bits. The factor is valid.
void WindowBytes(TReduceRun& r) {
  // Everything the loop reads in locals: its byte stores may alias anything else.
  uint64_t word = r.bits.bits;
  uint32_t held = r.bits.held;
  int32_t index = r.bits.index;
  const uint8_t* const buffer = r.bits.buffer;
  const int32_t count = r.bits.count;
  const TFollowerSet* const followers = r.followers;
  const uint8_t* const indexWidth = r.indexWidth;
  const auto factor = static_cast<uint32_t>(r.factor);
  const uint32_t mask = r.lengthMask;
  uint8_t lastByte = r.lastByte;
  int32_t state = r.state;
  uint32_t v = r.v;
  uint32_t len = r.len;
  uint8_t* const next = r.next;
  int32_t q = r.q;
  int32_t appended = r.appended;
  const int32_t literalLimit = r.literalLimit;
  const int32_t matchLimit = r.matchLimit;
  const int32_t fromLimit = r.fromLimit;
  for (;;) {
    if (held < 9) {
      TAbLegacyFastBits top{word, held, index, buffer, count};
      if (!top.TopUp()) break;
      word = top.bits;
      held = top.held;
      index = top.index;
    }
    const uint64_t byteBits = word;
    const uint32_t byteHeld = held;
    const auto take = [&](uint32_t n) {
      const auto got = static_cast<uint32_t>(word & ((1u << n) - 1));
      word >>= n;
      held -= n;
      return got;
    };
    uint8_t c;
    const TFollowerSet& set = followers[lastByte];
    if (set.count == 0 || take(1) == 1) {
      c = static_cast<uint8_t>(take(8));
    } else {
      const uint32_t i = take(indexWidth[lastByte]);
      if (i >= set.count) {
        word = byteBits;
        held = byteHeld;
        break;
      }
      c = set.follower[i];
    }
    if (state == 0 && c != kEscape) {
      if (q >= literalLimit) {
        word = byteBits;
        held = byteHeld;
        break;
      }
      next[q++] = c;
    } else if (state == 0) {
      state = 1;
    } else if (state == 1) {
      if (c == 0) {
        if (q >= literalLimit) {
          word = byteBits;
          held = byteHeld;
          break;
        }
        next[q++] = kEscape;
        state = 0;
      } else {
        v = c;
        len = v & mask;
        state = len == mask ? 2 : 3;
      }
    } else if (state == 2) {
      len += c;
      state = 3;
    } else {
      const auto distance = static_cast<int32_t>((v >> (8 - factor)) * 256 + c + 1);
      const int32_t from = q - distance;
      const auto n = static_cast<int32_t>(len + 3);
      if (from < fromLimit || q + n > matchLimit) {
        word = byteBits;
        held = byteHeld;
        break;
      }
      // Wide: the overrun stays in the slack.
      legacy_copy::CopyWithin(next + q, distance, n, true);
      q += n;
      appended = q - 1;
      state = 0;
    }
    lastByte = c;
  }
  r.bits.bits = word;
  r.bits.held = held;
  r.bits.index = index;
  r.lastByte = lastByte;
  r.state = state;
  r.v = v;
  r.len = len;
  r.q = q;
  r.appended = appended;
}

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
  TAbLegacyBitReader bits(
      inputBuffer, inputIndex, inputCount, currentByte, bitsLeft, [this] { uzReadNextPrim(); },
      fastPaths_);

  uint8_t lastByte = 0;
  int32_t state = 0;
  uint32_t v = 0;
  uint32_t len = 0;

  // The fast loop: whole first-stage bytes (9 bits at most) while the buffer has a word for
  // them; bit state, output fill and mark and the count flushed live in locals and go back
  // before every call. Literals go to the window's next bytes too (while its chunk has room),
  // so that a match copied in one step finds them there (see engine/unimplode.cpp).
  uint8_t indexWidth[256];
  for (int32_t j = 0; j < 256; ++j)
    indexWidth[j] = static_cast<uint8_t>(FollowerIndexWidth(sets[j].count));
  const auto fastBytes = [&] {
    const auto taken = bits.Take();
    TAbLegacyFastBits fb{taken.bits, taken.held, taken.index, bits.Buffer(), bits.Count()};
    uint8_t* const out = outputData_;
    const int32_t declared = UncompressedSize;
    int32_t fill = outputFill;
    int32_t mark = outputMark_;
    int32_t written = bytesWritten;
    TabSlidingWindowStream& window = *windowStream_;
    uint8_t* mirror = window.AppendPointer();
    int32_t mirrorRoom = window.AppendRoom();
    bool mirrored = fill == 0;
    // Byte stores may alias anything: what the loop reads on every byte is in locals.
    int32_t matchFrom = fastMatchFrom_;
    int64_t matchEnd = fastMatchEnd_;
    const TFollowerSet* const followers = sets.get();
    const int32_t escapeFactor = factor;
    const uint32_t mask = lengthMask;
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
    const auto put = [&](uint8_t b) {
      out[fill] = b;
      if (fill < mirrorRoom) {
        mirror[fill] = b;
      } else {
        mirrored = false;
      }
      if (++fill == mark) {
        give();
        uzOutputMark();
        takeOutput();
        mirrored = fill == 0;
      }
    };
    // The window loop (see engine/unimplode.cpp): on the way out the state is what
    // uzCopyMatchAtOnce and the byte stores would have left.
    const auto windowBytes = [&] {
      if (!mirrored) std::memcpy(mirror, out, static_cast<size_t>(fill));
      const int32_t start = written;
      TReduceRun run{fb, followers, indexWidth, escapeFactor, mask, lastByte, state, v, len, mirror,
                     fill, 0,
                     // A byte is put at q below both; a match must end by matchLimit.
                     std::min(mirrorRoom, mark - 1),
                     static_cast<int32_t>(std::clamp<int64_t>(matchEnd - start, 0, mirrorRoom)),
                     matchFrom - start};
      WindowBytes(run);
      fb = run.bits;
      lastByte = run.lastByte;
      state = run.state;
      v = run.v;
      len = run.len;
      const int32_t appended = run.appended;
      if (appended > 0) {
        window.Appended(appended);
        windowCrcPending_ += appended;
        bytesWritten += appended;
      }
      outputFill = run.q - appended;
      std::memcpy(out, mirror + appended, static_cast<size_t>(outputFill));
      if (appended > 0) uzSetOutputMark();
      takeOutput();
      mirrored = true;
    };
    while (written + fill < declared) {
      if (fb.held < 9 && !fb.TopUp()) break;
      if (factorValid && matchEnd > static_cast<int64_t>(written) + fill &&
          (mirrored || fill < mirrorRoom)) {
        windowBytes();
        if (fb.held < 9 && !fb.TopUp()) break;
      }
      uint8_t c;
      const TFollowerSet& set = followers[lastByte];
      if (set.count == 0 || fb.Read(1) == 1) {
        c = static_cast<uint8_t>(fb.Read(8));
      } else {
        const uint32_t index = fb.Read(indexWidth[lastByte]);
        if (index >= set.count) {
          give();
          return false;
        }
        c = set.follower[index];
      }
      lastByte = c;
      switch (state) {
        case 0:
          if (c == kEscape) {
            state = 1;
          } else {
            put(c);
          }
          break;
        case 1:
          if (c == 0) {
            put(kEscape);
            state = 0;
          } else {
            v = c;
            len = v & mask;
            state = len == mask ? 2 : 3;
          }
          break;
        case 2:
          len += c;
          state = 3;
          break;
        default: {
          if (!factorValid) {
            give();
            throw EAbZipInvalidFactor();
          }
          const int32_t distance = static_cast<int32_t>((v >> (8 - escapeFactor)) * 256 + c + 1);
          const int32_t from = written + fill - distance;
          const uint32_t length = len + 3;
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
          state = 0;
          break;
        }
      }
    }
    give();
    return true;
  };
  const bool fast = fastPaths_;

  for (;;) {
    if (fast && !fastBytes()) return;
    if (inputExhausted || bytesWritten + outputFill >= UncompressedSize) break;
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
