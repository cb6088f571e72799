// Every unencrypted deflated and stored entry of the real-archive corpus, through the engine:
// the CRC-32 must be the one the archive's writer recorded (and other tools verified).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/unit/engine/engine_test_support.h"

namespace {

using engine_test::Bytes;

TEST(InflateCorpus, EveryDeflatedEntryMatchesItsCrc) {
  std::ifstream manifest(std::string(ORVEX_CORPUS_DIR) + "/MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "corpus not present";
  // Archives that hold deflated or stored entries without encryption.
  std::set<std::string> archives;
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string archive, entry, method, name, flag;
    std::getline(fields, archive, '\t');
    std::getline(fields, entry, '\t');
    std::getline(fields, method, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, flag, '\t');
    if ((method == "8" || method == "0") && (std::stoul(flag, nullptr, 16) & 1) == 0)
      archives.insert(archive);
  }
  int checked = 0;
  for (const std::string& archive : archives) {
    Bytes bytes;
    if (!engine_test::LoadCorpusFile(archive, bytes)) continue;
    std::vector<engine_test::CentralEntry> entries;
    try {
      entries = engine_test::ReadCentral(bytes);
    } catch (const std::exception&) {
      continue;  // not a plain single-disk archive; the loader's own tests cover those
    }
    TMemoryStream stream;
    engine_test::Fill(stream, bytes);
    for (const engine_test::CentralEntry& e : entries) {
      if ((e.method != 8 && e.method != 0) || (e.flag & 1) != 0) continue;
      if (e.dataOffset + static_cast<uint64_t>(e.compressedSize) > bytes.size()) continue;
      SCOPED_TRACE(archive + ": " + e.name);
      stream.SetPosition(static_cast<int32_t>(e.dataOffset));
      TStream* var = &stream;
      engine_test::RecordingStream out(0);
      TAbUnzipHelper helper(var, out, nullptr);
      helper.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(e.method));
      helper.SetCompressedSize(static_cast<int32_t>(e.compressedSize));
      helper.SetUncompressedSize(static_cast<int32_t>(e.uncompressedSize));
      EXPECT_EQ(helper.Execute(), e.crc);
      EXPECT_EQ(out.total, e.uncompressedSize);
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no corpus archive readable";
  RecordProperty("entries", checked);
}

}  // namespace
