// The legacy bit reader, fast (64 bits held, words from the buffer, the loops' local copy) and
// plain, against a model of the byte-wise reader written from its description: the same values,
// refills at the same requests, and the same engine state whenever the reader gives it back.
#include "engine/legacy_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The engine's side: a buffer refilled in blocks of random sizes from the data, as
// uzReadNextPrim does (the first byte of a block becomes the current byte; none left, the
// current byte stays and the run is exhausted).
struct Engine {
  std::vector<uint8_t> data;
  std::vector<int32_t> blocks;  // sizes, in order
  size_t block = 0;
  size_t taken = 0;
  uint8_t buffer[64] = {};
  int32_t index = 0;
  int32_t count = 0;
  uint8_t current = 0;
  uint8_t left = 0;
  int refills = 0;
  bool exhausted = false;

  void Refill() {
    ++refills;
    if (taken == data.size()) {
      exhausted = true;
      index = count;
      return;
    }
    const auto n = static_cast<int32_t>(std::min<size_t>(
        static_cast<size_t>(blocks[block++ % blocks.size()]), data.size() - taken));
    for (int32_t i = 0; i < n; ++i) buffer[i] = data[taken + static_cast<size_t>(i)];
    taken += static_cast<size_t>(n);
    count = n;
    current = buffer[0];
    index = 1;
    exhausted = false;
  }
};

// The byte-wise reader as described: bits least significant first; a byte is fetched when the
// current one is used up and a bit is wanted. A request that ends exactly with its byte clears
// it; one that goes on keeps the byte's bits, so a fetch that finds no input reads them again
// (or 0).
struct Model {
  Engine& e;
  uint32_t Read(uint32_t n) {
    uint32_t result = 0;
    uint32_t shift = 0;
    while (n > 0) {
      if (e.left == 0) {
        if (e.index < e.count) {
          e.current = e.buffer[e.index++];
        } else {
          e.Refill();
        }
        e.left = 8;
      }
      const uint32_t take = std::min<uint32_t>(n, e.left);
      result |= (e.current & ((1u << take) - 1)) << shift;
      shift += take;
      n -= take;
      if (take < e.left) {
        e.current = static_cast<uint8_t>(e.current >> take);
      } else if (n == 0) {
        e.current = 0;
      }
      e.left = static_cast<uint8_t>(e.left - take);
    }
    return result;
  }
};

// One scripted request: Read(n), Peek(n), or a stretch of local reads through
// TAbLegacyFastBits (fast reader only; the model reads the same bits one request at a time).
struct Step {
  char kind;  // 'R', 'P', 'L'
  uint32_t n;
};

std::vector<Step> Script(std::mt19937& rng, int count) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    const auto r = static_cast<uint32_t>(rng() % 10);
    const auto n = 1 + static_cast<uint32_t>(rng() % 16);
    steps.push_back({r < 6 ? 'R' : r < 8 ? 'P' : 'L', n});
  }
  return steps;
}

// Everything a run shows: the values, the refill count at each of them, and the engine state
// after the reader has gone.
std::string RunReader(const std::vector<uint8_t>& data, const std::vector<int32_t>& blocks,
                      const std::vector<Step>& steps, bool fast) {
  Engine e{data, blocks};
  std::string log;
  {
    TAbLegacyBitReader bits(
        e.buffer, e.index, e.count, e.current, e.left, [&e] { e.Refill(); }, fast);
    for (const Step& s : steps) {
      uint32_t v = 0;
      if (s.kind == 'P') {
        const bool held = bits.Peek(s.n, v);
        // Plain, a peek looks at the buffer's bytes where they lie; fast, it takes them into the
        // bits it holds: the same answer either way.
        log += held ? "P" + std::to_string(v) : std::string("p");
      } else if (s.kind == 'L' && fast) {
        const auto t = bits.Take();
        TAbLegacyFastBits fb{t.bits, t.held, t.index, bits.Buffer(), bits.Count()};
        if (fb.held >= s.n || (fb.TopUp() && fb.held >= s.n)) {
          v = fb.Read(s.n);
          bits.Give({fb.bits, fb.held, fb.index});
        } else {
          bits.Give({fb.bits, fb.held, fb.index});
          v = bits.Read(s.n);
        }
        log += "R" + std::to_string(v);
      } else {
        log += "R" + std::to_string(bits.Read(s.n));
      }
      log += "/" + std::to_string(e.refills) + (e.exhausted ? "x " : " ");
    }
  }
  log += "| " + std::to_string(e.index) + " " + std::to_string(e.current) + " " +
         std::to_string(e.left);
  return log;
}

std::string RunModel(const std::vector<uint8_t>& data, const std::vector<int32_t>& blocks,
                     const std::vector<Step>& steps) {
  Engine e{data, blocks};
  Model m{e};
  std::string log;
  for (const Step& s : steps) {
    if (s.kind == 'P') {
      // Held when the current byte's unused bits and the buffer's bytes after it cover n.
      const uint32_t have = e.left + 8u * static_cast<uint32_t>(e.count - e.index);
      if (have >= s.n) {
        Engine copy = e;
        Model peek{copy};
        log += "P" + std::to_string(peek.Read(s.n));
      } else {
        log += "p";
      }
    } else {
      log += "R" + std::to_string(m.Read(s.n));
    }
    log += "/" + std::to_string(e.refills) + (e.exhausted ? "x " : " ");
  }
  log += "| " + std::to_string(e.index) + " " + std::to_string(e.current) + " " +
         std::to_string(static_cast<int>(e.left));
  return log;
}

TEST(LegacyBitReader, FastAndPlainReadAsTheByteWiseModelAcrossRefillsAndTheEnd) {
  std::mt19937 rng(31);
  for (int k = 0; k < 400; ++k) {
    std::vector<uint8_t> data(rng() % 200);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Blocks from 1 byte (a refill at almost every request) to the whole buffer.
    std::vector<int32_t> blocks(1 + rng() % 5);
    for (auto& n : blocks) n = 1 + static_cast<int32_t>(rng() % (rng() % 2 ? 64 : 9));
    const std::vector<Step> steps = Script(rng, 1 + static_cast<int>(rng() % 150));
    const std::string expected = RunModel(data, blocks, steps);
    ASSERT_EQ(RunReader(data, blocks, steps, false), expected) << "plain, case " << k;
    ASSERT_EQ(RunReader(data, blocks, steps, true), expected) << "fast, case " << k;
  }
}

}  // namespace
