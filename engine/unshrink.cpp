// ZIP method 1, shrinking: LZW with codes of 9 to 13 bits, a control code that widens the codes
// or frees the leaves of the dictionary.
#include "engine/unzip_helper.h"

#include <cstdint>
#include <cstring>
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

struct TShrinkTables {
  // Code of the string without its last byte; kFreeCode for a free code. Always a code read
  // from the data (13 bits at most) while in use.
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  // The string length the fast path expects of a code, 0 for none: its prefix's plus one when
  // the code is defined, 0 again when a clear frees it. Not 0: the code is in use and so is
  // every code down its prefixes (none of them can be freed before it), so the string is fixed.
  uint16_t length[kTableSize];
  // The string itself, first byte lowest, for a length from 1 to 8: one store writes it.
  uint64_t word[kTableSize];
  // A string's bytes, collected from its end towards its start.
  uint8_t stack[kTableSize];
  // The free string codes in ascending order, as the last partial clear (or the start) left
  // them, and kDictionaryEnd at freeEnd; freeNext indexes the one after nextFree. Only the code
  // at nextFree ever gets taken, so the rest stay free until the next clear.
  uint16_t freeCodes[kDictionaryEnd + 1];
  uint32_t freeNext = 0;
  uint32_t freeEnd = 0;
  // During a partial clear: 1 for a code that some code below nextFree has as its prefix.
  uint8_t isPrefix[kDictionaryEnd];
};

// The longest string the fast path writes; valid strings are at most 7937 bytes long.
constexpr uint32_t kFastLengthLimit = 8000;
// The last output fill at which a string of up to 8 bytes and one more are written whole.
constexpr int32_t kWideFillLimit = TAbUnzipHelper::OutputBufferSize - 9;

// The free string codes in ascending order end with kDictionaryEnd, so that taking the next
// needs no test: once it is taken, no code is added any more.
uint32_t FirstFreeCode(TShrinkTables& t, uint32_t n) {
  t.freeCodes[n] = static_cast<uint16_t>(kDictionaryEnd);
  t.freeEnd = n;
  t.freeNext = 1;
  return t.freeCodes[0];
}

// At the start every string code is free; returns the lowest.
uint32_t ListFreeCodes(TShrinkTables& t) {
  uint32_t n = 0;
  for (uint32_t code = kFirstStringCode; code < kDictionaryEnd; ++code)
    t.freeCodes[n++] = static_cast<uint16_t>(code);
  return FirstFreeCode(t, n);
}

// The lowest free code above the one just taken, or kDictionaryEnd.
uint32_t NextFreeCode(TShrinkTables& t) { return t.freeCodes[t.freeNext++]; }

// Frees every string code below nextFree that is no other string's prefix; returns the lowest
// free code. Every code from 257 to nextFree - 1 is in use, since nextFree is always the lowest
// free one, and every code taken since the last listing lies below it: the codes from nextFree
// on keep what they are, and the free ones among them are the list's tail from nextFree.
uint32_t PartialClear(TShrinkTables& t, uint32_t nextFree) {
  // Plain stores that read nothing they change: no step waits on the one before. A prefix of
  // nextFree or above (a damaged stream can make a free code one) is marked but never read.
  std::memset(t.isPrefix, 0, sizeof t.isPrefix);
  for (uint32_t code = kFirstStringCode; code < nextFree; ++code) t.isPrefix[t.prefix[code]] = 1;
  // The tail moves out of the way first, to the list's top end: the codes it holds are distinct
  // and from nextFree on, so the leaves listed below nextFree never reach it.
  const uint32_t tail = t.freeNext - 1;  // where nextFree stands in the list
  const uint32_t tailLength = t.freeEnd - tail;
  constexpr uint32_t kTop = kDictionaryEnd - kFirstStringCode;
  std::memmove(t.freeCodes + kTop - tailLength, t.freeCodes + tail,
               tailLength * sizeof t.freeCodes[0]);
  uint32_t n = 0;
  for (uint32_t code = kFirstStringCode; code < nextFree; ++code) {
    // Arithmetic, not a branch: whether a code is a leaf is a coin toss.
    const uint32_t leaf = t.isPrefix[code] ^ 1u;
    t.prefix[code] = static_cast<uint16_t>(t.prefix[code] | (0u - leaf));
    t.length[code] = static_cast<uint16_t>(t.length[code] & (leaf - 1));
    t.freeCodes[n] = static_cast<uint16_t>(code);
    n += leaf;
  }
  std::memmove(t.freeCodes + n, t.freeCodes + kTop - tailLength,
               tailLength * sizeof t.freeCodes[0]);
  return FirstFreeCode(t, n + tailLength);
}

// The string the last code and the first byte of this one make, at the lowest free code.
void AddString(TShrinkTables& t, uint32_t& nextFree, uint32_t oldCode, uint8_t finalByte) {
  if (nextFree >= kDictionaryEnd) return;
  t.prefix[nextFree] = static_cast<uint16_t>(oldCode);
  t.suffix[nextFree] = finalByte;
  const uint32_t l = t.length[oldCode];
  // 0 (no hint) stays 0, and so does a length past the limit.
  t.length[nextFree] = static_cast<uint16_t>(l - 1 < kFastLengthLimit - 1 ? l + 1 : 0);
  // Only read for a length up to 8; for any other the shift is harmless.
  t.word[nextFree] = t.word[oldCode] | static_cast<uint64_t>(finalByte) << (8 * (l & 7));
  nextFree = NextFreeCode(t);
}

}  // namespace

