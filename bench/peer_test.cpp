// A yardstick for whole-process figures: tests every entry of an archive the way a whole-buffer
// decoder does, with zlib or with libdeflate. It reads the archive into memory at once, walks its
// central directory independently of the library, inflates each deflated entry into a buffer of
// its declared size and checks the CRC-32. Exit 0 when every entry checks out.
//
//   peer_test zlib|libdeflate ARCHIVE
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/engine/raw_zip_directory.h"

namespace {

std::vector<uint8_t> ReadWhole(const char* path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return data;
  std::fseek(f, 0, SEEK_END);
  data.resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
  std::fclose(f);
  return data;
}

bool InflateZlib(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = static_cast<uInt>(inSize);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outSize);
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == outSize;
  inflateEnd(&z);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: peer_test zlib|libdeflate ARCHIVE\n");
    return 2;
  }
  const bool useZlib = std::strcmp(argv[1], "zlib") == 0;
  const std::vector<uint8_t> zip = ReadWhole(argv[2]);
  if (zip.empty()) return 2;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out;
  int failed = 0;
  for (const raw_zip::Entry& e : raw_zip::ListEntries(zip)) {
    if (e.dataOffset == 0 || e.dataOffset + e.compressedSize > zip.size()) {
      ++failed;
      continue;
    }
    const uint8_t* data = zip.data() + e.dataOffset;
    uint32_t crc = 0;
    if (e.method == 0) {
      crc = useZlib ? static_cast<uint32_t>(crc32(0, data, e.compressedSize))
                    : libdeflate_crc32(0, data, e.compressedSize);
    } else if (e.method == 8) {
      out.resize(e.uncompressedSize);
      bool ok = false;
      if (useZlib) {
        ok = InflateZlib(data, e.compressedSize, out.data(), out.size());
      } else {
        size_t actual = 0;
        ok = libdeflate_deflate_decompress(d, data, e.compressedSize, out.data(), out.size(),
                                           &actual) == LIBDEFLATE_SUCCESS &&
             actual == out.size();
      }
      if (!ok) {
        ++failed;
        continue;
      }
      crc = useZlib ? static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())))
                    : libdeflate_crc32(0, out.data(), out.size());
    } else {
      ++failed;
      continue;
    }
    if (crc != e.crc) ++failed;
  }
  libdeflate_free_decompressor(d);
  if (failed != 0) std::fprintf(stderr, "peer_test: %d entries failed\n", failed);
  return failed != 0 ? 1 : 0;
}
