// The legacy bit reader of shrink, reduce and implode, in a form the decoding loops keep in
// locals.
#pragma once

#include <cstdint>
#include <utility>

// A copy of the engine's legacy reader state (currentByte, bitsLeft) and of its position in the
// input buffer, bound to the engine fields it mirrors. A decoding loop makes one on entry and
// reads through it; the copy goes back to the engine before every refill (the only call that
// looks at it) and when the reader goes out of scope, an exception included.
//
// It takes the same bits as TAbUnzipHelper::uzReadBits, least significant first, and delivers
// the same values once the input is exhausted: a fetch that finds no input leaves the current
// byte as it was, so the reader goes on with the unused high bits of the last byte (or 0).
template <class Refill>
class TAbLegacyBitReader {
public:
  // refill() refills the engine's buffer: inputCount, inputIndex and currentByte.
  TAbLegacyBitReader(const uint8_t* buffer, int32_t& inputIndex, const int32_t& inputCount,
                     uint8_t& currentByte, uint8_t& bitsLeft, Refill refill)
      : buffer_(buffer),
        engineIndex_(inputIndex),
        engineCount_(inputCount),
        engineCurrent_(currentByte),
        engineLeft_(bitsLeft),
        refill_(std::move(refill)) {
    Load();
  }
  ~TAbLegacyBitReader() { Store(); }
  TAbLegacyBitReader(const TAbLegacyBitReader&) = delete;
  TAbLegacyBitReader& operator=(const TAbLegacyBitReader&) = delete;

  // n from 1 to 16.
  uint32_t Read(uint32_t n) {
    if (left_ == 0) {
      Fetch();
      left_ = 8;
    }
    uint32_t result = 0;
    uint32_t shift = 0;
    for (;;) {
      if (n < left_) {
        result |= (current_ & ((1u << n) - 1)) << shift;
        current_ = static_cast<uint8_t>(current_ >> n);
        left_ = static_cast<uint8_t>(left_ - n);
        return result;
      }
      result |= static_cast<uint32_t>(current_) << shift;
      if (n == left_) {
        current_ = 0;
        left_ = 0;
        return result;
      }
      // The byte is used up; current_ keeps its bits for the case that no next byte comes.
      shift += left_;
      n -= left_;
      Fetch();
      left_ = 8;
    }
  }

  // The next k bits (1 to 16) without taking them, when the buffer holds them all; false when
  // they would need a refill, which only Read may do.
  bool Peek(uint32_t k, uint32_t& value) const {
    uint32_t v = current_ & ((1u << left_) - 1);
    uint32_t have = left_;
    int32_t at = index_;
    while (have < k) {
      if (at >= count_) return false;
      v |= static_cast<uint32_t>(buffer_[at++]) << have;
      have += 8;
    }
    value = v & ((1u << k) - 1);
    return true;
  }

private:
  void Fetch() {
    if (index_ < count_) {
      current_ = buffer_[index_++];
      return;
    }
    Store();
    refill_();
    Load();
  }
  void Load() {
    index_ = engineIndex_;
    count_ = engineCount_;
    current_ = engineCurrent_;
    left_ = engineLeft_;
  }
  void Store() {
    engineIndex_ = index_;
    engineCurrent_ = current_;
    engineLeft_ = left_;
  }

  // The copy.
  const uint8_t* buffer_;
  int32_t index_ = 0;
  int32_t count_ = 0;
  uint8_t current_ = 0;
  uint8_t left_ = 0;
  // The engine's fields.
  int32_t& engineIndex_;
  const int32_t& engineCount_;
  uint8_t& engineCurrent_;
  uint8_t& engineLeft_;
  Refill refill_;
};
