#include "archive/crc.h"

#include <algorithm>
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

// The two constants that move a 128-bit block on by a distance of bits.
struct TFoldBy {
  uint64_t low;
  uint64_t high;
};
constexpr TFoldBy FoldBy(int bits) { return {FoldConstant(bits + 64), FoldConstant(bits)}; }

constexpr TFoldBy kBy128 = FoldBy(128);
constexpr TFoldBy kBy256 = FoldBy(256);
constexpr TFoldBy kBy384 = FoldBy(384);
constexpr TFoldBy kBy512 = FoldBy(512);
constexpr TFoldBy kBy1024 = FoldBy(1024);
constexpr TFoldBy kBy2048 = FoldBy(2048);

#define AB_CLMUL_TARGET __attribute__((target("sse2,pclmul")))
#define AB_CLMUL256_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))
#define AB_CLMUL512_TARGET __attribute__((target("avx512f,avx512vl,pclmul,vpclmulqdq")))

AB_CLMUL_TARGET inline __m128i Constant(TFoldBy k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// x moved on by the distance of k, which holds the constant for the low quadword in its low
// half, the high one's in its high half.
AB_CLMUL_TARGET inline __m128i Product(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

AB_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(Product(x, k), next);
}

AB_CLMUL_TARGET inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The last 16-byte blocks one by one, then the folded block through the table from a zero
// register, which is exactly the CRC of what remains, and the bytes after it.
AB_CLMUL_TARGET inline uint32_t FinishFolding(__m128i x, const uint8_t* p, size_t length) {
  const __m128i k128 = Constant(kBy128);
  while (length >= 16) {
    x = Fold(x, k128, Load128(p));
    p += 16;
    length -= 16;
  }
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return UpdateCrc(UpdateCrc(0, last, 16), p, length);
}

AB_CLMUL_TARGET uint32_t UpdateCrcFolded(uint32_t crc, const uint8_t* p, size_t length) {
  // length >= 64.
  const __m128i k512 = Constant(kBy512);
  const __m128i k128 = Constant(kBy128);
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
  return FinishFolding(x, p, length);
}

// Two and four blocks at a time, with the vector carry-less multiply of newer processors: the
// same folding, each 128-bit lane on its own, and the lanes folded into one at the end.
AB_CLMUL256_TARGET inline __m256i Fold256(__m256i x, __m256i k, __m256i next) {
  const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

AB_CLMUL256_TARGET inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

AB_CLMUL256_TARGET uint32_t UpdateCrcFolded256(uint32_t crc, const uint8_t* p, size_t length) {
  // length >= 128.
  const __m256i k1024 = _mm256_broadcastsi128_si256(Constant(kBy1024));
  const __m256i k256 = _mm256_broadcastsi128_si256(Constant(kBy256));
  __m256i x0 = _mm256_xor_si256(Load256(p),
                                _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i x1 = Load256(p + 32);
  __m256i x2 = Load256(p + 64);
  __m256i x3 = Load256(p + 96);
  p += 128;
  length -= 128;
  while (length >= 128) {
    x0 = Fold256(x0, k1024, Load256(p));
    x1 = Fold256(x1, k1024, Load256(p + 32));
    x2 = Fold256(x2, k1024, Load256(p + 64));
    x3 = Fold256(x3, k1024, Load256(p + 96));
    p += 128;
    length -= 128;
  }
  __m256i y = Fold256(x0, k256, x1);
  y = Fold256(y, k256, x2);
  y = Fold256(y, k256, x3);
  while (length >= 32) {
    y = Fold256(y, k256, Load256(p));
    p += 32;
    length -= 32;
  }
  const __m128i x =
      Fold(_mm256_castsi256_si128(y), Constant(kBy128), _mm256_extracti128_si256(y, 1));
  return FinishFolding(x, p, length);
}

// The constants in each of the four lanes (the broadcast of the compiler's headers trips its own
// warning about an undefined register).
AB_CLMUL512_TARGET inline __m512i Constant512(TFoldBy k) {
  const auto high = static_cast<long long>(k.high);
  const auto low = static_cast<long long>(k.low);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Lane n of z, as the masked form does it (the plain one trips the same warning).
template <int n>
AB_CLMUL512_TARGET inline __m128i Lane(__m512i z) {
  return _mm512_maskz_extracti32x4_epi32(0xF, z, n);
}

AB_CLMUL512_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

AB_CLMUL512_TARGET uint32_t UpdateCrcFolded512(uint32_t crc, const uint8_t* p, size_t length) {
  // length >= 256.
  const __m512i k2048 = Constant512(kBy2048);
  const __m512i k512 = Constant512(kBy512);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  length -= 256;
  while (length >= 256) {
    x0 = Fold512(x0, k2048, _mm512_loadu_si512(p));
    x1 = Fold512(x1, k2048, _mm512_loadu_si512(p + 64));
    x2 = Fold512(x2, k2048, _mm512_loadu_si512(p + 128));
    x3 = Fold512(x3, k2048, _mm512_loadu_si512(p + 192));
    p += 256;
    length -= 256;
  }
  __m512i z = Fold512(x0, k512, x1);
  z = Fold512(z, k512, x2);
  z = Fold512(z, k512, x3);
  while (length >= 64) {
    z = Fold512(z, k512, _mm512_loadu_si512(p));
    p += 64;
    length -= 64;
  }
  // The four lanes moved on to the last one's place at once, not one after another.
  const __m128i a = Product(Lane<0>(z), Constant(kBy384));
  const __m128i b = Product(Lane<1>(z), Constant(kBy256));
  const __m128i c = Fold(Lane<2>(z), Constant(kBy128), Lane<3>(z));
  return FinishFolding(_mm_ternarylogic_epi64(a, b, c, 0x96), p, length);
}

// The widest folding that both the processor and the system (which must keep the wider
// registers across switches) offer: 512, 256, 128, or 0 for none.
unsigned WidestFolding() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  if ((ecx & bit_PCLMUL) == 0 || (edx & bit_SSE2) == 0) return 0;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0 || __get_cpuid_max(0, nullptr) < 7)
    return 128;
  unsigned saved = 0, savedHigh = 0;
  __asm__ volatile("xgetbv" : "=a"(saved), "=d"(savedHigh) : "c"(0));
  constexpr unsigned kVectorState = 0x6;  // SSE and AVX registers
  constexpr unsigned kWideState = 0xE0;   // the mask and the upper AVX-512 registers
  if ((saved & kVectorState) != kVectorState) return 128;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if ((ecx & bit_VPCLMULQDQ) == 0 || (ebx & bit_AVX2) == 0) return 128;
  if ((saved & kWideState) == kWideState && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0)
    return 512;
  return 256;
}
#endif

// Below these the set-up of each folding costs more than it saves.
constexpr size_t kFoldMinimum = 64;
constexpr size_t kFold256Minimum = 128;
constexpr size_t kFold512Minimum = 256;

// At most width bits at a time, as far as the processor and the length allow.
uint32_t UpdateCrcUpTo(unsigned width, uint32_t crc, const uint8_t* p, size_t length) {
#ifdef AB_CRC_FOLDING
  width = std::min(width, AbCrc32FoldingWidth());
  if (width >= 512 && length >= kFold512Minimum) return UpdateCrcFolded512(crc, p, length);
  if (width >= 256 && length >= kFold256Minimum) return UpdateCrcFolded256(crc, p, length);
  if (width >= 128 && length >= kFoldMinimum) return UpdateCrcFolded(crc, p, length);
#else
  (void)width;
#endif
  return UpdateCrc(crc, p, length);
}

uint32_t UpdateCrcBest(uint32_t crc, const uint8_t* p, size_t length) {
  return UpdateCrcUpTo(512, crc, p, length);
}

}  // namespace

unsigned AbCrc32FoldingWidth() {
#ifdef AB_CRC_FOLDING
  static const unsigned width = WidestFolding();
  return width;
#else
  return 0;
#endif
}

uint32_t AbCrc32Sliced(uint32_t crc, const void* buffer, size_t length) {
  return UpdateCrc(crc, static_cast<const uint8_t*>(buffer), length);
}

uint32_t AbCrc32Folded(uint32_t crc, const void* buffer, size_t length) {
  return UpdateCrcUpTo(128, crc, static_cast<const uint8_t*>(buffer), length);
}

uint32_t AbCrc32FoldedUpTo(unsigned width, uint32_t crc, const void* buffer, size_t length) {
  return UpdateCrcUpTo(width, crc, static_cast<const uint8_t*>(buffer), length);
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
