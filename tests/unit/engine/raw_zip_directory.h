// An independent reading of a ZIP file's central directory, for tests and benchmarks that walk
// real archives without going through the loader under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace raw_zip {

inline uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
}
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// One entry as its directory header and local header give it.
struct Entry {
  std::string name;
  uint32_t method = 0;
  uint32_t flags = 0;
  uint32_t time = 0;  // DOS modification time
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t crc = 0;
  size_t dataOffset = 0;  // 0 when the local header is not where the directory says
};

// Central directory entries in order; empty when no end record is found.
inline std::vector<Entry> ListEntries(const std::vector<uint8_t>& zip) {
  std::vector<Entry> entries;
  if (zip.size() < 22) return entries;
  size_t end = zip.size() - 22;
  while (Le32(zip, end) != 0x06054B50) {
    if (end == 0) return entries;
    --end;
  }
  const uint32_t count = Le16(zip, end + 10);
  // Behind a stub (a self-extractor) the recorded offsets count from the start of the ZIP
  // data, not of the file: the directory ends where the end record begins.
  const size_t size = Le32(zip, end + 12);
  const size_t recorded = Le32(zip, end + 16);
  const size_t shift = end >= size + recorded ? end - size - recorded : 0;
  size_t at = recorded + shift;
  for (uint32_t i = 0; i < count && Le32(zip, at) == 0x02014B50; ++i) {
    Entry e;
    e.flags = Le16(zip, at + 8);
    e.method = Le16(zip, at + 10);
    e.time = Le16(zip, at + 12);
    e.crc = Le32(zip, at + 16);
    e.compressedSize = Le32(zip, at + 20);
    e.uncompressedSize = Le32(zip, at + 24);
    const uint32_t nameLength = Le16(zip, at + 28);
    if (at + 46 + nameLength <= zip.size())
      e.name.assign(reinterpret_cast<const char*>(zip.data() + at + 46), nameLength);
    const size_t local = Le32(zip, at + 42) + shift;
    if (Le32(zip, local) == 0x04034B50)
      e.dataOffset = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    entries.push_back(e);
    at += 46 + nameLength + Le16(zip, at + 30) + Le16(zip, at + 32);
  }
  return entries;
}

}  // namespace raw_zip
