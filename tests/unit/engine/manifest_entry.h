// Finding the directory entry a corpus manifest row speaks of.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace test_support {

// The manifest names entries in their decoded form; method, sizes and (with byCrc) the CRC-32
// find them instead. The first match not in `used` is taken and added to it; entries.size()
// when there is none.
inline size_t TakeManifestEntry(const std::vector<raw_zip::Entry>& entries, const ManifestRow& row,
                                std::set<size_t>& used, bool byCrc) {
  for (size_t index = 0; index < entries.size(); ++index) {
    const raw_zip::Entry& e = entries[index];
    if (used.count(index) || e.method != row.method || e.compressedSize != row.compressedSize ||
        e.uncompressedSize != row.uncompressedSize || (byCrc && e.crc != row.crc))
      continue;
    used.insert(index);
    return index;
  }
  return entries.size();
}

}  // namespace test_support
