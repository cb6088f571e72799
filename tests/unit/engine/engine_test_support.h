// Shared pieces of the engine tests: a deflate bit writer for hand-made streams, an independent
// CRC-32, streams that count or refuse what is written, and one engine run over bytes in memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "zip/zip_decoder.h"
#include "zip/zip_types.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;

// Packs deflate fields: plain fields least significant bit first, Huffman codes first bit first.
class DeflateWriter {
public:
  DeflateWriter& Bits(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) Bit((value >> i) & 1);
    return *this;
  }
  DeflateWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    return *this;
  }
  // Pads to the next byte boundary with zero bits.
  DeflateWriter& Align() {
    while (count_ % 8 != 0) Bit(0);
    return *this;
  }
  DeflateWriter& Byte(uint8_t b) { return Bits(b, 8); }
  DeflateWriter& Bit(uint32_t b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (count_ % 8)));
    ++count_;
    return *this;
  }
  // The fixed literal/length code of a symbol (RFC 1951, 3.2.6).
  DeflateWriter& FixedLiteral(int symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  DeflateWriter& FixedDistance(int symbol) { return Code(symbol, 5); }
  size_t BitCount() const { return count_; }
  const Bytes& Data() const { return bytes_; }

private:
  Bytes bytes_;
  size_t count_ = 0;
};

// Canonical codes of a set of lengths (RFC 1951, 3.2.2), computed here independently.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + static_cast<uint32_t>(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  return codes;
}

// A dynamic block header whose code-length code gives symbols 0..15 four bits each (a complete
// code: code = symbol), so any list of lengths can be sent as is, even an invalid one.
struct DynamicCodes {
  std::vector<int> lit;
  std::vector<int> dist;
  std::vector<uint32_t> litCode;
  std::vector<uint32_t> distCode;
};

inline DynamicCodes WriteDynamicHeader(DeflateWriter& w, std::vector<int> lit,
                                       std::vector<int> dist) {
  w.Bits(static_cast<uint32_t>(lit.size() - 257), 5);  // HLIT
  w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);   // HDIST
  w.Bits(15, 4);                                       // HCLEN: all 19 code-length lengths
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int symbol : order) w.Bits(symbol < 16 ? 4 : 0, 3);  // 16, 17, 18 unused
  for (int l : lit) w.Code(static_cast<uint32_t>(l), 4);
  for (int l : dist) w.Code(static_cast<uint32_t>(l), 4);
  DynamicCodes c{lit, dist, CanonicalCodes(lit), CanonicalCodes(dist)};
  return c;
}

inline void Lit(DeflateWriter& w, const DynamicCodes& c, int symbol) {
  w.Code(c.litCode[symbol], c.lit[symbol]);
}
inline void Dist(DeflateWriter& w, const DynamicCodes& c, int symbol) {
  w.Code(c.distCode[symbol], c.dist[symbol]);
}

// Traditional PKWARE encryption written out from the format's description, with a bitwise
// CRC step: the oracle for the decoder. header10 are the first ten header bytes (plain), then
// the two check bytes; the result is the encrypted header followed by the encrypted data.
inline Bytes TraditionalEncrypt(const std::string& password, const Bytes& plain,
                                const uint8_t (&header10)[10], uint8_t check10, uint8_t check11) {
  auto crcStep = [](uint32_t crc, uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return crc;
  };
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  auto update = [&](uint8_t p) {
    k0 = crcStep(k0, p);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crcStep(k2, static_cast<uint8_t>(k1 >> 24));
  };
  for (char c : password) update(static_cast<uint8_t>(c));
  Bytes clear(header10, header10 + 10);
  clear.push_back(check10);
  clear.push_back(check11);
  clear.insert(clear.end(), plain.begin(), plain.end());
  Bytes out;
  for (uint8_t p : clear) {
    const uint32_t t = (k2 | 2) & 0xFFFF;
    out.push_back(static_cast<uint8_t>(p ^ ((t * (t ^ 1)) >> 8)));
    update(p);
  }
  return out;
}

// Bit by bit, with no table.
inline uint32_t BitwiseCrc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t k = 0; k < n; ++k) {
    crc ^= data[k];
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
inline uint32_t BitwiseCrc32(const Bytes& data) { return BitwiseCrc32(data.data(), data.size()); }

inline Bytes FromText(const std::string& s) { return {s.begin(), s.end()}; }

// An output stream that keeps what it is given (up to a cap), counts every byte offered, can
// take fewer bytes than offered once a budget is spent, and records each Write's size.
class RecordingStream : public TStream {
public:
  explicit RecordingStream(size_t keep = SIZE_MAX, int64_t budget = INT64_MAX)
      : keep_(keep), budget_(budget) {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    writes.push_back(count);
    int32_t taken = count;
    if (taken > budget_) taken = static_cast<int32_t>(budget_ < 0 ? 0 : budget_);
    budget_ -= taken;
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < taken && data.size() < keep_; ++i) data.push_back(p[i]);
    total += taken;
    position_ += taken;
    return taken;
  }
  int32_t Seek(int32_t offset, uint16_t origin) override {
    if (origin == soFromBeginning) position_ = offset;
    if (origin == soFromCurrent) position_ += offset;
    if (origin == soFromEnd) position_ = static_cast<int32_t>(total) + offset;
    return position_;
  }
  Bytes data;
  int64_t total = 0;
  std::vector<int32_t> writes;

private:
  size_t keep_;
  int64_t budget_;
  int32_t position_ = 0;
};

struct RunSettings {
  TAbZipCompressionMethod method = cmDeflated;
  std::optional<int32_t> compressedSize;    // none: the default (the input's size)
  std::optional<int32_t> uncompressedSize;  // none: SetUncompressedSize is not called
  TAbProgressEvent onProgress;
  std::string password;  // with encrypt: the entry is encrypted
  bool encrypted = false;
  int32_t checkValue = 0;
};

struct RunResult {
  uint32_t crc = 0;
  Bytes output;
};

inline TMemoryStream& Fill(TMemoryStream& s, const Bytes& data) {
  if (!data.empty()) s.Write(data.data(), static_cast<int32_t>(data.size()));
  s.SetPosition(0);
  return s;
}

// One engine over data as the whole entry, into output.
inline uint32_t RunInto(const Bytes& data, TStream& output, const RunSettings& settings = {}) {
  TMemoryStream input;
  Fill(input, data);
  TStream* inputVar = &input;
  std::optional<TAbZDecoder> decoder;
  if (settings.encrypted) decoder.emplace(settings.password, inputVar, settings.checkValue, true);
  TAbUnzipHelper helper(inputVar, output, decoder ? &*decoder : nullptr);
  helper.SetCompressionMethod(settings.method);
  if (settings.compressedSize) helper.SetCompressedSize(*settings.compressedSize);
  if (settings.uncompressedSize) helper.SetUncompressedSize(*settings.uncompressedSize);
  helper.OnProgress = settings.onProgress;
  return helper.Execute();
}

inline RunResult Run(const Bytes& data, const RunSettings& settings = {}) {
  TMemoryStream output;
  RunResult r;
  r.crc = RunInto(data, output, settings);
  r.output = output.Bytes();
  return r;
}

}  // namespace engine_test
