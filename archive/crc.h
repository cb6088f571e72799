// CRC-32 of ZIP, percentages, bit reversal, minimum and maximum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern const std::array<uint32_t, 256> AbCrc32Table;
extern const std::array<uint8_t, 256> AbReverseBitsTable;

// One unconditioned step of the register.
inline uint32_t AbUpdateCRC32(uint8_t b, uint32_t crc) {
  return AbCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
// Feeds length bytes through the register; a length of 0 leaves it unchanged.
void AbUpdateCRC(uint32_t& crc, const void* buffer, uint16_t length);
// The same for any length (the engine's flushes).
void AbUpdateCRCBuffer(uint32_t& crc, const void* buffer, uint32_t length);

// The ways the buffer functions take, open to tests and benchmarks: the sliced table works
// everywhere; the folding by carry-less multiply is chosen at run time where the processor has
// it, 128 bits at a time, or 256 or 512 with the vector multiply of newer processors
// (AbCrc32FoldingWidth: the widest there is, 0 for none), and falls back to the next narrower
// way, down to the table, where the processor lacks one or the buffer is too short for it. All
// take and return the register as AbUpdateCRC does; the buffer functions take the widest.
unsigned AbCrc32FoldingWidth();
uint32_t AbCrc32Sliced(uint32_t crc, const void* buffer, size_t length);
uint32_t AbCrc32Folded(uint32_t crc, const void* buffer, size_t length);
uint32_t AbCrc32FoldedUpTo(unsigned width, uint32_t crc, const void* buffer, size_t length);

uint8_t AbPercentage(int32_t part, int32_t whole);
void AbReverseBits(uint16_t& w);
uint16_t AbdBitReverse(uint16_t value, uint8_t count);
int32_t AbdMax(int32_t a, int32_t b);
uint32_t AbdMin(uint32_t a, uint32_t b);
