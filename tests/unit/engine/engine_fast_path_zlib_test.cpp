// The engine's fast loops against its plain ones, which they must not be told apart from: on
// many deflate streams (zlib's, at every level, cut short, damaged), with declared sizes below,
// at and above the truth and with a progress handler that aborts, both runs must give the same
// trace of everything a caller can see: every input read and output write in order (position,
// size, bytes), every progress call, the CRC-32 or the exception's class and message.
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "tests/support/corpus.h"
#include "tests/unit/engine/engine_test_support.h"
#include "tests/unit/engine/manifest_entry.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using engine_test::Bytes;
using engine_test::DeflateWriter;

// Appends every call to a shared trace.
struct Trace {
  std::string events;
  void Add(char kind, int32_t a, int32_t b, const void* data = nullptr, int32_t n = 0) {
    events += kind;
    events += std::to_string(a) + ',' + std::to_string(b) + ':';
    if (data != nullptr) events.append(static_cast<const char*>(data), static_cast<size_t>(n));
    events += '\n';
  }
};

class TracedInput : public TMemoryStream {
public:
  explicit TracedInput(Trace& t) : trace_(t) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t at = TMemoryStream::Seek(0, soFromCurrent);
    const int32_t n = TMemoryStream::Read(buffer, count);
    trace_.Add('R', at, n);
    return n;
  }

private:
  Trace& trace_;
};

// Refuses the write numbered failAt (from 0), once, and takes the others: a full disk that
// frees up again.
class TracedOutput : public TMemoryStream {
public:
  TracedOutput(Trace& t, int failAt) : trace_(t), failAt_(failAt) {}
  int32_t Write(const void* buffer, int32_t count) override {
    trace_.Add('W', TMemoryStream::Seek(0, soFromCurrent), count, buffer, count);
    if (writes_++ == failAt_) return 0;
    return TMemoryStream::Write(buffer, count);
  }

private:
  Trace& trace_;
  int failAt_;
  int writes_ = 0;
};

struct Case {
  Bytes stream;
  int32_t compressedSize;
  int32_t uncompressedSize;
  int abortAt;  // the percentage at which the handler aborts; -1 never
  bool declare;
  TAbZipCompressionMethod method = cmDeflated;
  TAbZipDictionarySize dictionary = ds4K;
  uint8_t trees = 2;
  int failWrite = -1;
};

std::string TraceOnce(const Case& c, bool fast) {
  Trace trace;
  TracedInput input(trace);
  input.Write(c.stream.data(), static_cast<int32_t>(c.stream.size()));
  input.SetPosition(0);
  TracedOutput output(trace, c.failWrite);
  TStream* var = &input;
  TAbUnzipHelper helper(var, output, nullptr);
  helper.SetFastPaths(fast);
  helper.SetCompressionMethod(c.method);
  helper.SetDictionarySize(c.dictionary);
  helper.SetShannonFanoTreeCount(c.trees);
  helper.SetCompressedSize(c.compressedSize);
  if (c.declare) helper.SetUncompressedSize(c.uncompressedSize);
  helper.OnProgress = [&](uint8_t p, bool& abort) {
    trace.Add('P', p, 0);
    if (p >= c.abortAt && c.abortAt >= 0) abort = true;
  };
  try {
    const uint32_t crc = helper.Execute();
    trace.Add('C', static_cast<int32_t>(crc), helper.GetOutputLimitReached());
  } catch (const std::exception& e) {
    trace.events += std::string("E") + typeid(e).name() + ':' + e.what() + '\n';
  }
  return trace.events;
}

// The fast run, with each build of the fast inflate loop where there are two (they must agree).
std::string TraceOf(const Case& c, bool fast) {
  if (!fast) return TraceOnce(c, false);
  TAbUnzipHelper::AllowBmi2Inflate(false);
  const std::string other = TraceOnce(c, true);
  TAbUnzipHelper::AllowBmi2Inflate(true);
  const std::string trace = TraceOnce(c, true);
  EXPECT_EQ(other, trace) << "the two builds of the fast inflate loop differ";
  return trace;
}

