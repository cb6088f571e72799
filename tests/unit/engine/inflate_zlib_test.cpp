// Inflate against zlib as the oracle: streams of every level and strategy zlib offers, over
// data with short and window-wide repeats, and streams damaged at random that zlib still
// accepts. Built natively only: the Windows build has no zlib.

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/engine/engine_test_support.h"

namespace {

using engine_test::Bytes;

// Raw deflate of data; optionally switches parameters halfway (mixing block kinds in one
// stream) or puts a sync flush there (an empty stored block and a byte boundary).
struct DeflateOptions {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  int memLevel = 8;
  bool switchHalfway = false;
  bool syncFlushHalfway = false;
};

Bytes ZlibDeflate(const Bytes& data, const DeflateOptions& o) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, o.level, Z_DEFLATED, -15, o.memLevel, o.strategy), Z_OK);
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 1024);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const size_t half = data.size() / 2;
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(half);
  if (o.switchHalfway || o.syncFlushHalfway) {
    EXPECT_EQ(deflate(&s, o.syncFlushHalfway ? Z_SYNC_FLUSH : Z_NO_FLUSH), Z_OK);
    if (o.switchHalfway) {
      const int level = o.level == 0 ? 6 : (o.level == 1 ? 0 : 1);
      const int strategy = o.strategy == Z_FIXED ? Z_DEFAULT_STRATEGY : Z_FIXED;
      EXPECT_EQ(deflateParams(&s, level, strategy), Z_OK);
    }
  } else {
    s.avail_in = static_cast<uInt>(data.size());
  }
  // Whatever the first call did not take, and the second half.
  s.avail_in = static_cast<uInt>(data.size() - static_cast<size_t>(s.next_in - data.data()));
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// zlib's reading of a stream: the output, when it reaches the final block within the input.
bool ZlibInflate(const Bytes& stream, Bytes& output) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  output.clear();
  s.next_in = const_cast<Bytef*>(stream.data());
  s.avail_in = static_cast<uInt>(stream.size());
  uint8_t chunk[65536];
  int rc;
  do {
    s.next_out = chunk;
    s.avail_out = sizeof chunk;
    rc = inflate(&s, Z_NO_FLUSH);
    output.insert(output.end(), chunk, chunk + (sizeof chunk - s.avail_out));
    if (output.size() > (64u << 20)) break;
  } while (rc == Z_OK);
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}

