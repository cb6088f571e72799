// Inflate against streams that zlib made (tests/data/zlib_streams, with the script that made
// them): on every platform, also where the build has no zlib to ask.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/engine/engine_test_support.h"

namespace {

using engine_test::Bytes;

// Decodes each stream named in a tab-separated index and compares the result with the size and
// CRC-32 listed beside the name. Streams() parses the index; the test then loads the matching
// .deflate file from the same directory and runs it through the engine.
const std::string kDir = ORVEX_SOURCE_DIR "/tests/data/zlib_streams/";

struct Stream {
  std::string name;
  uint32_t size = 0;
  uint32_t crc = 0;
};

std::vector<Stream> Streams() {
  std::ifstream in(kDir + "streams.tsv");
  std::vector<Stream> streams;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string size, crc;
    Stream s;
    std::getline(fields, s.name, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, crc, '\t');
    s.size = static_cast<uint32_t>(std::stoul(size));
    // The CRC column is hexadecimal, so 1f is read as 31; a field that does not start with a
    // number makes stoul throw.
    s.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    streams.push_back(s);
  }
  return streams;
}

TEST(InflateZlibStreams, EveryStreamGivesZlibsSizeAndCrc) {
  const std::vector<Stream> streams = Streams();
  // An index that cannot be opened gives an empty list, and without this check the loop would pass
  // with nothing tested.
  ASSERT_EQ(streams.size(), 10u) << "streams.tsv unreadable or changed";
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    std::ifstream in(kDir + s.name + ".deflate", std::ios::binary);
    ASSERT_TRUE(in) << "stream file missing";
    const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    engine_test::RunSettings settings;
    settings.uncompressedSize = static_cast<int32_t>(s.size);
    const engine_test::RunResult r = engine_test::Run(stream, settings);
    EXPECT_EQ(r.output.size(), s.size);
    EXPECT_EQ(r.crc, s.crc);
    // Computing the CRC again from the output tells wrong bytes from a wrongly reported CRC.
    EXPECT_EQ(engine_test::BitwiseCrc32(r.output), s.crc);
  }
}

}  // namespace