Bytes Deflate(const Bytes& data, int level, int strategy) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, strategy);
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

Bytes Sample(std::mt19937& rng, size_t size) {
  Bytes out;
  const int kind = static_cast<int>(rng() % 3);
  while (out.size() < size) {
    if (kind == 0) {
      out.push_back(static_cast<uint8_t>('a' + rng() % 6));  // short alphabet: many matches
    } else if (kind == 1) {
      out.push_back(static_cast<uint8_t>(rng()));  // noise: literals, stored blocks
    } else if (!out.empty() && rng() % 4 != 0) {
      // Repeats from far and near, distance 1 included.
      const size_t dist = 1 + rng() % std::min<size_t>(out.size(), 32768);
      const size_t len = 3 + rng() % 300;
      for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
    } else {
      out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

TEST(EngineFastPaths, InflateTracesMatchThePlainLoopOnManyStreams) {
  std::mt19937 rng(2024);
  const size_t sizes[] = {0, 1, 100, 4095, 33000, 70000, 200000};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  for (size_t size : sizes) {
    for (int level = 0; level <= 9; level += 3) {
      for (int strategy : strategies) {
        const Bytes data = Sample(rng, size);
        const Bytes z = Deflate(data, level, strategy);
        const auto n = static_cast<int32_t>(z.size());
        const auto u = static_cast<int32_t>(data.size());
        std::vector<Case> variants = {
            {z, n, u, -1, true},
            {z, n, u, -1, false},
            {z, n, u / 2, -1, true},     // declared below the truth
            {z, n, u + 1000, -1, true},  // above it
            {z, n, u, static_cast<int>(rng() % 100), true},
            {z, n + 100, u, -1, true},  // the input stream ends first
        };
        if (n > 4) {
          const int32_t cut = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n - 1));
          variants.push_back({Bytes(z.begin(), z.begin() + cut), cut, u, -1, true});
          variants.push_back({Bytes(z.begin(), z.begin() + cut), n, u, -1, true});
          Bytes damaged = z;
          for (int k = 0; k < 3; ++k)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          variants.push_back({damaged, n, u, -1, true});
        }
        for (const Case& c : variants) {
          ASSERT_EQ(TraceOf(c, true), TraceOf(c, false))
              << "size " << size << " level " << level << " strategy " << strategy;
        }
      }
    }
  }
  // Random byte strings: mostly bad data, some of it decoding a while first.
  for (int k = 0; k < 400; ++k) {
    Bytes junk(1 + rng() % 3000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    const Case c{junk, static_cast<int32_t>(junk.size()), 50000, -1, true};
    ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << k;
  }
}

// Codes of every length up to 15 bits, so that the fast loop meets symbols whose bits do not
// all fit one top-up: literal/length and distance codes each a ladder of lengths 1 to 14 with
// two codes of 15 (a complete code), random symbols and extra bits, cut and declared at random.
TEST(EngineFastPaths, InflateTracesMatchThePlainLoopOnCodesUpToFifteenBits) {
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    // Literal/length: 'a', 256 (end), 257 (length 3), 'b'..'k', 258, 285 (length 258), then two
    // of 15 bits; which symbol sits on which rung changes from round to round.
    std::vector<int> ladder = {'a', 257, 'b', 'c', 'd', 'e', 'f',
                               'g', 'h', 'i', 'j', 258, 285, 'k'};
    std::shuffle(ladder.begin(), ladder.end(), rng);
    std::vector<int> lit(286, 0);
    for (size_t k = 0; k < ladder.size(); ++k)
      lit[static_cast<size_t>(ladder[k])] = static_cast<int>(k) + 1;
    lit['x'] = 15;
    lit[256] = 15;  // the end code is the rarest
    std::vector<int> dist(30, 0);
    for (int k = 0; k < 14; ++k) dist[static_cast<size_t>(k)] = k + 1;
    dist[14] = 15;
    dist[29] = 15;
    DeflateWriter w;
    w.Bits(1, 1).Bits(2, 2);  // final dynamic block
    const engine_test::DynamicCodes c = engine_test::WriteDynamicHeader(w, lit, dist);
    const int symbols[] = {'a', 'b', 'c', 'x', 'k', 257, 258, 285};
    const int distances[] = {0, 1, 3, 7, 12, 13, 14, 29};
    const int count = 200 + static_cast<int>(rng() % 4000);
    for (int n = 0; n < count; ++n) {
      const int symbol = symbols[rng() % std::size(symbols)];
      engine_test::Lit(w, c, symbol);
      if (symbol < 256) continue;
      const int d = distances[rng() % std::size(distances)];
      engine_test::Dist(w, c, d);
      const int extra = d < 4 ? 0 : (d - 2) / 2;
      w.Bits(static_cast<uint32_t>(rng()) & ((1u << extra) - 1), extra);
    }
    engine_test::Lit(w, c, 256);
    const Bytes z = w.Data();
    const auto n = static_cast<int32_t>(z.size());
    const int32_t cut = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
    for (const Case& k : {Case{z, n, 1 << 20, -1, false}, Case{z, n, 5000, -1, true},
                          Case{Bytes(z.begin(), z.begin() + cut), cut, 1 << 20, -1, true},
                          Case{z, n, 1 << 20, static_cast<int>(rng() % 100), true}}) {
      ASSERT_EQ(TraceOf(k, true), TraceOf(k, false)) << "round " << round;
    }
  }
}

// The end of a stream is where the plain loop's requests meet the end of the input: a short
// stream of long codes cut at every length, given as all of the entry's data or followed by
// more, so that the last symbols are read from a partial accumulator, by a refill or from the
// repeated last byte.
TEST(EngineFastPaths, InflateTracesMatchThePlainLoopAtEveryCut) {
  std::mt19937 rng(8);
  std::vector<int> lit(286, 0);
  const int ladder[] = {'a', 257, 'b', 'c', 258, 'd', 'e', 'f', 'g', 285, 'h', 'i', 'j', 'k'};
  for (size_t k = 0; k < std::size(ladder); ++k)
    lit[static_cast<size_t>(ladder[k])] = static_cast<int>(k) + 1;
  lit['x'] = 15;
  lit[256] = 15;
  std::vector<int> dist(30, 0);
  for (int k = 0; k < 14; ++k) dist[static_cast<size_t>(k)] = k + 1;
  dist[14] = 15;
  dist[29] = 15;
  DeflateWriter w;
  w.Bits(0, 1).Bits(2, 2);  // a dynamic block that is not the last
  const engine_test::DynamicCodes c = engine_test::WriteDynamicHeader(w, lit, dist);
  const int symbols[] = {'a', 'x', 'k', 'j', 257, 258, 285};
  for (int n = 0; n < 300; ++n) {
    const int symbol = symbols[rng() % std::size(symbols)];
    engine_test::Lit(w, c, symbol);
    if (symbol < 256) continue;
    const int d = static_cast<int>(rng() % 15) + (rng() % 2 ? 0 : 15 - 1);
    const int code = d < 15 ? d : 29;
    engine_test::Dist(w, c, code);
    const int extra = code < 4 ? 0 : (code - 2) / 2;
    w.Bits(static_cast<uint32_t>(rng()) & ((1u << extra) - 1), extra);
  }
  engine_test::Lit(w, c, 256);
  w.Bits(1, 1).Bits(1, 2);  // a last, fixed block: the end code alone
  w.Bits(0, 7);
  const Bytes z = w.Data();
  const auto n = static_cast<int32_t>(z.size());
  for (int32_t cut = 1; cut <= n; ++cut) {
    const Bytes part(z.begin(), z.begin() + cut);
    for (const Case& k :
         {Case{part, cut, 1 << 20, -1, false}, Case{part, cut + 5000, 1 << 20, -1, true}}) {
      ASSERT_EQ(TraceOf(k, true), TraceOf(k, false)) << "cut " << cut;
    }
  }
}

// The lengths of a dynamic header are read in words where 8 input bytes are at hand and with
// the bit reader's own requests near a refill: a header that uses every repeat code (16 after
// a length, 17 and 18 for zeros, runs crossing from the literal to the distance lengths) is put
// across the input buffer's end at every byte offset and four bit phases, behind a stored
// block that fills the buffer up to it.
TEST(EngineFastPaths, InflateTracesMatchThePlainLoopWithTheHeaderAcrossARefill) {
  // Code-length code: 1, 14..18 five bits, the other lengths four (a complete code).
  std::vector<int> clen(19, 4);
  for (int symbol : {1, 14, 15, 16, 17, 18}) clen[static_cast<size_t>(symbol)] = 5;
  const std::vector<uint32_t> clenCode = engine_test::CanonicalCodes(clen);
  // Literal/length: 'a'..'n' and 258 four bits, 256 and 257 five (complete); distance: 0..3
  // two bits, then zeros to 29, so that the run of zeros after 258 reaches into them.
  std::vector<int> lit(286, 0);
  for (int symbol = 'a'; symbol <= 'n'; ++symbol) lit[static_cast<size_t>(symbol)] = 4;
  lit[256] = 5;
  lit[257] = 5;
  lit[258] = 4;
  std::vector<int> dist(30, 0);
  for (int k = 0; k < 4; ++k) dist[static_cast<size_t>(k)] = 2;
  std::vector<int> all(lit);
  all.insert(all.end(), dist.begin(), dist.end());
  auto writeHeader = [&](DeflateWriter& w) {
    w.Bits(1, 1).Bits(2, 2);  // final dynamic block
    w.Bits(286 - 257, 5);     // HLIT
    w.Bits(30 - 1, 5);        // HDIST
    w.Bits(19 - 4, 4);        // HCLEN: all 19
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order) w.Bits(static_cast<uint32_t>(clen[static_cast<size_t>(symbol)]), 3);
    auto code = [&](int symbol) {
      w.Code(clenCode[static_cast<size_t>(symbol)], clen[static_cast<size_t>(symbol)]);
    };
    // Runs as an encoder sends them: 18 and 17 for zeros, 16 to repeat the length before.
    for (size_t i = 0; i < all.size();) {
      size_t run = 1;
      while (i + run < all.size() && all[i + run] == all[i]) ++run;
      if (all[i] == 0 && run >= 11) {
        run = std::min<size_t>(run, 138);
        code(18);
        w.Bits(static_cast<uint32_t>(run - 11), 7);
      } else if (all[i] == 0 && run >= 3) {
        code(17);
        w.Bits(static_cast<uint32_t>(run - 3), 3);
      } else if (all[i] != 0 && run >= 4) {
        run = std::min<size_t>(run, 7);
        code(all[i]);
        code(16);
        w.Bits(static_cast<uint32_t>(run - 4), 2);
      } else {
        run = 1;
        code(all[i]);
      }
      i += run;
    }
  };
  const std::vector<uint32_t> litCode = engine_test::CanonicalCodes(lit);
  const std::vector<uint32_t> distCode = engine_test::CanonicalCodes(dist);
  for (int phase = 0; phase < 4; ++phase) {
    for (int offset = -90; offset <= 8; ++offset) {
      DeflateWriter w;
      // A stored block that ends `offset` bytes from the first refill.
      const int stored = TAbUnzipHelper::InputBufferSize - 5 + offset;
      w.Bits(0, 1).Bits(0, 2).Align();
      w.Bits(static_cast<uint32_t>(stored), 16).Bits(static_cast<uint32_t>(~stored & 0xFFFF), 16);
      for (int k = 0; k < stored; ++k) w.Byte(static_cast<uint8_t>('a' + k % 14));
      // Empty fixed blocks move the header by 10 bits each.
      for (int k = 0; k < phase; ++k) w.Bits(0, 1).Bits(1, 2).Bits(0, 7);
      writeHeader(w);
      for (int k = 0; k < 40; ++k) {
        const int symbol = 'a' + k % 14;
        w.Code(litCode[static_cast<size_t>(symbol)], lit[static_cast<size_t>(symbol)]);
        if (k % 5 == 4) {
          w.Code(litCode[257], lit[257]);
          w.Code(distCode[static_cast<size_t>(k % 4)], dist[static_cast<size_t>(k % 4)]);
        }
      }
      w.Code(litCode[256], lit[256]);
      const Bytes z = w.Data();
      const auto n = static_cast<int32_t>(z.size());
      for (const Case& k : {Case{z, n, 1 << 20, -1, false}, Case{z, n + 3, 1 << 20, -1, false}}) {
        const std::string plain = TraceOf(k, false);
        ASSERT_EQ(TraceOf(k, true), plain) << "phase " << phase << " offset " << offset;
        // The stream is good: it decodes to its end.
        ASSERT_NE(plain.find("\nC"), std::string::npos)
            << "phase " << phase << " offset " << offset;
      }
    }
  }
}

