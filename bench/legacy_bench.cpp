// Throughput of the legacy methods (shrink, reduce, implode) through the whole engine, on the
// entries of real archives, with a fingerprint of everything a caller can see: the CRC-32, the
// output bytes, the progress percentages in their order, and the target's write calls.
//
//   legacy_bench [--runs N] [--min-size BYTES] [ZIP...]
//
// Without files it takes the PKZIP archives of the corpus (when the build knows where it is).
// Figures are MB/s of decompressed output, the median of N runs (default 5), for every entry
// of at least BYTES (default 65536) bytes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;

using raw_zip::Entry;
using raw_zip::ListEntries;

// FNV-1a, for fingerprints.
struct Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  void Add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
};

// A memory target that also fingerprints its Seek and Write calls.
class RecordingTarget : public TMemoryStream {
public:
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t at = Position();
    calls.Add(&at, sizeof at);
    calls.Add(&count, sizeof count);
    ++writes;
    return TMemoryStream::Write(buffer, count);
  }
  Hash calls;
  int writes = 0;
};

struct Outcome {
  uint32_t crc = 0;
  uint64_t output = 0;
  uint64_t progress = 0;
  int progressCalls = 0;
  uint64_t targetCalls = 0;
  int targetWrites = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(const Bytes& zip, const Entry& e) {
  TMemoryStream input;
  input.Write(zip.data(), static_cast<int32_t>(zip.size()));
  input.SetPosition(static_cast<int32_t>(e.dataOffset));
  TStream* inputVar = &input;
  RecordingTarget output;
  Hash progress;
  Outcome o;
  {
    TAbUnzipHelper helper(inputVar, output, nullptr);
    helper.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(e.method));
    helper.SetCompressedSize(static_cast<int32_t>(e.compressedSize));
    helper.SetUncompressedSize(static_cast<int32_t>(e.uncompressedSize));
    helper.SetDictionarySize((e.flags & 2) ? ds8K : ds4K);
    helper.SetShannonFanoTreeCount((e.flags & 4) ? 3 : 2);
    helper.OnProgress = [&](uint8_t p, bool&) {
      progress.Add(&p, 1);
      ++o.progressCalls;
    };
    o.crc = helper.Execute();
  }
  Hash out;
  out.Add(output.Bytes().data(), output.Bytes().size());
  o.output = out.h;
  o.progress = progress.h;
  o.targetCalls = output.calls.h;
  o.targetWrites = output.writes;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  uint32_t minSize = 65536;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--min-size") == 0 && i + 1 < argc) {
      minSize = static_cast<uint32_t>(std::max(0, std::atoi(argv[++i])));
    } else {
      files.emplace_back(argv[i]);
    }
  }
#ifdef ORVEX_CORPUS_DIR
  if (files.empty()) {
    for (const char* name : {"PKZ110ES.ZIP", "PKZ90B1.ZIP", "PKZ90B2.ZIP", "PKZ90B3.ZIP",
                             "PKZ90B4.ZIP", "PKZ110.ZIP", "IMPLODE.ZIP"})
      files.push_back(std::string(ORVEX_CORPUS_DIR) + "/defacto2-server/" + name);
  }
#endif
  if (files.empty()) {
    std::fprintf(stderr, "usage: legacy_bench [--runs N] [--min-size BYTES] ZIP...\n");
    return 2;
  }
  std::printf("median of %d runs; fingerprint = crc output progress(calls) target-writes(calls)\n",
              runs);
  for (const std::string& f : files) {
    const Bytes zip = bench::ReadFile(f);
    if (zip.empty()) {
      std::fprintf(stderr, "legacy_bench: cannot read %s\n", f.c_str());
      return 2;
    }
    const std::string archive = f.substr(f.find_last_of('/') + 1);
    for (const Entry& e : ListEntries(zip)) {
      if (e.method < cmShrunk || e.method > cmImploded || e.flags & 1) continue;
      if (e.uncompressedSize < minSize || e.dataOffset == 0) continue;
      if (e.dataOffset + e.compressedSize > zip.size()) continue;
      Outcome first;
      std::vector<double> t;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = RunOnce(zip, e);
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r == 0) first = o;
        if (!(o == first)) std::printf("  run %d differs\n", r);
      }
      std::sort(t.begin(), t.end());
      const double mb = static_cast<double>(e.uncompressedSize) / 1e6;
      std::printf("%-13s %-10s method %u  %6.2f MB  %7.1f MB/s  %08x %016llx %016llx(%d) "
                  "%016llx(%d)%s\n",
                  archive.c_str(), e.name.c_str(), e.method, mb, mb / t[t.size() / 2], first.crc,
                  static_cast<unsigned long long>(first.output),
                  static_cast<unsigned long long>(first.progress), first.progressCalls,
                  static_cast<unsigned long long>(first.targetCalls), first.targetWrites,
                  first.crc == e.crc ? "" : "  CRC MISMATCH");
    }
  }
  return 0;
}
