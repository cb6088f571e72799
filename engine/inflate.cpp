// Deflate (RFC 1951) inside the engine frame.
//
// The history and the output share one buffer: kWindowSize bytes of history followed by the
// output area that uzWriteByte's buffer would be. A match copies within that buffer without
// wrapping, and after each flush the newest kWindowSize bytes move down to the history part.
// What reaches the output stream, and when, is exactly what a separate window and output
// buffer would give.
#include "engine/inflate_tables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "archive/exceptions.h"
#include "engine/unzip_helper.h"

namespace {

using namespace AbInflate;

constexpr int32_t kWindowSize = 32768;
// Room behind the output area for the word copies of a match.
constexpr int32_t kCopySlack = 64;

static_assert(std::endian::native == std::endian::little, "the bit reader loads words");

// The low n bits of v, n below 64 (one instruction with BMI2, no table load without).
[[gnu::always_inline]] inline uint64_t LowBits(uint64_t v, uint32_t n) {
  return v & ((uint64_t{1} << n) - 1);
}

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The history reads as zeros before the entry's first byte; they are written the first time a
// distance reaches there. written: the bytes of the entry flushed so far.
void ZeroHistory(uint8_t* window, int32_t written, bool& zeroed) {
  if (zeroed) return;
  zeroed = true;
  const int32_t kept = std::min(written, kWindowSize);
  std::memset(window, 0, static_cast<size_t>(kWindowSize - kept));
}

// The fast loop's state, handed in and back whole so that inside it lives in registers.
struct FastRegisters {
  uint64_t bb;
  uint32_t bc;
  const uint8_t* in;
  int32_t fill;
};

enum class FastOutcome { More, EndOfBlock, Bad };

// The fast loop runs while a top-up of the accumulator is at hand (8 input bytes) and the
// output has room for three literals before the mark; a match that would reach the mark goes
// back, unread, to the plain loop, which flushes inside it (the word copies' overrun lands in
// the slack behind the output area). So no refill and no flush can fall inside. A top-up
// leaves at least 56 bits: three literal codes of 15 bits, or a whole match (15 + 5 + 15 + 13),
// and the plain loop's requests for them reach no further. It decodes exactly the bits the
// plain loop decodes, so refills and flushes still come exactly where the plain loop meets
// them. Invalid literal/length codes go back, unread, to the plain loop. written: the bytes of
// the entry flushed before out[0]; window: the history, zeroed (once) when a distance reaches
// before the entry's first byte.
[[gnu::always_inline]] inline FastOutcome InflateFastLoop(FastRegisters& r, const uint8_t* inEnd,
                                                          uint8_t* out, int32_t mark,
                                                          int32_t written, const uint32_t* FL,
                                                          const uint32_t* FD, uint8_t* window,
                                                          bool& historyZeroed) {
  using namespace AbInflate;
  constexpr uint64_t kRootMask = (1u << FastLiteralBits) - 1;
  constexpr uint64_t kDistanceMask = (1u << FastDistanceBits) - 1;
  uint64_t bb = r.bb;
  uint32_t bc = r.bc;
  const uint8_t* in = r.in;
  uint8_t* o = out + r.fill;
  // The entry's byte 0, as an address: a match reaching before it needs the zeros.
  const uintptr_t origin = reinterpret_cast<uintptr_t>(out) - static_cast<uint32_t>(written);
  FastOutcome outcome = FastOutcome::More;
  // Only the low 6 bits of bc count here: an entry is taken off whole, its flags and value
  // borrowing nothing from them, and no shift needs them masked.
  auto topUp = [&] {
    bb |= LoadWord(in) << (bc & 63);
    in += (~bc & 63) >> 3;
    bc |= 56;
  };
  auto drop = [&](uint32_t entry) {
    bb >>= entry & 63;
    bc -= entry;
  };
  const uint8_t* const inLast = inEnd - 8;
  uint8_t* const oEnd = out + mark;
  while (in <= inLast && o < oEnd - 3) {
    topUp();
    uint32_t e = FL[bb & kRootMask];
    if (e & FastLiteral) {
      drop(e);
      *o++ = static_cast<uint8_t>(e >> 16);
      e = FL[bb & kRootMask];
      if (e & FastLiteral) {
        drop(e);
        *o++ = static_cast<uint8_t>(e >> 16);
        e = FL[bb & kRootMask];
        if (e & FastLiteral) {
          drop(e);
          *o++ = static_cast<uint8_t>(e >> 16);
          continue;
        }
      }
      // The entry came from bits that stay at the front; the top-up only adds behind them.
      if (in > inLast) break;
      topUp();
    }
    if (e & (FastLink | FastExceptional)) [[unlikely]] {
      if (e & FastLink) {
        e = FL[(e >> 16) + ((bb >> FastLiteralBits) & BitMask[(e >> 8) & 15])];
        if (e & FastLiteral) {
          drop(e);
          *o++ = static_cast<uint8_t>(e >> 16);
          continue;
        }
      }
      if (e & FastExceptional) {
        if ((e >> 16) == FastEndOfBlockValue) {
          drop(e);
          outcome = FastOutcome::EndOfBlock;
        }
        break;
      }
    }
    const uint32_t length =
        (e >> 16) + static_cast<uint32_t>(LowBits(bb, e & 63) >> ((e >> 8) & 31));
    // A match that would reach the mark goes to the plain loop, which flushes inside it.
    if (length >= static_cast<uint32_t>(oEnd - o)) break;
    drop(e);
    uint32_t d = FD[bb & kDistanceMask];
    if (d & (FastLink | FastExceptional)) [[unlikely]] {
      if (d & FastLink) d = FD[(d >> 16) + ((bb >> FastDistanceBits) & BitMask[(d >> 8) & 15])];
      if (d & FastExceptional) {
        outcome = FastOutcome::Bad;
        break;
      }
    }
    const uint32_t distance =
        (d >> 16) + static_cast<uint32_t>(LowBits(bb, d & 63) >> ((d >> 8) & 31));
    drop(d);
    if (reinterpret_cast<uintptr_t>(o) - distance < origin)
      ZeroHistory(window, written, historyZeroed);
    uint8_t* dst = o;
    const uint8_t* src = dst - distance;
    o += length;
    if (distance >= 8) {
      uint8_t* const end = o;
      std::memcpy(dst, src, 8);
      std::memcpy(dst + 8, src + 8, 8);
      dst += 16;
      src += 16;
      while (dst < end) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        dst += 16;
        src += 16;
      }
    } else if ((distance & (distance - 1)) == 0) {
      // A period of 1, 2 or 4 bytes divides the word: the pattern is made once and stored a
      // word at a time, with no load from what was just written.
      uint64_t pattern;
      if (distance == 1) {
        pattern = *src * 0x0101010101010101ull;
      } else if (distance == 2) {
        uint16_t unit;
        std::memcpy(&unit, src, 2);
        pattern = unit * 0x0001000100010001ull;
      } else {
        uint32_t unit;
        std::memcpy(&unit, src, 4);
        pattern = unit * 0x0000000100000001ull;
      }
      for (; dst < o; dst += 8) std::memcpy(dst, &pattern, 8);
    } else {
      // A short period: byte by byte up to a multiple of it of at least 8, from which the
      // pattern repeats at that distance, so word copies can take the rest.
      constexpr uint8_t kPeriod[8] = {0, 0, 8, 9, 8, 10, 12, 14};
      const uint32_t period = kPeriod[distance];
      const uint32_t head = std::min(length, period);
      for (uint32_t k = 0; k < head; ++k) dst[k] = src[k];
      for (dst += head; dst < o; dst += 8) std::memcpy(dst, dst - period, 8);
    }
  }
  r = FastRegisters{bb, bc & 63, in, static_cast<int32_t>(o - out)};
  return outcome;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Where the processor has them, the loop's shifts by a count need no count register (BMI2): a
// few percent fewer instructions on the hottest path.
[[gnu::noinline, gnu::target("bmi2")]] FastOutcome InflateFastBmi2(
    FastRegisters& r, const uint8_t* inEnd, uint8_t* out, int32_t mark, int32_t written,
    const uint32_t* FL, const uint32_t* FD, uint8_t* window, bool& historyZeroed) {
  return InflateFastLoop(r, inEnd, out, mark, written, FL, FD, window, historyZeroed);
}

std::atomic<bool> bmi2Allowed{true};

bool CpuHasBmi2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_BMI2) != 0;
}
#endif

