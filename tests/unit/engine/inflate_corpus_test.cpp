// Every unencrypted deflated and stored entry of the real-archive corpus, through the engine:
// the CRC-32 must be the one the manifest lists (which other tools verified).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/unit/engine/engine_test_support.h"
#include "tests/unit/engine/manifest_entry.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using test_support::ManifestRow;

// Joins three sources for each unencrypted stored or deflated row: the manifest gives the expected
// CRC and size, the archive's own directory gives the place of the data, and the engine's helper
// decodes from there. Archive bytes and the sets of matched entries outlive a row, so rows of one
// archive share both. A row that cannot be located is recorded as a failure and the loop goes on,
// so one run reports them all.
TEST(InflateCorpus, EveryDeflatedEntryMatchesItsCrc) {
  std::vector<ManifestRow> manifest;
  ORVEX_READ_MANIFEST_OR_SKIP(manifest);
  std::vector<ManifestRow> rows;
  for (const ManifestRow& row : manifest)
    if ((row.method == cmDeflated || row.method == cmStored) && (row.flag & 1) == 0)
      rows.push_back(row);
  ASSERT_FALSE(rows.empty()) << "the manifest lists no stored or deflated entry";

  std::map<std::string, std::vector<uint8_t>> archives;
  std::map<std::string, std::set<size_t>> used;  // entries already matched to a row
  size_t checked = 0;
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.archive + ": " + row.entry);
    // An archive is read at its first row only; a failed read leaves an empty vector here, so
    // later rows do not try again.
    auto [it, fresh] = archives.try_emplace(row.archive);
    if (fresh) {
      auto bytes = test_support::ReadCorpusFile(row.archive);
      if (!bytes) {
        ADD_FAILURE() << "archive of the manifest missing";
        continue;
      }
      it->second = std::move(*bytes);
    }
    const std::vector<uint8_t>& zip = it->second;
    const std::vector<raw_zip::Entry> entries = raw_zip::ListEntries(zip);
    const size_t index =
        test_support::TakeManifestEntry(entries, row, used[row.archive], /*byCrc=*/true);
    if (index == entries.size()) {
      ADD_FAILURE() << "entry not found in the archive's directory";
      continue;
    }
    const raw_zip::Entry& e = entries[index];
    // The sum is taken in 64 bits so that it does not wrap at 32: data at 100 with 50 compressed
    // bytes needs an archive of at least 150.
    if (e.dataOffset == 0 || e.dataOffset + uint64_t(e.compressedSize) > zip.size()) {
      ADD_FAILURE() << "entry data not where the directory says";
      continue;
    }
    TMemoryStream stream;
    stream.Write(zip.data(), static_cast<int32_t>(zip.size()));
    // Write leaves the position at the end, so it must go back to the entry's data before
    // decoding.
    stream.SetPosition(static_cast<int32_t>(e.dataOffset));
    TStream* var = &stream;
    engine_test::RecordingStream out(0);
    TAbUnzipHelper helper(var, out, nullptr);
    helper.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(e.method));
    helper.SetCompressedSize(static_cast<int32_t>(e.compressedSize));
    helper.SetUncompressedSize(static_cast<int32_t>(e.uncompressedSize));
    EXPECT_EQ(helper.Execute(), row.crc);
    EXPECT_EQ(out.total, row.uncompressedSize);
    ++checked;
  }
  EXPECT_EQ(checked, rows.size()) << "manifest rows not covered";
  RecordProperty("entries", static_cast<int>(checked));
}

}  // namespace
