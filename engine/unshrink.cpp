// ZIP method 1, shrinking: LZW with codes of 9 to 13 bits, a control code that widens the codes
// or frees the leaves of the dictionary.
#include "engine/unzip_helper.h"

#include <cstdint>
#include <memory>

#include "engine/legacy_bits.h"

namespace {

constexpr uint32_t kFirstCodeWidth = 9;
constexpr uint32_t kMaxCodeWidth = 13;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kWidenCode = 1;         // after the control code
constexpr uint32_t kPartialClearCode = 2;  // after the control code
constexpr uint32_t kFirstStringCode = 257;
constexpr uint32_t kDictionaryEnd = 8192;  // the next free code of a full dictionary
constexpr int32_t kTableSize = 8193;       // codes 0 to 8192
constexpr uint16_t kFreeCode = 0xFFFF;     // the prefix entry of a free code
constexpr uint16_t kLeafMark = 0x8000;     // marks a prefix entry during a partial clear

struct TShrinkTables {
  // Code of the string without its last byte; kFreeCode for a free code. Always a code read
  // from the data (13 bits at most) while in use, so bit 15 is free to mark leaves.
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  // A string's bytes, collected from its end towards its start.
  uint8_t stack[kTableSize];
};

// The lowest free code from `code` on, or kDictionaryEnd.
uint32_t NextFreeCode(const TShrinkTables& t, uint32_t code) {
  while (code < kDictionaryEnd && t.prefix[code] != kFreeCode) ++code;
  return code;
}

// Frees every string code below nextFree that is no other string's prefix. Every code from 257
// to nextFree - 1 is in use, since nextFree is always the lowest free one.
uint32_t PartialClear(TShrinkTables& t, uint32_t nextFree) {
  for (uint32_t code = kFirstStringCode; code < nextFree; ++code) t.prefix[code] |= kLeafMark;
  for (uint32_t code = kFirstStringCode; code < nextFree; ++code) {
    const uint32_t p = t.prefix[code] & ~kLeafMark & 0xFFFFu;
    // Only the marked codes carry a mark to take away: for a free code above nextFree (which a
    // damaged stream can make a prefix) it would turn "free" into a bogus prefix.
    if (p >= kFirstStringCode && p < nextFree) t.prefix[p] &= static_cast<uint16_t>(~kLeafMark);
  }
  for (uint32_t code = kFirstStringCode; code < nextFree; ++code) {
    if (t.prefix[code] & kLeafMark) t.prefix[code] = kFreeCode;
  }
  return NextFreeCode(t, kFirstStringCode);
}

}  // namespace

void TAbUnzipHelper::uzUnShrink() {
  auto tables = std::make_unique<TShrinkTables>();
  TShrinkTables& t = *tables;
  for (int32_t code = 0; code < kTableSize; ++code) {
    t.prefix[code] = kFreeCode;
    t.suffix[code] = 0;
  }
  for (uint32_t code = 0; code < 256; ++code) {
    t.prefix[code] = 0;
    t.suffix[code] = static_cast<uint8_t>(code);
  }
  // Code 256 stays free: it is the control code, never a string.

  // The reader's state lives in locals for the whole run; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(inputBuffer, inputIndex, inputCount, currentByte, bitsLeft,
                          [this] { uzReadNextPrim(); });

  uint32_t codeWidth = kFirstCodeWidth;
  uint32_t nextFree = kFirstStringCode;

  uint32_t code = bits.Read(codeWidth);
  if (inputExhausted) return;
  uint8_t finalByte = static_cast<uint8_t>(code);
  uzWriteByte(finalByte);
  uint32_t oldCode = code;

  while (!inputExhausted) {
    code = bits.Read(codeWidth);
    while (code == kControlCode && !inputExhausted) {
      const uint32_t subCode = bits.Read(codeWidth);
      if (subCode == kWidenCode) {
        // Wider codes would index past the tables: the stream is damaged, and what was decoded
        // so far is all there is (the caller's CRC check reports it).
        if (codeWidth == kMaxCodeWidth) return;
        ++codeWidth;
      } else if (subCode == kPartialClearCode) {
        nextFree = PartialClear(t, nextFree);
      }
      code = bits.Read(codeWidth);
    }
    if (inputExhausted) break;

    const uint32_t inputCode = code;
    int32_t sp = 0;
    // A free code is the string this very step defines (KwKwK): the old string plus its first
    // byte.
    if (t.prefix[code] == kFreeCode) {
      t.stack[sp++] = finalByte;
      code = oldCode;
    }
    while (code >= kFirstStringCode) {
      // A damaged stream can make a chain that loops through free codes or outgrows the
      // stack; valid strings are at most 7937 bytes long. Stop as for any damage.
      if (sp == kTableSize) return;
      if (t.prefix[code] == kFreeCode) {
        t.stack[sp++] = finalByte;
        code = oldCode;
      } else {
        t.stack[sp++] = t.suffix[code];
        code = t.prefix[code];
      }
    }
    finalByte = t.suffix[code];
    uzWriteByte(finalByte);
    while (sp > 0) uzWriteByte(t.stack[--sp]);

    if (nextFree < kDictionaryEnd) {
      t.prefix[nextFree] = static_cast<uint16_t>(oldCode);
      t.suffix[nextFree] = finalByte;
      nextFree = NextFreeCode(t, nextFree + 1);
    }
    oldCode = inputCode;
  }
}
