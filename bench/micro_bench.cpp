// Micro-benchmarks (Google Benchmark): CRC-32 by both ways and zlib's, and each decoder through
// the whole engine from memory to memory, beside zlib and libdeflate on the same deflate data.
//
//   cmake --preset native -DORVEX_BENCH=ON && cmake --build --preset native --target micro_bench
//   build/native/bin/micro_bench [--benchmark_filter=REGEX]
//
// Legacy inputs are the largest entry of each method among the corpus archives.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "bench/read_file.h"
#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "tests/unit/engine/raw_zip_directory.h"
#include "tests/unit/zip/zip_test_writer.h"
#include "unzip/unzipper_component.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes on every platform: the output of mt19937 is fixed by the
// standard, and plain remainders are used instead of the library's distributions, whose results
// may differ. Drawing from a fixed list of 3000 words makes strings recur, which gives deflate
// matches to find.
Bytes Text(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    // n is drawn once, in the loop's initialiser, so a word has 2 + 0 to 2 + 8, that is 2 to 10,
    // letters.
    for (uint32_t k = 0, n = 2 + static_cast<uint32_t>(rng() % 9); k < n; ++k)
      w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  Bytes out;
  while (out.size() < size) {
    const std::string& w = words[rng() % words.size()];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 10 == 0 ? '\n' : ' ');
  }
  // The loop stops only after a whole word and its separator, so it may overshoot by a few bytes;
  // this cuts the text to exactly size.
  out.resize(size);
  return out;
}

// Negative window bits ask zlib for a raw stream without its header and trailer, the form a zip
// entry holds; 15 gives the full 32 KiB window.
Bytes RawDeflate(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound is asked after deflateInit2, so it accounts for these settings. A buffer of that
  // size lets the single Z_FINISH call below complete, with no output loop.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A sink that keeps nothing, as testing an entry does.
class NullStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  // Reports all count bytes as written, so a caller that compares the result with its request sees
  // no short write.
  int32_t Write(const void*, int32_t count) override { return count; }
  int32_t Seek(int32_t, uint16_t) override { return 0; }
};

// Makes a new input stream and a new helper for each call, so a benchmark that calls this in its
// loop times that set-up along with the decoding. The result is whatever Execute returns.
uint32_t RunEngine(const uint8_t* data, size_t size, TAbZipCompressionMethod method,
                   uint32_t outSize, uint32_t flags, bool fast = true) {
  TMemoryStream input;
  input.Write(data, static_cast<int32_t>(size));
  // Writing leaves the position behind the last byte; the engine has to read from the first.
  input.SetPosition(0);
  TStream* var = &input;
  TMemoryStream window;  // reduce and implode read back through the window stream
  NullStream sink;
  const bool legacy = method != cmDeflated && method != cmStored;
  // The cast gives both arms of the conditional the common type TStream; the two stream classes
  // are unrelated and would not compile together without it.
  TAbUnzipHelper helper(var, legacy ? static_cast<TStream&>(window) : sink, nullptr);
  helper.SetFastPaths(fast);
  helper.SetCompressionMethod(method);
  helper.SetCompressedSize(static_cast<int32_t>(size));
  helper.SetUncompressedSize(static_cast<int32_t>(outSize));
  // Bit 1 of the flags selects the dictionary and bit 2 the number of trees: flags 6 gives ds8K
  // and 3 trees, flags 0 gives ds4K and 2. Callers with deflated or stored data pass 0.
  helper.SetDictionarySize((flags & 2) ? ds8K : ds4K);
  helper.SetShannonFanoTreeCount((flags & 4) ? 3 : 2);
  return helper.Execute();
}

constexpr size_t kTextSize = 8 << 20;

// The text is built on the first call and shared by the benchmarks after that. Call this before
// the timing loop, or the first benchmark to run would also measure the making of 8 MiB of text.
const Bytes& SampleText() {
  static const Bytes text = Text(kTextSize, 1);
  return text;
}

