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

#include "tests/support/corpus.h"
#include "tests/unit/engine/legacy_support.h"
#include "tests/unit/engine/manifest_entry.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using legacy_test::BitwiseCrc32;

using test_support::ManifestRow;
using ZipEntry = raw_zip::Entry;
using raw_zip::ListEntries;

// Picks the manifest rows for methods shrunk to imploded, finds each one's entry in its archive's
// directory, and decodes that entry straight from the archive's bytes through TAbUnzipHelper. Size
// and CRC-32 are then compared with the row. Each decoded entry also leaves a label of its method
// and, if imploded, its tree setup, and the closing loop checks those labels against a fixed list.
TEST(LegacyCorpus, EveryShrunkReducedAndImplodedEntryDecodes) {
  std::vector<ManifestRow> manifest;
  ORVEX_READ_MANIFEST_OR_SKIP(manifest);
  std::vector<ManifestRow> rows;
  for (const ManifestRow& row : manifest)
    if (row.method >= cmShrunk && row.method <= cmImploded && row.password == "-")
      rows.push_back(row);
  ASSERT_FALSE(rows.empty()) << "the manifest lists no shrunk, reduced or imploded entry";

  std::map<std::string, std::vector<uint8_t>> archives;
  std::map<std::string, std::set<size_t>> used;  // entries already matched to a row
  std::set<std::string> variants;
  size_t checked = 0;
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.archive + ": " + row.entry);
    // try_emplace adds an empty vector only for an archive not met before, so each file is read
    // once however many rows name it.
    auto [it, fresh] = archives.try_emplace(row.archive);
    if (fresh) {
      auto bytes = test_support::ReadCorpusFile(row.archive);
      ASSERT_TRUE(bytes) << "archive of the manifest missing";
      it->second = std::move(*bytes);
    }
    const std::vector<uint8_t>& zip = it->second;
    const std::vector<ZipEntry> entries = ListEntries(zip);

    // The set kept per archive lets rows that would match the same entry take different ones.
    const size_t index =
        test_support::TakeManifestEntry(entries, row, used[row.archive], /*byCrc=*/false);
    ASSERT_LT(index, entries.size()) << "entry not found";
    const ZipEntry& e = entries[index];
    ASSERT_NE(e.dataOffset, 0u);
    // The decoder starts at dataOffset inside the whole archive, so the compressed bytes must lie
    // within it before the position is set.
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
      // Flags of 6 have both bits set and give ds8K with 3 trees; flags of 0 give ds4K with 2.
      helper.SetShannonFanoTreeCount((e.flags & 4) ? 3 : 2);
      crc = helper.Execute();
    }
    EXPECT_EQ(output.Bytes().size(), row.uncompressedSize);
    EXPECT_EQ(crc, row.crc);
    // The CRC is computed again from the written bytes, so a correct return value cannot hide
    // wrong output.
    EXPECT_EQ(BitwiseCrc32(output.Bytes()), row.crc);

    std::string variant = "method " + std::to_string(e.method);
    if (e.method == cmImploded) {
      variant += (e.flags & 2) ? " 8K" : " 4K";
      variant += (e.flags & 4) ? " 3 trees" : " 2 trees";
    }
    // The set keeps one copy of each label, such as "method 6 8K 3 trees" for an imploded entry
    // with flags 6.
    variants.insert(variant);
    ++checked;
  }
  EXPECT_EQ(checked, rows.size()) << "manifest rows not covered";
  // Guards the walk itself: every kind the corpus is known to hold was met.
  for (const char* kind : {"method 1", "method 2", "method 3", "method 4", "method 5",
                           "method 6 4K 2 trees", "method 6 8K 3 trees"}) {
    EXPECT_TRUE(variants.count(kind)) << kind;
  }
}

}  // namespace
