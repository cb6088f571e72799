#include "archive/crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Entry n is the register after shifting the byte n through eight reflected steps of the
// polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[n] = c;
  }
  return t;
}

// Entry n is n with its eight bits in reverse order.
constexpr std::array<uint8_t, 256> MakeReverseBitsTable() {
  std::array<uint8_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= ((n >> bit) & 1u) << (7 - bit);
    t[n] = static_cast<uint8_t>(r);
  }
  return t;
}

}  // namespace

// Both built while compiling: constants, never computed at run time.
constexpr std::array<uint32_t, 256> AbCrc32Table = MakeCrc32Table();
constexpr std::array<uint8_t, 256> AbReverseBitsTable = MakeReverseBitsTable();
static_assert(AbCrc32Table[1] == 0x77073096 && AbCrc32Table[3] == 0x990951BA &&
              AbCrc32Table[255] == 0x2D02EF8D);
static_assert(AbReverseBitsTable[1] == 0x80 && AbReverseBitsTable[3] == 0xC0);

namespace {

// Slicing by 16: slice k maps a byte to its contribution after k further zero bytes, so sixteen
// bytes fold into the register with sixteen independent lookups instead of a chain of sixteen.
// Derived from the table while compiling.
using TSliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr TSliceTables MakeSlices() {
  TSliceTables t{};
  for (size_t n = 0; n < 256; ++n) t[0][n] = AbCrc32Table[n];
  for (size_t k = 1; k < 16; ++k)
    for (size_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  return t;
}

constexpr TSliceTables kSlices = MakeSlices();

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t UpdateCrc(uint32_t crc, const uint8_t* p, size_t length) {
  const auto& t = kSlices;
  while (length >= 16) {
    const uint32_t a = crc ^ Load32(p);
    const uint32_t b = Load32(p + 4);
    const uint32_t c = Load32(p + 8);
    const uint32_t d = Load32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    length -= 16;
  }
  while (length-- > 0) crc = AbUpdateCRC32(*p++, crc);
  return crc;
}

#if defined(__x86_64__) || defined(__i386__)
#define AB_CRC_FOLDING 1

// Folding with carry-less multiplication. In the reflected bit order of this CRC a 128-bit block
// A stands for a polynomial whose first 64 bits (the low quadword) are the high half A_H, so
// A * x^D = A_H * x^(D+64) + A_L * x^D, and each of the two products needs only a 32-bit
// constant: x^e mod P. The multiply of two reflected operands comes out one bit short, so
// the constant for x^e is x^(e-1) mod P, stored reflected in the upper half of its quadword.
// Nothing is reduced while folding; the last block is fed through the table from a zero
// register, which is exactly the CRC of what remains.
constexpr uint64_t FoldConstant(int e) {
  uint64_t r = 1;  // x^0, normal bit order, P = 0x104C11DB7
  for (int i = 0; i < e - 1; ++i) {
    r <<= 1;
    if ((r >> 32) != 0) r ^= 0x104C11DB7ull;
  }
  uint32_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit)
    reflected |= static_cast<uint32_t>((r >> bit) & 1) << (31 - bit);
  return static_cast<uint64_t>(reflected) << 32;
}

constexpr uint64_t kFold512Low = FoldConstant(512 + 64);
constexpr uint64_t kFold512High = FoldConstant(512);
constexpr uint64_t kFold128Low = FoldConstant(128 + 64);
constexpr uint64_t kFold128High = FoldConstant(128);

#define AB_CLMUL_TARGET __attribute__((target("sse2,pclmul")))

AB_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  // k holds the constant for the low quadword in its low half, the high one's in its high half.
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

AB_CLMUL_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

AB_CLMUL_TARGET uint32_t UpdateCrcFolded(uint32_t crc, const uint8_t* p, size_t length) {
  // length >= 64.
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  // The register joins the first four bytes, as the table loop does it.
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  length -= 64;
  // Four independent chains keep the multiplier busy.
  while (length >= 64) {
    x0 = Fold(x0, k512, Load128(p));
    x1 = Fold(x1, k512, Load128(p + 16));
    x2 = Fold(x2, k512, Load128(p + 32));
    x3 = Fold(x3, k512, Load128(p + 48));
    p += 64;
    length -= 64;
  }
  __m128i x = Fold(x0, k128, x1);
  x = Fold(x, k128, x2);
  x = Fold(x, k128, x3);
  while (length >= 16) {
    x = Fold(x, k128, Load128(p));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return UpdateCrc(UpdateCrc(0, last, 16), p, length);
}

bool CpuHasClmul() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}
#endif

// Below this the set-up of the folding costs more than it saves.
constexpr size_t kFoldMinimum = 64;

uint32_t UpdateCrcBest(uint32_t crc, const uint8_t* p, size_t length) {
#ifdef AB_CRC_FOLDING
  if (length >= kFoldMinimum && AbCrc32FoldingAvailable()) return UpdateCrcFolded(crc, p, length);
#endif
  return UpdateCrc(crc, p, length);
}

}  // namespace