FastOutcome InflateFast(FastRegisters& r, const uint8_t* inEnd, uint8_t* out, int32_t mark,
                        int32_t written, const uint32_t* FL, const uint32_t* FD, uint8_t* window,
                        bool& historyZeroed) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool bmi2 = CpuHasBmi2();
  if (bmi2 && bmi2Allowed.load(std::memory_order_relaxed))
    return InflateFastBmi2(r, inEnd, out, mark, written, FL, FD, window, historyZeroed);
#endif
  return InflateFastLoop(r, inEnd, out, mark, written, FL, FD, window, historyZeroed);
}

// The fixed codes' fast tables, made by the first caller and kept for the process (as data,
// even zeroes, they would take room in the image), and whether they are ready: 0 no, 1 being
// made, 2 ready.
AbInflate::TAbFixedFastTables* fixedFastTables = nullptr;
std::atomic<int> fixedFastState{0};

// One copy of the fast table builder in the image, for the fixed codes and every dynamic block.
[[gnu::noinline]] bool BuildFast(const uint8_t* b, int32_t n, const int32_t* count, int32_t s,
                                 const uint16_t* base, const uint8_t* extra, int32_t rootBits,
                                 uint32_t* table, int32_t capacity) {
  return BuildFastTableCounted(b, n, count, s, base, extra, rootBits, table, capacity);
}

}  // namespace

