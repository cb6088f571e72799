// Inflate throughput through the whole engine (input stream, refills, flushes with CRC-32 and
// progress, output stream) against zlib's inflate and libdeflate's, on large inputs.
//
//   inflate_bench [--runs N] [--mib M] [FILE...]
//
// Without files it uses two generated inputs of M MiB (default 64): text made of words, and
// binary data with short and window-wide repeats. Each input is compressed once with zlib at
// level 6 as raw deflate; the figures are MB/s of decompressed output, the median of N runs
// (default 7), and the engine's time relative to zlib's.
#include <zlib.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/unzip_helper.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Counts what it is given and keeps nothing: the engine's output side without a disk.
class CountingStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  // Reports the full count as written, so the caller sees a complete write although the bytes are
  // dropped.
  int32_t Write(const void*, int32_t count) override {
    total += count;
    return count;
  }
  // Ignores both arguments and answers with the bytes written so far, which is the position of a
  // stream that is only appended to.
  int32_t Seek(int32_t, uint16_t) override { return static_cast<int32_t>(total); }
  int64_t total = 0;
};

// Returns exactly size bytes, cutting the last word or number short if needed. The same seed gives
// the same text.
Bytes TextData(size_t size, uint32_t seed) {
  static const char* const words[] = {"scanner ", "driver ",  "orvex ",   "lumora ", "install ",
                                      "the ",     "of ",      "a ",       "\r\n",    "setup ",
                                      "window ",  "archive ", "entry ",   "deflate ", "block ",
                                      "Program ", "Manager ", "monitor ", "file ",   "data "};
  std::mt19937 rng(seed);
  Bytes d;
  d.reserve(size);
  while (d.size() < size) {
    const char* w = words[rng() % 20];
    while (*w && d.size() < size) d.push_back(static_cast<uint8_t>(*w++));
    // About one word in sixteen is followed by a number of one to five digits, which breaks up the
    // repeats of the small vocabulary.
    if (rng() % 16 == 0) {
      const std::string n = std::to_string(rng() % 100000);
      for (char c : n)
        if (d.size() < size) d.push_back(static_cast<uint8_t>(c));
    }
  }
  return d;
}

Bytes BinaryData(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes d;
  d.reserve(size);
  while (d.size() < size) {
    const uint32_t pick = rng() % 4;
    size_t len = 16 + rng() % 512;
    // The first 40000 bytes are built from fresh pieces, so a later copy can reach back a full
    // 32768 bytes without leaving the buffer. After that about a quarter of the pieces are fresh.
    // Their bytes take only 64 values, which leaves something for Huffman coding to gain.
    if (pick == 0 || d.size() < 40000) {
      while (len-- && d.size() < size) d.push_back(static_cast<uint8_t>(rng() % 64));
    } else {
      // The distance runs from 1 to 32768, the whole deflate window. The copy below looks back
      // from the growing end, so a distance shorter than the piece repeats itself: distance 1
      // fills the piece with the last byte.
      const size_t distance = 1 + rng() % std::min<size_t>(d.size() - 1, 32768);
      while (len-- && d.size() < size) d.push_back(d[d.size() - distance]);
    }
  }
  return d;
}

Bytes Compress(const Bytes& data) {
  z_stream s{};
  // Negative window bits select raw deflate with a 32 KiB window and no zlib header or trailer.
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound is large enough for the whole output, so one deflate call with Z_FINISH can complete
  // the stream. The buffer is cut to total_out afterwards.
  Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Needs at least one run, which main ensures by raising the count to 1. For an even count it takes
// the upper of the two middle times: with 4 runs, the third smallest.
template <class F>
double MedianSeconds(int runs, F run) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void Bench(const char* name, const Bytes& data, int runs) {
  const Bytes stream = Compress(data);
  // Taken from the original data, not from any decoder's output, so each of the three decoders is
  // checked independently.
  const uint32_t expected =
      static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));

  TMemoryStream input;
  input.Write(stream.data(), static_cast<int32_t>(stream.size()));
  uint32_t ours = 0;
  const double engine = MedianSeconds(runs, [&] {
    // Each run starts again from the beginning of the same compressed stream.
    input.SetPosition(0);
    TStream* inputVar = &input;
    CountingStream output;
    TAbUnzipHelper helper(inputVar, output, nullptr);
    helper.SetCompressedSize(static_cast<int32_t>(stream.size()));
    helper.SetUncompressedSize(static_cast<int32_t>(data.size()));
    // The callback does nothing.
    helper.OnProgress = [](uint8_t, bool&) {};
    ours = helper.Execute();
  });

  uint32_t theirs = 0;
  Bytes chunk(32768);
  const double zlib = MedianSeconds(runs, [&] {
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(stream.data());
    s.avail_in = static_cast<uInt>(stream.size());
    uLong crc = crc32(0, nullptr, 0);
    int rc;
    // Z_OK means there may be more output, so the chunk is reused. Z_STREAM_END ends the loop, and
    // so does an error, which then shows up as a wrong CRC.
    do {
      s.next_out = chunk.data();
      s.avail_out = static_cast<uInt>(chunk.size());
      rc = inflate(&s, Z_NO_FLUSH);
      // Only the bytes this call produced are hashed: with 768 of 32768 left unused, the first
      // 32000.
      crc = crc32(crc, chunk.data(), static_cast<uInt>(chunk.size() - s.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&s);
    theirs = static_cast<uint32_t>(crc);
  });

  // The output buffer and the decompressor are set up once, outside the timing. Each run
  // decompresses the whole input in one call and hashes it in a second pass, unlike the chunked
  // zlib loop.
  Bytes whole(data.size());
  uint32_t libdeflateCrc = 0;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const double libdeflate = MedianSeconds(runs, [&] {
    size_t n = 0;
    libdeflate_deflate_decompress(d, stream.data(), stream.size(), whole.data(), whole.size(), &n);
    libdeflateCrc = libdeflate_crc32(0, whole.data(), n);
  });
  libdeflate_free_decompressor(d);

  // Figures use millions of bytes while --mib counts units of 2^20, so the default 64 MiB input
  // prints as 67.1 MB.
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("%-10s %8.1f MB -> %7.1f MB  engine %7.1f MB/s  zlib %7.1f MB/s  libdeflate %7.1f MB/s"
              "  engine/zlib time %.2fx%s\n",
              name, mb, static_cast<double>(stream.size()) / 1e6, mb / engine, mb / zlib,
              mb / libdeflate, engine / zlib,
              ours == expected && theirs == expected && libdeflateCrc == expected ? ""
                                                                                  : "  CRC MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  size_t mib = 64;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, and max turns that into one run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
      mib = static_cast<size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::printf("median of %d runs; engine includes its CRC-32, zlib and libdeflate theirs\n", runs);
  if (files.empty()) {
    Bench("text", TextData(mib << 20, 1), runs);
    Bench("binary", BinaryData(mib << 20, 2), runs);
  }
  for (const std::string& f : files) {
    FILE* fp = std::fopen(f.c_str(), "rb");
    if (fp == nullptr) {
      std::fprintf(stderr, "inflate_bench: cannot open %s\n", f.c_str());
      return 2;
    }
    Bytes data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(fp);
    // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole name is
    // kept.
    Bench(f.substr(f.find_last_of('/') + 1).c_str(), data, runs);
  }
  return 0;
}
