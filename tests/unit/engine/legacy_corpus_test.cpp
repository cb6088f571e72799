// Every shrunk, reduced and imploded entry of the real-world corpus decodes to the size and
// CRC-32 that the manifest lists (checked there against independent extractors).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/engine/legacy_support.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using legacy_test::BitwiseCrc32;

const std::string kCorpus = ORVEX_CORPUS_DIR;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using ZipEntry = raw_zip::Entry;
using raw_zip::ListEntries;

struct ManifestRow {
  std::string archive, name;
  uint32_t method = 0, compressedSize = 0, uncompressedSize = 0, crc = 0;
};

std::vector<ManifestRow> LegacyRows() {
  std::ifstream f(kCorpus + "/MANIFEST.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(f, line);  // column names
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (cols.size() < 9) continue;
    ManifestRow r;
    r.archive = cols[0];
    r.name = cols[1];
    r.method = static_cast<uint32_t>(std::stoul(cols[2]));
    r.compressedSize = static_cast<uint32_t>(std::stoul(cols[5]));
    r.uncompressedSize = static_cast<uint32_t>(std::stoul(cols[6]));
    r.crc = static_cast<uint32_t>(std::stoul(cols[7], nullptr, 16));
    if (r.method >= cmShrunk && r.method <= cmImploded && cols[8] == "-") rows.push_back(r);
  }
  return rows;
}

TEST(LegacyCorpus, EveryShrunkReducedAndImplodedEntryDecodes) {
  const std::vector<ManifestRow> rows = LegacyRows();
  if (rows.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;

  std::map<std::string, std::vector<uint8_t>> archives;
  std::map<std::string, std::set<size_t>> used;  // entries already matched to a row
  std::set<std::string> variants;
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.archive + ": " + row.name);
    auto [it, loaded] = archives.try_emplace(row.archive);
    if (loaded) it->second = ReadFile(kCorpus + "/" + row.archive);
    const std::vector<uint8_t>& zip = it->second;
    const std::vector<ZipEntry> entries = ListEntries(zip);

    // The manifest names entries in their decoded form; sizes and method find them as well.
    size_t index = 0;
    while (index < entries.size() &&
           (used[row.archive].count(index) || entries[index].method != row.method ||
            entries[index].compressedSize != row.compressedSize ||
            entries[index].uncompressedSize != row.uncompressedSize)) {
      ++index;
    }
    ASSERT_LT(index, entries.size()) << "entry not found";
    used[row.archive].insert(index);
    const ZipEntry& e = entries[index];
    ASSERT_NE(e.dataOffset, 0u);
    ASSERT_LE(e.dataOffset + e.compressedSize, zip.size());

    TMemoryStream input;
    input.Write(zip.data(), static_cast<int32_t>(zip.size()));
    input.SetPosition(static_cast<int32_t>(e.dataOffset));
    TStream* inputVar = &input;
    TMemoryStream output;
    uint32_t crc = 0;
    {
      TAbUnzipHelper helper(inputVar, output, nullptr);
      helper.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(e.method));
      helper.SetCompressedSize(static_cast<int32_t>(e.compressedSize));
      helper.SetUncompressedSize(static_cast<int32_t>(e.uncompressedSize));
      // General purpose bits 1 and 2 of an imploded entry: the 8K dictionary, three trees.
      helper.SetDictionarySize((e.flags & 2) ? ds8K : ds4K);
      helper.SetShannonFanoTreeCount((e.flags & 4) ? 3 : 2);
      crc = helper.Execute();
    }
    EXPECT_EQ(output.Bytes().size(), row.uncompressedSize);
    EXPECT_EQ(crc, row.crc);
    EXPECT_EQ(BitwiseCrc32(output.Bytes()), row.crc);

    std::string variant = "method " + std::to_string(e.method);
    if (e.method == cmImploded) {
      variant += (e.flags & 2) ? " 8K" : " 4K";
      variant += (e.flags & 4) ? " 3 trees" : " 2 trees";
    }
    variants.insert(variant);
  }
  // Guards the walk itself: every kind the corpus is known to hold was met.
  for (const char* kind : {"method 1", "method 2", "method 3", "method 4", "method 5",
                           "method 6 4K 2 trees", "method 6 8K 3 trees"}) {
    EXPECT_TRUE(variants.count(kind)) << kind;
  }
}

}  // namespace