void TAbUnzipHelper::AllowBmi2Inflate([[maybe_unused]] bool allowed) {
#if defined(__x86_64__) && defined(__GNUC__)
  bmi2Allowed.store(allowed, std::memory_order_relaxed);
#endif
}

const AbInflate::TAbFixedFastTables& AbInflate::FixedFastTables() {
  // The others wait the few microseconds the first caller takes. (A guarded local static
  // would bring the run time's thread-safe guard, larger than the tables, into the image.)
  std::atomic<int>& state = fixedFastState;
  if (state.load(std::memory_order_acquire) != 2) {
    int empty = 0;
    if (state.compare_exchange_strong(empty, 1, std::memory_order_acq_rel)) {
      auto* tables = new (std::nothrow) TAbFixedFastTables;
      if (tables == nullptr) {
        state.store(0, std::memory_order_release);  // the next caller tries again
        throw std::bad_alloc();
      }
      FillFixedFastTables(
          *tables, [](const uint8_t* b, int32_t n, int32_t s, const uint16_t* base,
                      const uint8_t* extra, int32_t rootBits, uint32_t* table, int32_t capacity) {
            int32_t count[MaxCodeLength + 1] = {};
            for (int32_t i = 0; i < n; ++i) ++count[b[i]];
            return BuildFast(b, n, count, s, base, extra, rootBits, table, capacity);
          });
      fixedFastTables = tables;
      state.store(2, std::memory_order_release);
    } else {
      while (state.load(std::memory_order_acquire) != 2) {
      }
    }
  }
  return *fixedFastTables;
}

void TAbUnzipHelper::uzInflateFile() {
  // The history reads as zeros before the entry's first byte, but only a distance that
  // reaches there needs those zeros: they are written then (uzInflateZeroHistory), so a small
  // entry never pays for a whole window.
  inflateWindow = TakeSpareBuffer(TSpare::Window, 2 * kWindowSize + kCopySlack);
  inflateHistoryZeroed_ = false;
  uint8_t* const area = inflateWindow.get() + kWindowSize;
  std::memcpy(area, outputBuffer.get(), static_cast<size_t>(outputFill));
  outputData_ = area;
  bitBuffer_ = 0;
  bitCount = 0;
  currentByte = 0;

  // The output still waiting stays in the window's output area, where Execute's final flush
  // finds it through outputData_; the window goes back to the spare with the engine.
  for (;;) {
    int32_t last = 0;
    if (!uzInflateBlock(last)) throw EAbZipInflateBlock();
    if (last != 0) break;
    // Another block header is due, but nothing of the input is left to hold it.
    if (inputExhausted) throw EAbZipInflateBlock();
  }
}

// Only the newest bytes that the entry has produced are history worth keeping; before them the
// history is zeros (once written) and stays so, since the part kept only ever grows.
void TAbUnzipHelper::uzInflateSlide(int32_t flushed) {
  if (flushed <= 0) return;
  const int32_t keep = std::min(bytesWritten, kWindowSize);
  std::memmove(inflateWindow.get() + kWindowSize - keep,
               inflateWindow.get() + kWindowSize + flushed - keep, static_cast<size_t>(keep));
}

// The codes loop owes the move after its flushes until it next writes: the flush at an entry's
// declared size is mostly its last, and then nothing needs the history again.
void TAbUnzipHelper::uzInflateSettle() {
  const int32_t flushed = inflateSlidePending_;
  inflateSlidePending_ = 0;
  uzInflateSlide(flushed);
}

void TAbUnzipHelper::uzInflateZeroHistory() {
  ZeroHistory(inflateWindow.get(), bytesWritten, inflateHistoryZeroed_);
}

bool TAbUnzipHelper::uzInflateBlock(int32_t& Last) {
  uzNeedBits(1);
  Last = static_cast<int32_t>(bitBuffer_ & 1);
  DumpBits(1);
  uzNeedBits(2);
  const auto type = static_cast<uint32_t>(bitBuffer_ & 3);
  DumpBits(2);
  switch (type) {
    case 0: return uzInflateStored();
    case 1: return uzInflateFixed();
    case 2: return uzInflateDynamic();
    default: return false;
  }
}