// A code-length code of a single code of length 1 reads either bit as that code: lengths
// sent with both bit values, of a symbol whose lengths leave the codes empty (0), over-full
// (8) or repeated (16, 17, 18).
TEST(EngineFastPaths, InflateTracesMatchThePlainLoopWithAOneCodeCodeLengthCode) {
  std::mt19937 rng(19);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int only : {0, 8, 16, 17, 18}) {
    for (int round = 0; round < 8; ++round) {
      DeflateWriter w;
      w.Bits(1, 1).Bits(2, 2);  // final dynamic block
      w.Bits(0, 5);             // HLIT: 257
      w.Bits(0, 5);             // HDIST: 1
      w.Bits(19 - 4, 4);        // HCLEN: all 19
      for (int symbol : order) w.Bits(symbol == only ? 1 : 0, 3);
      // Each bit is a code-length symbol (with its extra bits for a repeat).
      for (int k = 0; k < 400; ++k) w.Bits(rng() & 1, 1);
      const Bytes z = w.Data();
      const auto n = static_cast<int32_t>(z.size());
      const Case c{z, n, 1 << 16, -1, true};
      ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << "symbol " << only << " round " << round;
    }
  }
}

// Reduce and implode decode any bits at all, so random input drives their matches through every
// distance, length and position, and implode's symbol lookup through damaged and overlapping
// trees; declared sizes from tiny (a new percentage every few bytes)
// to beyond what the data gives, with and without an abort.
TEST(EngineFastPaths, LegacyMatchTracesMatchTheByteWiseCopy) {
  std::mt19937 rng(404);
  struct Method {
    TAbZipCompressionMethod method;
    TAbZipDictionarySize dictionary;
    uint8_t trees;
  };
  const Method methods[] = {{cmReduced1, ds4K, 2}, {cmReduced2, ds4K, 2}, {cmReduced3, ds4K, 2},
                            {cmReduced4, ds4K, 2}, {cmImploded, ds4K, 2}, {cmImploded, ds8K, 2},
                            {cmImploded, ds4K, 3}, {cmImploded, ds8K, 3}};
  for (const Method& m : methods) {
    for (int k = 0; k < 40; ++k) {
      // Every third case refuses one of the first writes to the target, which come only once
      // 40960 bytes have been produced.
      const bool failing = k % 3 == 0;
      Bytes junk(failing ? 50000 + rng() % 30000 : 1 + rng() % 20000);
      for (auto& b : junk) b = static_cast<uint8_t>(rng());
      // Sparse bits make long literal runs and long matches in reduce; dense ones, implode's.
      if (k % 2 == 1)
        for (auto& b : junk) b = static_cast<uint8_t>(b & rng() & rng());
      const auto n = static_cast<int32_t>(junk.size());
      const int32_t sizes[] = {1, 150, 3000, 40000, 100000, 1 << 21};
      const int32_t u = failing ? 1 << 21 : sizes[rng() % std::size(sizes)];
      const int abortAt = k % 5 == 0 ? static_cast<int>(rng() % 100) : -1;
      const int failWrite = failing ? static_cast<int>(rng() % 3) : -1;
      const Case c{junk, n, u, abortAt, true, m.method, m.dictionary, m.trees, failWrite};
      ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << "method " << m.method << " case " << k;
    }
  }
}

