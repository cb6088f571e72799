// CRC-32 throughput: AbUpdateCRCBuffer over 32 KiB flushes (the engine's pattern) against the
// plain one-lookup-per-byte loop and, when built with ORVEX_BENCH_ZLIB, zlib's crc32.
//
//   c++ -O2 -std=c++20 -I. bench/crc_bench.cpp <build>/libabcore.a -o crc_bench
//   (add -DORVEX_BENCH_ZLIB -lz for the zlib column)
//   ./crc_bench [MiB]    default 256
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "archive/crc.h"

#ifdef ORVEX_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr size_t kFlush = 32768;

// Returns the rate of the fastest round, so a round slowed by other activity does not lower the
// figure. The CRC of the last round stays in result, which the caller prints and compares, so the
// timed work has a visible use.
template <typename F>
double MegabytesPerSecond(const std::vector<uint8_t>& data, int rounds, uint32_t& result, F run) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double rate = double(data.size()) / (1024.0 * 1024.0) / took.count();
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::vector<uint8_t> data(mib << 20);
  // The fixed seed gives the same bytes on each run with the same size, so the printed CRCs can be
  // compared between runs.
  std::mt19937 rng(42);
  for (auto& b : data) b = static_cast<uint8_t>(rng());

  uint32_t fast = 0;
  const double fastRate = MegabytesPerSecond(data, 5, fast, [&] {
    // CRC-32 starts from all ones and is inverted at the end. Both steps are done here, around the
    // update calls.
    uint32_t crc = 0xFFFFFFFF;
    // The size is a whole number of MiB, 32 flushes each, so the last slice is also a full kFlush
    // bytes.
    for (size_t at = 0; at < data.size(); at += kFlush)
      AbUpdateCRCBuffer(crc, data.data() + at, static_cast<uint32_t>(kFlush));
    return ~crc;
  });

  uint32_t plain = 0;
  const double plainRate = MegabytesPerSecond(data, 2, plain, [&] {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) crc = AbUpdateCRC32(b, crc);
    return ~crc;
  });

  std::printf("AbUpdateCRCBuffer, 32 KiB flushes: %8.0f MB/s  crc %08x\n", fastRate, fast);
  std::printf("one lookup per byte:               %8.0f MB/s  crc %08x\n", plainRate, plain);
#ifdef ORVEX_BENCH_ZLIB
  uint32_t z = 0;
  const double zRate = MegabytesPerSecond(data, 5, z, [&] {
    // With a null buffer crc32 returns its start value. It does the inversions itself, so the
    // result is returned without ~.
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < data.size(); at += kFlush)
      crc = crc32(crc, data.data() + at, static_cast<uInt>(kFlush));
    return static_cast<uint32_t>(crc);
  });
  std::printf("zlib crc32, 32 KiB flushes:        %8.0f MB/s  crc %08x\n", zRate, z);
  if (z != fast) return 1;
#endif
  // The exit status depends on the checksums agreeing, not on speed.
  return fast == plain ? 0 : 1;
}