// DoNotOptimize makes the result count as used; without it the compiler could drop a call whose
// value nobody reads.
void BM_CrcSliced(benchmark::State& state) {
  const Bytes& d = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(AbCrc32Sliced(0xFFFFFFFF, d.data(), d.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
void BM_CrcFolded(benchmark::State& state) {
  const Bytes& d = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(AbCrc32Folded(0xFFFFFFFF, d.data(), d.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
// The vector foldings, where the processor has them (the narrower way otherwise).
void BM_CrcFoldedUpTo(benchmark::State& state) {
  const Bytes& d = SampleText();
  // The width limit passed to the folding, 256 or 512 as registered below.
  const auto width = static_cast<unsigned>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(AbCrc32FoldedUpTo(width, 0xFFFFFFFF, d.data(), d.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
  // The label shows the width this machine offers, so that a 512 run which fell back to a narrower
  // way is not taken for a 512 result.
  state.SetLabel("widest here: " + std::to_string(AbCrc32FoldingWidth()));
}
// zlib's crc32 inverts the register itself on entry and exit, so it starts from 0 where the calls
// above pass 0xFFFFFFFF.
void BM_CrcZlib(benchmark::State& state) {
  const Bytes& d = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), static_cast<uInt>(d.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_CrcSliced);
BENCHMARK(BM_CrcFolded);
BENCHMARK(BM_CrcFoldedUpTo)->Arg(256)->Arg(512);
BENCHMARK(BM_CrcZlib);

// Deflate at level state.range(0): ours through the engine, zlib streaming, libdeflate whole.
void BM_InflateOurs(benchmark::State& state) {
  const Bytes& text = SampleText();
  // Compressed before the loop, so only decoding is timed.
  const Bytes z = RawDeflate(text, static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        RunEngine(z.data(), z.size(), cmDeflated, static_cast<uint32_t>(text.size()), 0));
  // Counts the bytes produced, not the compressed ones, so that rates compare across levels and
  // decoders.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The plain loops alone: what the fast ones gain.
void BM_InflateOursPlain(benchmark::State& state) {
  const Bytes& text = SampleText();
  const Bytes z = RawDeflate(text, static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        RunEngine(z.data(), z.size(), cmDeflated, static_cast<uint32_t>(text.size()), 0, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// The stream is set up and torn down in each iteration, as RunEngine makes a new helper each time.
// The CRC-32 of the output is timed too, as in the libdeflate run.
void BM_InflateZlib(benchmark::State& state) {
  const Bytes& text = SampleText();
  const Bytes z = RawDeflate(text, static_cast<int>(state.range(0)));
  Bytes out(text.size());
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<uint8_t*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    inflateEnd(&s);
    benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(out.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_InflateLibdeflate(benchmark::State& state) {
  const Bytes& text = SampleText();
  const Bytes z = RawDeflate(text, static_cast<int>(state.range(0)));
  Bytes out(text.size());
  // One decompressor serves all iterations, so its allocation stays outside the measured time.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    libdeflate_deflate_decompress(d, z.data(), z.size(), out.data(), out.size(), nullptr);
    benchmark::DoNotOptimize(libdeflate_crc32(0, out.data(), out.size()));
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InflateOurs)->Arg(1)->Arg(6)->Arg(9);
BENCHMARK(BM_InflateOursPlain)->Arg(1)->Arg(6)->Arg(9);
BENCHMARK(BM_InflateZlib)->Arg(1)->Arg(6)->Arg(9);
BENCHMARK(BM_InflateLibdeflate)->Arg(1)->Arg(6)->Arg(9);

void BM_Stored(benchmark::State& state) {
  const Bytes& text = SampleText();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        RunEngine(text.data(), text.size(), cmStored, static_cast<uint32_t>(text.size()), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Stored);

// Loading a directory of many small entries, and tagging them all, as every run of the tool
// begins: the part of a run with workers that one thread does alone. The archive holds empty
// stored entries named as a source tree's files are.
std::string ManyEntriesArchive(int count) {
  std::vector<zip_test::Entry> entries;
  for (int i = 0; i < count; ++i) {
    char name[64];
    // The full index in the last part keeps the names unique, while the remainders spread them
    // over 37 x 5 = 185 directories: entry 100 becomes d26/s0/f00100.txt.
    std::snprintf(name, sizeof name, "d%02d/s%d/f%05d.txt", i % 37, i % 5, i);
    entries.push_back(zip_test::Named(name, ""));
    entries.back().versionMadeBy = 0x031E;
    entries.back().externalAttributes = 0x81A40000;
  }
  return zip_test::Build(entries);
}

void BM_LoadDirectory(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("micro_bench_" + std::to_string(count) + ".zip");
  {
    // The inner block closes the file, and so flushes it, before the first OpenArchive reads it.
    std::ofstream out(path, std::ios::binary);
    const std::string zip = ManyEntriesArchive(count);
    out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
  }
  for (auto _ : state) {
    // A new object in each iteration makes every pass load the directory from the start; its
    // destruction is timed as well.
    TAbUnZipper unzipper(nullptr);
    unzipper.OpenArchive(path.string());
    unzipper.TagItems("*.*");
    benchmark::DoNotOptimize(unzipper.GetCount());
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_LoadDirectory)->Arg(2307);

#ifdef ORVEX_CORPUS_DIR
// The largest entry of the given method (1 shrunk, 2 to 5 reduced, 6 imploded) in the archive.
void LegacyBench(benchmark::State& state, const char* archive, uint32_t method) {
  const Bytes zip = bench::ReadFile(std::string(ORVEX_CORPUS_DIR) + "/" + archive);
  raw_zip::Entry best;
  // An entry replaces best only when strictly larger, so the first of equals stays and an empty
  // entry is never chosen. That lets a size of 0 after the loop mean that nothing was found.
  for (const raw_zip::Entry& e : raw_zip::ListEntries(zip))
    if (e.method == method && e.dataOffset != 0 && e.uncompressedSize > best.uncompressedSize)
      best = e;
  if (best.uncompressedSize == 0) {
    state.SkipWithError("no such entry in the corpus");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(RunEngine(zip.data() + best.dataOffset, best.compressedSize,
                                       static_cast<TAbZipCompressionMethod>(method),
                                       best.uncompressedSize, best.flags));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * best.uncompressedSize));
}
// The last argument is the zip method number, cast straight to the engine's enumeration, so
// reduced1 is method 2 and reduced4 is method 5. Both imploded cases are method 6; their
// dictionary and tree count come from the entry's own flags in RunEngine.
BENCHMARK_CAPTURE(LegacyBench, shrunk, "defacto2-server/PKZ110ES.ZIP", 1);
BENCHMARK_CAPTURE(LegacyBench, reduced1, "defacto2-server/PKZ90B1.ZIP", 2);
BENCHMARK_CAPTURE(LegacyBench, reduced4, "defacto2-server/PKZ90B4.ZIP", 5);
BENCHMARK_CAPTURE(LegacyBench, imploded_4k2, "defacto2-server/PKZ110EI.ZIP", 6);
BENCHMARK_CAPTURE(LegacyBench, imploded_8k3, "commons-compress/lorem-ipsum-implode.zip", 6);
#endif

}  // namespace

BENCHMARK_MAIN();