// The window loops of reduce and implode stop before the chunk's end, the output mark and the
// bounds of a match in one step, and hand back what the byte-wise path would have left: declared
// sizes just around a chunk's end, the output buffer's size and the window's, with and without
// a handler that aborts, put those edges where the data is.
TEST(EngineFastPaths, LegacyWindowLoopTracesMatchAtChunkAndMarkEdges) {
  std::mt19937 rng(707);
  struct Method {
    TAbZipCompressionMethod method;
    TAbZipDictionarySize dictionary;
    uint8_t trees;
  };
  const Method methods[] = {
      {cmReduced1, ds4K, 2}, {cmReduced4, ds4K, 2}, {cmImploded, ds4K, 2}, {cmImploded, ds8K, 3}};
  const int32_t sizes[] = {8191, 8192, 8193, 32767, 32768, 32769, 40959, 40960, 40961, 65537};
  for (const Method& m : methods) {
    for (int k = 0; k < 12; ++k) {
      Bytes junk(20000 + rng() % 20000);
      for (auto& b : junk) b = static_cast<uint8_t>(rng());
      // Sparse bits: long literal runs and long matches in reduce; dense ones, implode's.
      if (k % 2 == 1)
        for (auto& b : junk) b = static_cast<uint8_t>(b & rng() & rng());
      const auto n = static_cast<int32_t>(junk.size());
      for (const int32_t u : sizes) {
        // An abort shows when each percentage was reported, between the target's writes.
        for (const int abortAt : {-1, static_cast<int>(rng() % 100)}) {
          const Case c{junk, n, u, abortAt, true, m.method, m.dictionary, m.trees};
          ASSERT_EQ(TraceOf(c, true), TraceOf(c, false))
              << "method " << m.method << " case " << k << " size " << u << " abort " << abortAt;
        }
      }
    }
  }
}

