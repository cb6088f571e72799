// The real-archive corpus (../shared/corpus/real): its manifest and its files. Without the
// corpus a test skips, and fails under CI (tests/support/required.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/required.h"

namespace test_support {

inline std::string CorpusDir() { return ORVEX_CORPUS_DIR; }

// One line of MANIFEST.tsv: an entry as the independent extractors saw it.
struct ManifestRow {
  std::string archive;
  std::string entry;  // the name in its decoded form
  uint32_t method = 0;
  uint32_t flag = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t crc = 0;
  std::string password;  // "-": none; "unknown": encrypted with a password nobody knows
};

// The manifest's rows; nothing when the manifest cannot be read.
inline std::optional<std::vector<ManifestRow>> ReadManifest() {
  std::ifstream in(CorpusDir() + "/MANIFEST.tsv");
  if (!in) return std::nullopt;
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream fields(line);
    std::string col;
    while (std::getline(fields, col, '\t')) cols.push_back(col);
    if (cols.size() < 9) continue;
    ManifestRow r;
    r.archive = cols[0];
    r.entry = cols[1];
    r.method = static_cast<uint32_t>(std::stoul(cols[2]));
    r.flag = static_cast<uint32_t>(std::stoul(cols[4], nullptr, 16));
    r.compressedSize = static_cast<uint32_t>(std::stoul(cols[5]));
    r.uncompressedSize = static_cast<uint32_t>(std::stoul(cols[6]));
    r.crc = static_cast<uint32_t>(std::stoul(cols[7], nullptr, 16));
    r.password = cols[8];
    rows.push_back(r);
  }
  return rows;
}

// The bytes of a corpus file; nothing when it cannot be read.
inline std::optional<std::vector<uint8_t>> ReadCorpusFile(const std::string& relative) {
  std::ifstream in(CorpusDir() + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_support

// Reads the manifest into `rows` (a std::vector<ManifestRow>), or ends the test: skipped
// without the corpus, failed under CI.
#define ORVEX_READ_MANIFEST_OR_SKIP(rows)                                          \
  do {                                                                             \
    auto orvexManifest_ = ::test_support::ReadManifest();                          \
    if (!orvexManifest_)                                                           \
      ORVEX_SKIP_OR_FAIL_UNDER_CI("no corpus at " << ::test_support::CorpusDir()); \
    rows = std::move(*orvexManifest_);                                             \
  } while (false)
