// CRC-32 of ZIP, percentages, bit reversal, minimum and maximum, and the archive lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/object.h"
#include "platform/sync.h"

extern const uint32_t AbCrc32Table[256];
extern const uint8_t AbReverseBitsTable[256];

// One unconditioned step of the register.
inline uint32_t AbUpdateCRC32(uint8_t b, uint32_t crc) {
  return AbCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
// Feeds length bytes through the register; a length of 0 leaves it unchanged.
void AbUpdateCRC(uint32_t& crc, const void* buffer, uint16_t length);
// The same for any length (the engine's flushes).
void AbUpdateCRCBuffer(uint32_t& crc, const void* buffer, uint32_t length);

uint8_t AbPercentage(int32_t part, int32_t whole);
void AbReverseBits(uint16_t& w);
uint16_t AbdBitReverse(uint16_t value, uint8_t count);
int32_t AbdMax(int32_t a, int32_t b);
uint32_t AbdMin(uint32_t a, uint32_t b);

// Serialises item operations on an archive, but only once the process is multi-threaded.
// Re-entrant for the holding thread; each SetLocked(true) is matched by one SetLocked(false)
// from the same thread. An unlock from a thread that does not hold the lock does nothing.
class TAbPadLock : public TObject {
public:
  bool GetLocked() const { return count_.load(std::memory_order_relaxed) > 0; }
  void SetLocked(bool value);

private:
  TRTLCriticalSection section_;
  std::atomic<int32_t> count_{0};         // entries of the holder; changed only by it
  std::atomic<std::thread::id> owner_{};  // the holder, or no thread
};