// Shrink streams of the kind an encoder makes, more or less: literals, codes of strings defined
// a moment ago (and the one this very step defines), the widening and the partial clear at
// random; junk after the first damage, which the decoder must meet the same way on both paths.
Bytes ShrinkLike(std::mt19937& rng, int codes) {
  DeflateWriter w;
  int width = 9;
  int next = 257;
  for (int n = 0; n < codes; ++n) {
    const auto r = static_cast<uint32_t>(rng() % 1000);
    if (r < 4 && width < 13) {
      w.Bits(256, width).Bits(1, width);  // wider codes
      ++width;
    } else if (r < 6) {
      w.Bits(256, width).Bits(2, width);  // partial clear
      next = 257 + static_cast<int>(rng() % 64);
    } else if (r < 250) {
      w.Bits(static_cast<uint32_t>('a' + rng() % 8), width);  // a literal
    } else {
      const int top = std::min(next, (1 << width) - 1);
      const int back = 1 + static_cast<int>(rng() % (r < 300 ? 4 : 2000));
      w.Bits(static_cast<uint32_t>(std::max(257, top - back + 1)), width);
    }
    if (next < 8192) ++next;
  }
  return w.Data();
}

TEST(EngineFastPaths, ShrinkTracesMatchThePlainLoop) {
  std::mt19937 rng(515);
  for (int k = 0; k < 120; ++k) {
    const Bytes z = ShrinkLike(rng, 50 + static_cast<int>(rng() % 40000));
    const auto n = static_cast<int32_t>(z.size());
    const int32_t sizes[] = {1, 150, 3000, 40000, 100000, 1 << 21};
    const int32_t u = sizes[rng() % std::size(sizes)];
    std::vector<Case> variants = {
        {z, n, u, -1, true, cmShrunk},
        {z, n, u, -1, false, cmShrunk},
        {z, n, u, static_cast<int>(rng() % 100), true, cmShrunk},
        {z, n + 100, u, -1, true, cmShrunk},  // the input stream ends first
    };
    const int32_t cut = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
    variants.push_back({Bytes(z.begin(), z.begin() + cut), cut, u, -1, true, cmShrunk});
    Bytes damaged = z;
    for (int d = 0; d < 3; ++d)
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    variants.push_back({damaged, n, u, -1, true, cmShrunk});
    variants.push_back({z, n, 1 << 21, -1, true, cmShrunk, ds4K, 2, static_cast<int>(rng() % 3)});
    for (const Case& c : variants) ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << "case " << k;
  }
  for (int k = 0; k < 200; ++k) {
    Bytes junk(1 + rng() % 5000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    const Case c{junk, static_cast<int32_t>(junk.size()), 1 << 21, -1, true, cmShrunk};
    ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << "junk " << k;
  }
}

// The real shrunk, reduced and imploded entries of the corpus: whole, declared too small or too
// large, cut, damaged, aborted at a percentage, with a refused write.
TEST(EngineFastPaths, LegacyCorpusTracesMatchThePlainLoops) {
  std::vector<test_support::ManifestRow> manifest;
  ORVEX_READ_MANIFEST_OR_SKIP(manifest);
  std::mt19937 rng(616);
  std::set<std::string> archives;
  for (const test_support::ManifestRow& row : manifest)
    if (row.method >= cmShrunk && row.method <= cmImploded && row.password == "-")
      archives.insert(row.archive);
  ASSERT_FALSE(archives.empty());
  int entries = 0;
  for (const std::string& archive : archives) {
    const auto zip = test_support::ReadCorpusFile(archive);
    ASSERT_TRUE(zip) << archive;
    for (const raw_zip::Entry& e : raw_zip::ListEntries(*zip)) {
      if (e.method < cmShrunk || e.method > cmImploded || (e.flags & 1) || e.dataOffset == 0 ||
          e.dataOffset + e.compressedSize > zip->size() || e.compressedSize == 0)
        continue;
      // Large archives hold many entries of the same kind: a sample of them is enough.
      if (++entries > 40 && rng() % 8 != 0) continue;
      const Bytes z(zip->begin() + static_cast<std::ptrdiff_t>(e.dataOffset),
                    zip->begin() + static_cast<std::ptrdiff_t>(e.dataOffset + e.compressedSize));
      const auto n = static_cast<int32_t>(z.size());
      const auto u = static_cast<int32_t>(e.uncompressedSize);
      const auto method = static_cast<TAbZipCompressionMethod>(e.method);
      const TAbZipDictionarySize dictionary = (e.flags & 2) ? ds8K : ds4K;
      const uint8_t trees = (e.flags & 4) ? 3 : 2;
      const int32_t cut = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
      Bytes damaged = z;
      damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      const Case variants[] = {
          {z, n, u, -1, true, method, dictionary, trees},
          {z, n, u / 2, -1, true, method, dictionary, trees},
          {z, n, u + 1000, -1, true, method, dictionary, trees},
          {z, n, u, static_cast<int>(rng() % 100), true, method, dictionary, trees},
          {Bytes(z.begin(), z.begin() + cut), cut, u, -1, true, method, dictionary, trees},
          {damaged, n, u, -1, true, method, dictionary, trees},
          {z, n, u, -1, true, method, dictionary, trees, static_cast<int>(rng() % 4)},
      };
      for (const Case& c : variants)
        ASSERT_EQ(TraceOf(c, true), TraceOf(c, false)) << archive << ": " << e.name;
    }
  }
  EXPECT_GT(entries, 0);
}

}  // namespace