bool TAbUnzipHelper::uzInflateStored() {
  DumpBits(bitCount & 7u);
  uzNeedBits(16);
  int32_t len = static_cast<int32_t>(bitBuffer_ & 0xFFFF);
  DumpBits(16);
  uzNeedBits(16);
  const auto nlen = static_cast<int32_t>(bitBuffer_ & 0xFFFF);
  if (len != (~nlen & 0xFFFF)) return false;
  DumpBits(16);
  uzInflateSettle();

  // Invariant: fill mirrors outputFill except across the flush below, which stores it first
  // and reloads it after.
  uint8_t* const out = outputData_;
  int32_t fill = outputFill;
  auto advance = [&](int32_t n) {
    fill += n;
    if (fill == outputMark_) {
      outputFill = fill;
      uzOutputMark();
      uzInflateSlide(fill);
      fill = outputFill;
    }
  };

  // Whole bytes already in the accumulator come first.
  while (len > 0 && bitCount >= 8) {
    out[fill] = static_cast<uint8_t>(bitBuffer_);
    DumpBits(8);
    --len;
    advance(1);
  }
  if (len > 0) bitBuffer_ = 0;  // empty now: what follows is copied from the input directly
  while (len > 0) {
    if (inputIndex >= inputCount) {
      outputFill = fill;
      const uint8_t b = uzInflateFetch();
      if (inputExhausted) {
        // The rest of the block repeats the last input byte, as a byte-wise copy would.
        while (len > 0) {
          const int32_t n = std::min(len, outputMark_ - fill);
          std::memset(out + fill, b, static_cast<size_t>(n));
          len -= n;
          advance(n);
        }
        break;
      }
      out[fill] = b;
      --len;
      advance(1);
      continue;
    }
    const int32_t n = std::min({len, inputCount - inputIndex, outputMark_ - fill});
    std::memcpy(out + fill, inputBuffer + inputIndex, static_cast<size_t>(n));
    inputIndex += n;
    len -= n;
    advance(n);
  }
  outputFill = fill;
  return true;
}

bool TAbUnzipHelper::uzInflateFixed() {
  TAbInflateCodes codes;
  codes.L = FixedTables.literal;
  codes.D = FixedTables.distance;
  codes.wl = FixedTables.literalWidth;
  codes.wd = FixedTables.distanceWidth;
  if (fastPaths_) {
    const TAbFixedFastTables& fixed = FixedFastTables();
    codes.FL = fixed.literal;
    codes.FD = fixed.distance;
  }
  codes.longestLiteral = 9;
  codes.longestDistance = 5;
  return uzInflateCodes(codes);
}