bool AbCrc32FoldingAvailable() {
#ifdef AB_CRC_FOLDING
  static const bool available = CpuHasClmul();
  return available;
#else
  return false;
#endif
}

uint32_t AbCrc32Sliced(uint32_t crc, const void* buffer, size_t length) {
  return UpdateCrc(crc, static_cast<const uint8_t*>(buffer), length);
}

uint32_t AbCrc32Folded(uint32_t crc, const void* buffer, size_t length) {
#ifdef AB_CRC_FOLDING
  if (length >= kFoldMinimum && AbCrc32FoldingAvailable())
    return UpdateCrcFolded(crc, static_cast<const uint8_t*>(buffer), length);
#endif
  return UpdateCrc(crc, static_cast<const uint8_t*>(buffer), length);
}

void AbUpdateCRC(uint32_t& crc, const void* buffer, uint16_t length) {
  if (length == 0) return;
  crc = UpdateCrcBest(crc, static_cast<const uint8_t*>(buffer), length);
}

void AbUpdateCRCBuffer(uint32_t& crc, const void* buffer, uint32_t length) {
  if (length == 0) return;
  crc = UpdateCrcBest(crc, static_cast<const uint8_t*>(buffer), length);
}

uint8_t AbPercentage(int32_t part, int32_t whole) {
  // Above 16,384,000 both scale down by 256 (rounded) so that part * 100 stays in 32 bits.
  if (whole > 0xFA0000) {
    part = static_cast<int32_t>((static_cast<uint32_t>(part) + 128u) >> 8);
    whole = static_cast<int32_t>((static_cast<uint32_t>(whole) + 128u) >> 8);
  }
  if (whole <= 0) return 0;
  if (part >= whole) return 100;
  // A negative part is no progress; it would otherwise wrap into the byte (or overflow).
  if (part <= 0) return 0;
  return static_cast<uint8_t>(part * 100 / whole);
}

void AbReverseBits(uint16_t& w) {
  w = static_cast<uint16_t>(AbReverseBitsTable[w & 0xFF] << 8 | AbReverseBitsTable[w >> 8]);
}

uint16_t AbdBitReverse(uint16_t value, uint8_t count) {
  if (count <= 8) return static_cast<uint16_t>(AbReverseBitsTable[value & 0xFF] >> (8 - count));
  // A value has sixteen bits; a larger count reverses them all.
  const unsigned n = count > 16 ? 16u : count;
  const unsigned reversed =
      unsigned(AbReverseBitsTable[value & 0xFF]) << 8 | AbReverseBitsTable[value >> 8];
  return static_cast<uint16_t>(reversed >> (16 - n));
}

int32_t AbdMax(int32_t a, int32_t b) { return a < b ? b : a; }

uint32_t AbdMin(uint32_t a, uint32_t b) { return b < a ? b : a; }