uint32_t ZlibCrc(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Deterministic data from one seed; std::mt19937 is the same everywhere, its distributions are
// not, so only its raw output is used.
enum class Kind { Text, Random, Runs, FarRepeats };

Bytes MakeData(Kind kind, uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  Bytes d;
  d.reserve(size);
  static const char* const words[] = {"scanner ", "driver ",  "orvex ", "lumora ",  "install ",
                                      "the ",     "of ",      "a ",     "\r\n",     "setup ",
                                      "window ",  "archive ", "entry ", "deflate ", "block "};
  switch (kind) {
    case Kind::Text:
      while (d.size() < size) {
        const char* w = words[rng() % 15];
        while (*w && d.size() < size) d.push_back(static_cast<uint8_t>(*w++));
      }
      break;
    case Kind::Random:
      while (d.size() < size) d.push_back(static_cast<uint8_t>(rng()));
      break;
    case Kind::Runs:
      while (d.size() < size) {
        const auto b = static_cast<uint8_t>(rng() % 4);
        size_t run = 1 + rng() % 300;
        while (run-- && d.size() < size) d.push_back(b);
      }
      break;
    case Kind::FarRepeats: {
      // Random material, then copies of earlier stretches from 30000 to 32768 bytes back:
      // matches at the very edge of the window, across every wrap of it.
      while (d.size() < size && d.size() < 40000) d.push_back(static_cast<uint8_t>(rng()));
      while (d.size() < size) {
        const size_t distance = 30000 + rng() % 2769;
        size_t len = 3 + rng() % 300;
        while (len-- && d.size() < size) d.push_back(d[d.size() - distance]);
        size_t noise = rng() % 8;
        while (noise-- && d.size() < size) d.push_back(static_cast<uint8_t>(rng()));
      }
      break;
    }
  }
  return d;
}

struct Case {
  Kind kind;
  int level;
  int strategy;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (Kind kind : {Kind::Text, Kind::Random, Kind::Runs, Kind::FarRepeats})
    for (int level = 0; level <= 9; ++level)
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
        cases.push_back({kind, level, strategy});
  return cases;
}

TEST(InflateZlib, EveryLevelAndStrategyInflatesToTheOriginal) {
  uint32_t seed = 1;
  for (const Case& c : AllCases()) {
    // Sizes from empty to well past twice the window, so flushes and window wraps fall
    // everywhere.
    const size_t size = (seed * 7919u) % 200000u;
    const Bytes data = MakeData(c.kind, seed++, size);
    DeflateOptions o;
    o.level = c.level;
    o.strategy = c.strategy;
    o.switchHalfway = seed % 3 == 0;
    o.syncFlushHalfway = seed % 5 == 0;
    o.memLevel = 1 + static_cast<int>(seed % 9);
    const Bytes stream = ZlibDeflate(data, o);
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " level " << c.level
                                    << " strategy " << c.strategy << " size " << size);
    engine_test::RunSettings settings;
    if (seed % 2 == 0) settings.uncompressedSize = static_cast<int32_t>(data.size());
    const engine_test::RunResult r = engine_test::Run(stream, settings);
    ASSERT_EQ(r.output.size(), data.size());
    ASSERT_TRUE(r.output == data);
    ASSERT_EQ(r.crc, ZlibCrc(data));
  }
}

TEST(InflateZlib, LongInputWithWindowWideMatchesAtEveryLevel) {
  const Bytes data = MakeData(Kind::FarRepeats, 77, 1u << 20);
  for (int level = 1; level <= 9; ++level) {
    DeflateOptions o;
    o.level = level;
    const Bytes stream = ZlibDeflate(data, o);
    engine_test::RunSettings settings;
    settings.uncompressedSize = static_cast<int32_t>(data.size());
    const engine_test::RunResult r = engine_test::Run(stream, settings);
    ASSERT_TRUE(r.output == data) << "level " << level;
    EXPECT_EQ(r.crc, ZlibCrc(data));
  }
}

// Streams with a few bits flipped: wherever zlib reads one to its final block, the engine must
// read the same bytes (zlib is the stricter reader of the two).
TEST(InflateZlib, DamagedStreamsThatZlibAcceptsInflateTheSame) {
  std::mt19937 rng(2024);
  int agreed = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes data = MakeData(static_cast<Kind>(round % 4), 1000u + round, 1 + rng() % 6000);
    DeflateOptions o;
    o.level = static_cast<int>(rng() % 10);
    o.strategy = static_cast<int>(rng() % 5);
    Bytes stream = ZlibDeflate(data, o);
    const auto flips = static_cast<uint32_t>(1 + rng() % 3);
    for (uint32_t f = 0; f < flips; ++f) {
      const size_t bit = rng() % (stream.size() * 8);
      stream[bit / 8] = static_cast<uint8_t>(stream[bit / 8] ^ (1u << (bit % 8)));
    }
    Bytes expected;
    const bool zlibAccepts = ZlibInflate(stream, expected);
    Bytes got;
    bool engineAccepts = true;
    try {
      got = engine_test::Run(stream).output;
    } catch (const std::exception&) {
      engineAccepts = false;
    }
    if (!zlibAccepts) continue;
    ++agreed;
    ASSERT_TRUE(engineAccepts) << "round " << round;
    ASSERT_TRUE(got == expected) << "round " << round;
  }
  EXPECT_GT(agreed, 100);
}

}  // namespace
