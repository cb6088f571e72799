// Shared pieces of the legacy method tests: a bit writer for fixtures, an independent CRC-32,
// and one engine run over bytes in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "zip/zip_types.h"

namespace legacy_test {

// Packs fields least significant bit first, as the legacy methods read them.
class BitWriter {
public:
  // The low `width` bits of value, lowest first.
  BitWriter& Bits(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) Bit((value >> i) & 1);
    return *this;
  }
  // A Shannon-Fano code: its first (most significant) bit first.
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  BitWriter& Bit(uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (count_ % 8)));
    ++count_;
    return *this;
  }
  size_t BitCount() const { return count_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// Bit by bit, with no table: an oracle independent of the library's CRC.
inline uint32_t BitwiseCrc32(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct RunResult {
  uint32_t crc = 0;  // what Execute returned
  std::vector<uint8_t> output;
};

struct RunSettings {
  TAbZipCompressionMethod method = cmShrunk;
  std::optional<int32_t> uncompressedSize;  // none: SetUncompressedSize is not called
  TAbZipDictionarySize dictionary = dsInvalid;
  uint8_t trees = 0;
};

// One engine over `data` as the whole entry (no encryption).
inline RunResult Run(const std::vector<uint8_t>& data, const RunSettings& settings) {
  TMemoryStream input;
  if (!data.empty()) input.Write(data.data(), static_cast<int32_t>(data.size()));
  input.SetPosition(0);
  TStream* inputVar = &input;
  TMemoryStream output;
  RunResult result;
  {
    TAbUnzipHelper helper(inputVar, output, nullptr);
    helper.SetCompressionMethod(settings.method);
    helper.SetCompressedSize(static_cast<int32_t>(data.size()));
    if (settings.uncompressedSize) helper.SetUncompressedSize(*settings.uncompressedSize);
    helper.SetDictionarySize(settings.dictionary);
    helper.SetShannonFanoTreeCount(settings.trees);
    result.crc = helper.Execute();
  }
  result.output = output.Bytes();
  return result;
}

// The bytes a match of length bytes at distance appends to expected output: each copied byte
// is appended before the next is read, so a short distance repeats; before the start is zero.
inline void AppendMatch(std::vector<uint8_t>& expected, uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    const int64_t p = static_cast<int64_t>(expected.size()) - distance;
    expected.push_back(p < 0 ? 0 : expected[static_cast<size_t>(p)]);
  }
}

inline std::string AsText(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

}  // namespace legacy_test