bool TAbUnzipHelper::uzInflateDynamic() {
  uzNeedBits(5);
  const int32_t nl = 257 + static_cast<int32_t>(bitBuffer_ & 31);
  DumpBits(5);
  uzNeedBits(5);
  const int32_t nd = 1 + static_cast<int32_t>(bitBuffer_ & 31);
  DumpBits(5);
  uzNeedBits(4);
  const int32_t nb = 4 + static_cast<int32_t>(bitBuffer_ & 15);
  DumpBits(4);
  if (nl > 286 || nd > 30) return false;

  // Room for the 8-byte stores of the lengths' runs behind the last one.
  uint8_t lengths[286 + 30 + 8] = {};

  // From here the bits are read with the same requests as uzNeedBits makes, from a local copy
  // of the accumulator that goes back to the members before every refill and at the end.
  uint64_t bb = bitBuffer_;
  uint32_t bc = bitCount;
  const uint8_t* in = inputBuffer + inputIndex;
  const uint8_t* inEnd = inputBuffer + inputCount;
  auto handBack = [&] {
    bitBuffer_ = bb;
    bitCount = static_cast<uint8_t>(bc);
    inputIndex = static_cast<int32_t>(in - inputBuffer);
  };
  auto need = [&](uint32_t n) {
    while (bc < n) {
      if (in < inEnd) {
        bb |= static_cast<uint64_t>(*in++) << bc;
      } else {
        handBack();
        const uint8_t b = uzInflateFetch();
        in = inputBuffer + inputIndex;
        inEnd = inputBuffer + inputCount;
        bb |= static_cast<uint64_t>(b) << bc;
      }
      bc += 8;
    }
  };
  auto take = [&](uint32_t n) {
    const auto v = static_cast<uint32_t>(bb & BitMask[n]);
    bb >>= n;
    bc -= n;
    return v;
  };
  // Invisible to everything outside, as in the codes loop: 8 bytes are at hand, so no refill.
  auto topUp = [&] {
    bb |= LoadWord(in) << bc;
    in += (63 - bc) >> 3;
    bc |= 56;
  };

  for (int32_t i = 0; i < nb; ++i) {
    need(3);
    lengths[CodeLengthOrder[i]] = static_cast<uint8_t>(take(3));
  }
  const int32_t total = nl + nd;
  int32_t count[MaxCodeLength + 1] = {};  // of the lengths of both codes
  int32_t i = 0;
  uint32_t prev = 0;
  bool valid = true;
  if (!fastPaths_) {
    // The reference: the builder's table, then symbol by symbol with the bit reader's requests.
    TAbHuft codeLengthTable[1 << CodeLengthWidth];
    int32_t used = 0;
    int32_t bw = CodeLengthWidth;
    if (BuildHuftTable(lengths, 19, 19, nullptr, nullptr, codeLengthTable, 1 << CodeLengthWidth,
                       used, bw, false) != HuftComplete ||
        used == 0) {  // no code-length code at all: nothing to read lengths with
      handBack();
      return false;
    }
    while (i < total) {
      need(static_cast<uint32_t>(bw));
      const TAbHuft t = codeLengthTable[bb & BitMask[bw]];
      take(t.bits);
      const uint16_t symbol = t.value;
      if (symbol < 16) {
        prev = symbol;
        lengths[i++] = static_cast<uint8_t>(prev);
        continue;
      }
      int32_t repeat;
      uint32_t value = 0;
      if (symbol == 16) {
        need(2);
        repeat = 3 + static_cast<int32_t>(take(2));
        value = prev;
      } else if (symbol == 17) {
        need(3);
        repeat = 3 + static_cast<int32_t>(take(3));
        prev = 0;
      } else {
        need(7);
        repeat = 11 + static_cast<int32_t>(take(7));
        prev = 0;
      }
      if (i + repeat > total) {
        valid = false;
        break;
      }
      std::memset(lengths + i, static_cast<int>(value), static_cast<size_t>(repeat));
      i += repeat;
    }
    for (int32_t k = 0; k < i; ++k) ++count[lengths[k]];
  } else {
    // The code-length code judged as the builder judges it, and its table made here: each
    // slot one word, bits 0..3 the code's length, 4..7 its extra bits, 8..15 the run's base,
    // 16..23 the length it repeats, bit 24 set when that is the previous one instead.
    int32_t codeLengthCount[MaxCodeLength + 1] = {};
    for (int32_t k = 0; k < 19; ++k) ++codeLengthCount[lengths[k]];
    const TAbCodeShape shape = ShapeOfCounts(codeLengthCount, 19, CodeLengthWidth);
    if (shape.result != HuftComplete || shape.longest == 0) {
      handBack();
      return false;
    }
    const int32_t bw = shape.width;  // the longest code: the lengths are 7 or less
    constexpr uint32_t kRepeatPrevious = 1u << 24;
    constexpr uint32_t kRunOf[3] = {kRepeatPrevious | 3u << 8 | 2u << 4, 3u << 8 | 3u << 4,
                                    11u << 8 | 7u << 4};
    uint32_t runTable[1 << CodeLengthWidth];
    uint32_t next[CodeLengthWidth + 1] = {};  // the canonical code of each length's next symbol
    for (int32_t len = 1, code = 0; len <= CodeLengthWidth; ++len) {
      code = (code + (len > 1 ? codeLengthCount[len - 1] : 0)) << 1;
      next[len] = static_cast<uint32_t>(code);
    }
    for (int32_t symbol = 0; symbol < 19; ++symbol) {
      const int32_t len = lengths[symbol];
      if (len == 0) continue;
      const uint32_t entry =
          static_cast<uint32_t>(len) |
          (symbol < 16 ? 1u << 8 | static_cast<uint32_t>(symbol) << 16 : kRunOf[symbol - 16]);
      // Read least significant bit first: the slot is the code reversed.
      const uint32_t slot = kReversedBytes[next[len]++] >> (8 - len);
      for (uint32_t k = slot; k < (1u << bw); k += 1u << len) runTable[k] = entry;
      // A single code of length 1 leaves the other slot to no code; the builder's table gives
      // it the same symbol and length, and so does this one.
      if (shape.longest == 1 && codeLengthCount[1] == 1) runTable[slot ^ 1] = entry;
    }
    // A symbol with its extra bits takes at most 14 bits, and the requests for it reach no
    // further: with that many held no refill falls inside it.
    const uint64_t runMask = BitMask[bw];
    while (i < total) {
      if (bc < 14) {
        if (inEnd - in >= 8) {
          topUp();
        } else {
          // Near a refill: the reference's requests, for the code and then for its extra bits;
          // nothing is seen between the two, so asking for both at once fetches the same.
          need(static_cast<uint32_t>(bw));
          const uint32_t e = runTable[bb & runMask];
          need((e & 15) + ((e >> 4) & 15));
        }
      }
      const uint32_t e = runTable[bb & runMask];
      const uint32_t codeBits = e & 15;
      const uint32_t extraBits = (e >> 4) & 15;
      const int32_t repeat =
          static_cast<int32_t>(((e >> 8) & 0xFF) + ((bb >> codeBits) & BitMask[extraBits]));
      bb >>= codeBits + extraBits;
      bc -= codeBits + extraBits;
      const uint32_t value = (e & kRepeatPrevious) ? prev : (e >> 16) & 0xFF;
      prev = value;
      if (i + repeat > total) {
        valid = false;
        break;
      }
      // Runs are stored 8 bytes at a time; what passes the run's end is written again after.
      const uint64_t pattern = value * 0x0101010101010101ull;
      std::memcpy(lengths + i, &pattern, 8);
      for (int32_t k = 8; k < repeat; k += 8) std::memcpy(lengths + i + k, &pattern, 8);
      count[value] += repeat;
      i += repeat;
    }
  }
  handBack();
  if (!valid) return false;

  // The codes are judged as the table builder judges them before anything is decoded; with
  // the fast tables, the plain loop's are built only if a symbol needs them (see
  // uzInflateCodes), which most blocks never do.
  int32_t distanceCount[MaxCodeLength + 1] = {};
  for (int32_t k = nl; k < total; ++k) ++distanceCount[lengths[k]];
  for (int32_t len = 0; len <= MaxCodeLength; ++len) count[len] -= distanceCount[len];
  const TAbCodeShape literalShape = ShapeOfCounts(count, nl, DynamicLiteralWidth);
  if (literalShape.result != HuftComplete) return false;
  const TAbCodeShape distanceShape = ShapeOfCounts(distanceCount, nd, DynamicDistanceWidth);
  if (distanceShape.result != HuftComplete) return false;

  TAbHuft literalTable[TableCapacity];
  TAbHuft distanceTable[TableCapacity];
  TAbInflateCodes codes;
  codes.wl = literalShape.width;
  codes.wd = distanceShape.width;
  codes.longestLiteral = literalShape.longest;
  codes.longestDistance = distanceShape.longest;
  codes.lengths = lengths;
  codes.nl = nl;
  codes.nd = nd;
  codes.literalStore = literalTable;
  codes.distanceStore = distanceTable;
  uint32_t fastLiteral[FastLiteralCapacity];
  uint32_t fastDistance[FastDistanceCapacity];
  if (fastPaths_ && literalShape.longest > 0 &&
      BuildFast(lengths, nl, count, 257, LengthBase, LengthExtra, FastLiteralBits, fastLiteral,
                FastLiteralCapacity) &&
      BuildFast(lengths + nl, nd, distanceCount, 0, DistanceBase, DistanceExtra, FastDistanceBits,
                fastDistance, FastDistanceCapacity)) {
    codes.FL = fastLiteral;
    codes.FD = fastDistance;
  } else if (!uzInflateBuildPlain(codes)) {
    return false;
  }
  return uzInflateCodes(codes);
}