void TAbUnzipHelper::uzUnShrink() {
  auto tables = std::make_unique<TShrinkTables>();
  TShrinkTables& t = *tables;
  for (int32_t code = 0; code < kTableSize; ++code) {
    t.prefix[code] = kFreeCode;
    t.suffix[code] = 0;
    t.length[code] = 0;
    t.word[code] = 0;
  }
  for (uint32_t code = 0; code < 256; ++code) {
    t.prefix[code] = 0;
    t.suffix[code] = static_cast<uint8_t>(code);
    t.length[code] = 1;
    t.word[code] = code;
  }
  // Code 256 stays free: it is the control code, never a string.

  // The reader's state lives in locals for the whole run; only a refill sees the engine's copy.
  TAbLegacyBitReader bits(
      inputBuffer, inputIndex, inputCount, currentByte, bitsLeft, [this] { uzReadNextPrim(); },
      fastPaths_);

  uint32_t codeWidth = kFirstCodeWidth;
  uint32_t nextFree = ListFreeCodes(t);

  uint32_t code = bits.Read(codeWidth);
  if (inputExhausted) return;
  uint8_t finalByte = static_cast<uint8_t>(code);
  uzWriteByte(finalByte);
  uint32_t oldCode = code;

  // The string of code, byte-wise through the stack; false where damage ends the run.
  const auto writeString = [&](uint32_t inputCode) {
    uint32_t c = inputCode;
    int32_t sp = 0;
    // A free code is the string this very step defines (KwKwK): the old string plus its first
    // byte.
    if (t.prefix[c] == kFreeCode) {
      t.stack[sp++] = finalByte;
      c = oldCode;
    }
    while (c >= kFirstStringCode) {
      // A damaged stream can make a chain that loops through free codes or outgrows the
      // stack; valid strings are at most 7937 bytes long. Stop as for any damage.
      if (sp == kTableSize) return false;
      if (t.prefix[c] == kFreeCode) {
        t.stack[sp++] = finalByte;
        c = oldCode;
      } else {
        t.stack[sp++] = t.suffix[c];
        c = t.prefix[c];
      }
    }
    finalByte = t.suffix[c];
    uzWriteByte(finalByte);
    while (sp > 0) uzWriteByte(t.stack[--sp]);
    return true;
  };

  // The fast loop: codes while the buffer holds their bits, up to the next control code (which
  // the plain loop reads). A string of up to 8 bytes with a known length is its word, stored
  // whole. A longer one goes straight into the output buffer, from its end to its
  // start, when its expected length fits before the output mark and the walk down its prefixes
  // meets no free code and ends at exactly that length: the bytes the stack would give, in one
  // pass; otherwise the stack decides. Bit state and output fill live in locals; they go back
  // before every call.
  const auto fastCodes = [&] {
    const auto taken = bits.Take();
    TAbLegacyFastBits fb{taken.bits, taken.held, taken.index, bits.Buffer(), bits.Count()};
    uint8_t* const out = outputData_;
    int32_t fill = outputFill;
    int32_t mark = outputMark_;
    const auto give = [&] {
      bits.Give({fb.bits, fb.held, fb.index});
      outputFill = fill;
    };
    // A string of n bytes put at fill: the buffer is handed on when it reaches the mark.
    const auto advance = [&](int32_t n) {
      fill += n;
      if (fill == mark) {
        give();
        uzOutputMark();
        fill = outputFill;
        mark = outputMark_;
      }
    };
    // Byte stores may alias anything: what the loop reads on every code is in locals.
    const uint32_t width = codeWidth;
    const uint32_t widthMask = (1u << width) - 1;
    for (;;) {
      if (fb.held < kMaxCodeWidth && !fb.TopUp()) break;
      const uint32_t inputCode = static_cast<uint32_t>(fb.bits) & widthMask;
      if (inputCode == kControlCode) break;
      fb.bits >>= width;
      fb.held -= width;
      uint32_t c = inputCode;
      // A free code is the string this very step defines: the old one plus its first byte.
      const bool defining = t.prefix[c] == kFreeCode;
      if (defining) c = oldCode;
      const uint32_t length = t.length[c];
      const int32_t total = static_cast<int32_t>(length) + (defining ? 1 : 0);
      // Up to 8 bytes, from the word in one store: the buffer has room for its 8 and for the
      // byte of a defining code after them.
      if (length - 1 < 8 && fill <= kWideFillLimit && fill + total <= mark) {
        const uint64_t w = t.word[c];
        std::memcpy(out + fill, &w, sizeof w);
        if (defining) out[fill + static_cast<int32_t>(length)] = finalByte;
        finalByte = static_cast<uint8_t>(w);
        advance(total);
        AddString(t, nextFree, oldCode, finalByte);
        oldCode = inputCode;
        continue;
      }
      bool written = false;
      if (length != 0 && fill + total <= mark) {
        uint8_t* const start = out + fill;
        uint8_t* p = start + length - 1;
        for (;;) {
          if (c < kFirstStringCode) {
            written = p == start;
            break;
          }
          const uint16_t prefix = t.prefix[c];
          if (p == start || prefix == kFreeCode) break;
          *p-- = t.suffix[c];
          c = prefix;
        }
        if (written) {
          *p = t.suffix[c];
          if (defining) start[length] = finalByte;
          finalByte = *p;
          advance(total);
        }
      }
      if (!written) {
        give();
        if (!writeString(inputCode)) return false;
        fill = outputFill;
        mark = outputMark_;
      }
      AddString(t, nextFree, oldCode, finalByte);
      oldCode = inputCode;
    }
    give();
    return true;
  };
  const bool fast = fastPaths_;

  for (;;) {
    if (fast && !fastCodes()) return;
    if (inputExhausted) break;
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
    if (!writeString(code)) return;
    AddString(t, nextFree, oldCode, finalByte);
    oldCode = code;
  }
}
