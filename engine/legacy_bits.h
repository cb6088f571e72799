// The legacy bit reader of shrink, reduce and implode, in a form the decoding loops keep in
// locals.
#pragma once

#include <cstdint>

// A copy of the engine's legacy reader state (currentByte, bitsLeft) and of its position in the
// input buffer. A loop loads it on entry, reads through the copy, and stores it back before any
// call that looks at the engine's own state (a refill, another reader) and before it returns.
//
// It takes the same bits as TAbUnzipHelper::uzReadBits, least significant first, and delivers
// the same values once the input is exhausted: a fetch that finds no input leaves `current` as
// it was, so the reader goes on with the unused high bits of the last byte (or 0).
struct TAbLegacyBits {
  const uint8_t* buffer;  // the engine's inputBuffer
  int32_t index;          // next unread byte of buffer
  int32_t count;          // valid bytes in buffer
  uint8_t current;        // unused bits of the current byte, in its low bits
  uint8_t left;           // how many of them

  // Refill(*this) stores the copy into the engine, refills its buffer and loads the copy again.
  template <class Refill>
  void Fetch(Refill& refill) {
    if (index < count) {
      current = buffer[index++];
    } else {
      refill(*this);
    }
  }

  // n from 1 to 16.
  template <class Refill>
  uint32_t Read(uint32_t n, Refill& refill) {
    if (left == 0) {
      Fetch(refill);
      left = 8;
    }
    uint32_t result = 0;
    uint32_t shift = 0;
    for (;;) {
      if (n < left) {
        result |= (current & ((1u << n) - 1)) << shift;
        current = static_cast<uint8_t>(current >> n);
        left = static_cast<uint8_t>(left - n);
        return result;
      }
      result |= static_cast<uint32_t>(current) << shift;
      if (n == left) {
        current = 0;
        left = 0;
        return result;
      }
      // The byte is used up; `current` keeps its bits for the case that no next byte comes.
      shift += left;
      n -= left;
      Fetch(refill);
      left = 8;
    }
  }
};