// The plain loop's tables of a dynamic block, from the lengths that ShapeOfCode has accepted.
bool TAbUnzipHelper::uzInflateBuildPlain(TAbInflateCodes& codes) {
  int32_t used = 0;
  int32_t lw = DynamicLiteralWidth;
  if (BuildHuftTable(codes.lengths, codes.nl, 257, LengthBase, LengthExtra, codes.literalStore,
                     TableCapacity, used, lw, false) != HuftComplete)
    return false;
  codes.L = used > 0 ? codes.literalStore : nullptr;
  int32_t dw = DynamicDistanceWidth;
  if (BuildHuftTable(codes.lengths + codes.nl, codes.nd, 0, DistanceBase, DistanceExtra,
                     codes.distanceStore, TableCapacity, used, dw, false) != HuftComplete)
    return false;
  codes.D = used > 0 ? codes.distanceStore : nullptr;
  codes.lengths = nullptr;
  return true;
}

bool TAbUnzipHelper::uzInflateCodes(TAbInflateCodes& codes) {
  // Invariant of the loop: the bit accumulator (bb, bc), the input position (in, inEnd), the
  // exhaustion flag and the output fill and mark live in these locals while `owned` is set.
  // store() hands them back to the members before every call that can see them -- a refill, or
  // a flush with its progress report -- and load() takes them again after it; the exit guard
  // hands back whatever the locals still own when the routine ends, so no exit can forget it,
  // and never overwrites what a call that raised has left in the members. Bits of bb above bc
  // are zero or the bits of the bytes at in, so a byte OR-ed in at bc is always exact.
  uint64_t bb = bitBuffer_;
  uint32_t bc = bitCount;
  const uint8_t* in = inputBuffer + inputIndex;
  const uint8_t* inEnd = inputBuffer + inputCount;
  bool exhausted = inputExhausted;
  uint8_t* const out = outputData_;
  int32_t fill = outputFill;
  int32_t mark = outputMark_;
  int32_t written = bytesWritten;
  const uint32_t* const FL = codes.FL;
  const uint32_t* const FD = codes.FD;
  const auto wl = static_cast<uint32_t>(codes.wl);
  const auto wd = static_cast<uint32_t>(codes.wd);
  const uint64_t lmask = BitMask[wl];
  const uint64_t dmask = BitMask[wd];

  bool owned = true;
  // Whether the fast loop may find room to run: it stops only for want of input or of output
  // room, and each comes back only through a refill or a flush, both followed by load().
  bool fastReady = true;

  auto store = [&] {
    bitBuffer_ = bb;
    bitCount = static_cast<uint8_t>(bc);
    inputIndex = static_cast<int32_t>(in - inputBuffer);
    outputFill = fill;
    owned = false;
  };
  auto load = [&] {
    bb = bitBuffer_;
    bc = bitCount;
    in = inputBuffer + inputIndex;
    inEnd = inputBuffer + inputCount;
    exhausted = inputExhausted;
    fill = outputFill;
    mark = outputMark_;
    written = bytesWritten;
    owned = true;
    fastReady = true;
  };
  struct ExitGuard {
    decltype(store)& handBack;
    const bool& owned;
    ~ExitGuard() {
      if (owned) handBack();
    }
  } exitGuard{store, owned};
  // The reader's bit request: bytes are taken one at a time while fewer than n bits are held,
  // so a refill (or the end of the input) is met exactly where a byte-wise reader meets it.
  auto need = [&](uint32_t n) {
    while (bc < n) {
      if (in < inEnd) {
        bb |= static_cast<uint64_t>(*in++) << bc;
      } else {
        store();
        const uint8_t b = uzInflateFetch();
        load();
        bb |= static_cast<uint64_t>(b) << bc;
      }
      bc += 8;
    }
  };
  auto drop = [&](uint32_t n) {
    bb >>= n;
    bc -= n;
  };
  auto flush = [&] {
    store();
    inflateSlidePending_ = fill;
    uzOutputMark();
    load();
  };
  // Follows links down to the entry of the code at the front of bb; nullptr for an invalid code.
  auto decode = [&](const TAbHuft* table, uint64_t mask, uint32_t width) -> const TAbHuft* {
    need(width);
    const TAbHuft* t = &table[bb & mask];
    while (t->op > OpLiteral) {
      if (t->op == OpInvalid) return nullptr;
      drop(t->bits);
      const uint32_t e = t->op - 16u;
      need(e);
      t = &table[t->value + (bb & BitMask[e])];
    }
    drop(t->bits);
    return t;
  };

  auto topUp = [&] {
    bb |= LoadWord(in) << bc;
    in += (63 - bc) >> 3;
    bc |= 56;
  };
  auto fastLoop = [&]() -> FastOutcome {
    FastRegisters r{bb, bc, in, fill};
    const FastOutcome outcome = InflateFast(r, inEnd, out, mark, written, FL, FD,
                                            inflateWindow.get(), inflateHistoryZeroed_);
    bb = r.bb;
    bc = r.bc;
    in = r.in;
    fill = r.fill;
    return outcome;
  };

  // Takes the bytes at hand, and no more, until n bits are held: no refill.
  auto takeHeld = [&](uint32_t n) {
    while (bc < n && in < inEnd) {
      bb |= static_cast<uint64_t>(*in++) << bc;
      bc += 8;
    }
  };
  // One code through the fast tables, with the very requests of the plain loop: it asks for
  // `width` bits first, and a code longer than that takes it into sub-tables, whose requests
  // reach at most the longest code. Such a code is decoded here only when that many bits are
  // at hand (so none of those requests could refill); otherwise false, and the plain tables
  // take it. The entry's code is then the one at the front of bb.
  auto exactFast = [&](const uint32_t* table, uint32_t rootBits, uint32_t width, int32_t longest,
                       uint32_t& entry) -> bool {
    need(width);
    auto look = [&] {
      uint32_t e = table[bb & BitMask[rootBits]];
      if (e & FastLink) e = table[(e >> 16) + ((bb >> rootBits) & BitMask[(e >> 8) & 15])];
      return e;
    };
    entry = look();
    if (((entry >> 8) & 31) <= width) return true;
    const auto needed = static_cast<uint32_t>(longest);
    if (bc + 8 * static_cast<uint32_t>(inEnd - in) < needed) return false;
    takeHeld(needed);
    entry = look();
    return true;
  };
  // A length or distance entry's value: its code, then its extra bits as the plain loop asks
  // for them.
  auto takeValue = [&](uint32_t entry) {
    const uint32_t codeBits = (entry >> 8) & 31;
    const uint32_t extra = (entry & 63) - codeBits;
    drop(codeBits);
    need(extra);
    const uint32_t value = (entry >> 16) + static_cast<uint32_t>(bb & BitMask[extra]);
    drop(extra);
    return value;
  };
  // Building touches none of the state the locals own.
  auto plainTables = [&] { return codes.lengths == nullptr || uzInflateBuildPlain(codes); };

  // A code without any lengths has no table: the first symbol it is asked for is bad data.
  const bool anyLiteral = codes.L != nullptr || codes.FL != nullptr;
  bool complete = !anyLiteral && exhausted;
  while (anyLiteral) {
    if (exhausted) {
      // Every input byte is used: the block ends here, as if its end code had been read.
      complete = true;
      break;
    }
    if (fastReady && FL != nullptr && inflateSlidePending_ == 0) {
      fastReady = false;
      const FastOutcome outcome = fastLoop();
      if (outcome == FastOutcome::EndOfBlock) {
        complete = true;
        break;
      }
      if (outcome == FastOutcome::Bad) break;
    }
    // Top the accumulator up from the buffer while 8 bytes are at hand; no refill can happen
    // here, so this is invisible to everything outside.
    if (inEnd - in >= 8) topUp();
    uint32_t e = 0;
    uint32_t length = 0;
    if (codes.lengths != nullptr && exactFast(FL, FastLiteralBits, wl, codes.longestLiteral, e)) {
      if (e & FastExceptional) {
        if ((e >> 16) == FastEndOfBlockValue) {
          drop(e & 63);
          complete = true;
        }
        break;
      }
      if (e & FastLiteral) {
        drop(e & 63);
        if (inflateSlidePending_ != 0) uzInflateSettle();
        out[fill++] = static_cast<uint8_t>(e >> 16);
        if (fill == mark) flush();
        continue;
      }
      length = takeValue(e);
    } else {
      if (!plainTables()) break;
      const TAbHuft* t = decode(codes.L, lmask, wl);
      if (t == nullptr) break;
      if (t->op == OpLiteral) {
        if (inflateSlidePending_ != 0) uzInflateSettle();
        out[fill++] = static_cast<uint8_t>(t->value);
        if (fill == mark) flush();
        continue;
      }
      if (t->op == OpEndOfBlock) {
        complete = true;
        break;
      }
      need(t->op);
      length = t->value + static_cast<uint32_t>(bb & BitMask[t->op]);
      drop(t->op);
    }

    uint32_t distance = 0;
    if (codes.longestDistance == 0) break;  // no distance code: a length is bad data
    if (codes.lengths != nullptr && exactFast(FD, FastDistanceBits, wd, codes.longestDistance, e)) {
      if (e & FastExceptional) break;
      distance = takeValue(e);
    } else {
      if (!plainTables()) break;
      const TAbHuft* t = decode(codes.D, dmask, wd);
      if (t == nullptr) break;
      need(t->op);
      distance = t->value + static_cast<uint32_t>(bb & BitMask[t->op]);
      drop(t->op);
    }

    // A distance reaches at most kWindowSize back, into the history part of the buffer (zero
    // before the entry's first byte).
    if (inflateSlidePending_ != 0) uzInflateSettle();
    if (static_cast<int32_t>(distance) > written + fill) uzInflateZeroHistory();
    if (static_cast<int32_t>(length) <= mark - fill) {
      uint8_t* dst = out + fill;
      const uint8_t* src = dst - distance;
      if (distance >= 8) {
        uint8_t* const end = dst + length;
        do {
          std::memcpy(dst, src, 8);
          dst += 8;
          src += 8;
        } while (dst < end);
      } else if (distance == 1) {
        std::memset(dst, *src, length);
      } else {
        for (uint32_t k = 0; k < length; ++k) dst[k] = src[k];
      }
      fill += static_cast<int32_t>(length);
      if (fill == mark) flush();
    } else {
      // The copy meets a flush: byte by byte across it.
      for (uint32_t k = 0; k < length; ++k) {
        out[fill] = out[fill - static_cast<int32_t>(distance)];
        if (++fill == mark) {
          flush();
          uzInflateSettle();
        }
      }
    }
  }
  return complete;
}
