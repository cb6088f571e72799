// The legacy bit reader of shrink, reduce and implode, in a form the decoding loops keep in
// locals.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

// A copy of the engine's legacy reader state (currentByte, bitsLeft) and of its position in the
// input buffer, bound to the engine fields it mirrors. A decoding loop makes one on entry and
// reads through it; the copy goes back to the engine before every refill (the only call that
// looks at it) and when the reader goes out of scope, an exception included.
//
// It takes the same bits as TAbUnzipHelper::uzReadBits, least significant first, and delivers
// the same values once the input is exhausted: a fetch that finds no input leaves the current
// byte as it was, so the reader goes on with the unused high bits of the last byte (or 0).
//
// Fast, the reader holds up to 64 bits: the current byte's unused bits and whole bytes after it,
// taken from the buffer a word at a time while the buffer has them. It never refills for them:
// only a request that the buffer cannot serve goes the byte-wise way, which refills exactly where
// the byte-wise reader alone would. Plain, every request goes the byte-wise way.
template <class Refill>
class TAbLegacyBitReader {
public:
  // refill() refills the engine's buffer: inputCount, inputIndex and currentByte.
  TAbLegacyBitReader(const uint8_t* buffer, int32_t& inputIndex, const int32_t& inputCount,
                     uint8_t& currentByte, uint8_t& bitsLeft, Refill refill, bool fast = true)
      : buffer_(buffer),
        fast_(fast),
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
    if (held_ < n) {
      if (fast_) TopUp();
      if (held_ < n) return ReadByteWise(n);
    }
    const auto result = static_cast<uint32_t>(bits_ & ((1u << n) - 1));
    bits_ >>= n;
    held_ -= n;
    return result;
  }

  // The next k bits (1 to 16) without taking them, when the buffer holds them all; false when
  // they would need a refill, which only Read may do.
  bool Peek(uint32_t k, uint32_t& value) {
    if (held_ < k) {
      if (fast_) {
        TopUp();
      } else {
        // The plain peek: the bytes after the current one, looked at where they lie.
        uint64_t v = bits_;
        uint32_t have = held_;
        int32_t at = index_;
        while (have < k) {
          if (at >= count_) return false;
          v |= static_cast<uint64_t>(buffer_[at++]) << have;
          have += 8;
        }
        value = static_cast<uint32_t>(v & ((1u << k) - 1));
        return true;
      }
      if (held_ < k) return false;
    }
    value = static_cast<uint32_t>(bits_ & ((1u << k) - 1));
    return true;
  }

  // The held bits and the position, for a loop that keeps them in registers between two Gives
  // (see TAbLegacyFastBits); nothing else may read meanwhile.
  struct TState {
    uint64_t bits;
    uint32_t held;
    int32_t index;
  };
  TState Take() const { return {bits_, held_, index_}; }
  void Give(const TState& s) {
    bits_ = s.bits;
    held_ = s.held;
    index_ = s.index;
  }
  const uint8_t* Buffer() const { return buffer_; }
  int32_t Count() const { return count_; }
  bool Fast() const { return fast_; }

private:
  // Whole bytes from the buffer while they fit in 64 bits. A word load also puts bits of the
  // first byte not counted above held_; they are that byte's own bits, so OR-ing it in later
  // changes nothing, and Store masks them off.
  void TopUp() {
    if constexpr (std::endian::native == std::endian::little) {
      if (count_ - index_ >= 8) {
        uint64_t word;
        std::memcpy(&word, buffer_ + index_, sizeof word);
        bits_ |= word << held_;
        const uint32_t bytes = (63 - held_) >> 3;
        index_ += static_cast<int32_t>(bytes);
        held_ += bytes << 3;
        return;
      }
    }
    while (held_ <= 56 && index_ < count_) {
      bits_ |= static_cast<uint64_t>(buffer_[index_++]) << held_;
      held_ += 8;
    }
  }

  // The byte-wise reader, on the state it would have: whole bytes held go back to the buffer.
  uint32_t ReadByteWise(uint32_t n) {
    index_ -= static_cast<int32_t>(held_ >> 3);
    held_ &= 7;
    bits_ &= (1u << held_) - 1;
    uint8_t left = static_cast<uint8_t>(held_);
    auto current = static_cast<uint8_t>(bits_);
    if (left == 0) {
      Fetch(current);
      left = 8;
    }
    uint32_t result = 0;
    uint32_t shift = 0;
    for (;;) {
      if (n < left) {
        result |= (current & ((1u << n) - 1)) << shift;
        current = static_cast<uint8_t>(current >> n);
        left = static_cast<uint8_t>(left - n);
        break;
      }
      result |= static_cast<uint32_t>(current) << shift;
      if (n == left) {
        current = 0;
        left = 0;
        break;
      }
      // The byte is used up; current keeps its bits for the case that no next byte comes.
      shift += left;
      n -= left;
      Fetch(current);
      left = 8;
    }
    bits_ = current;
    held_ = left;
    return result;
  }
  void Fetch(uint8_t& current) {
    if (index_ < count_) {
      current = buffer_[index_++];
      return;
    }
    engineIndex_ = index_;
    engineCurrent_ = current;
    refill_();
    index_ = engineIndex_;
    count_ = engineCount_;
    current = engineCurrent_;
  }
  void Load() {
    index_ = engineIndex_;
    count_ = engineCount_;
    bits_ = engineCurrent_;
    held_ = engineLeft_;
  }
  void Store() {
    const uint32_t left = held_ & 7;
    engineIndex_ = index_ - static_cast<int32_t>(held_ >> 3);
    engineCurrent_ = static_cast<uint8_t>(bits_ & ((1u << left) - 1));
    engineLeft_ = static_cast<uint8_t>(left);
  }

  // The copy: held_ bits in bits_, the current byte's unused ones lowest; index_ is past the
  // whole bytes held.
  const uint8_t* buffer_;
  uint64_t bits_ = 0;
  uint32_t held_ = 0;
  int32_t index_ = 0;
  int32_t count_ = 0;
  bool fast_;
  // The engine's fields.
  int32_t& engineIndex_;
  const int32_t& engineCount_;
  uint8_t& engineCurrent_;
  uint8_t& engineLeft_;
  Refill refill_;
};

// The fast reader's bits in locals, for a decoding loop that checks once per symbol that the
// bits it may take are held: Read takes them unchecked. TopUp loads a word while the buffer
// has 8 bytes, and never refills; a loop that finds too few bits gives the state back and goes
// on with the reader.
struct TAbLegacyFastBits {
  uint64_t bits;
  uint32_t held;
  int32_t index;
  const uint8_t* buffer;
  int32_t count;

  // At least 56 bits held after it when it returns true.
  bool TopUp() {
    if constexpr (std::endian::native != std::endian::little) {
      return false;
    } else {
      if (count - index < 8) return false;
      uint64_t word;
      std::memcpy(&word, buffer + index, sizeof word);
      bits |= word << held;
      const uint32_t bytes = (63 - held) >> 3;
      index += static_cast<int32_t>(bytes);
      held += bytes << 3;
      return true;
    }
  }
  uint32_t Read(uint32_t n) {
    const auto result = static_cast<uint32_t>(bits & ((1u << n) - 1));
    bits >>= n;
    held -= n;
    return result;
  }
  bool Peek(uint32_t k, uint32_t& value) const {
    value = static_cast<uint32_t>(bits & ((1u << k) - 1));
    return true;
  }
};
