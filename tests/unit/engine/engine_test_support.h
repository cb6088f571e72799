// Shared pieces of the engine tests: a deflate bit writer for hand-made streams, an independent
// CRC-32, streams that count or refuse what is written, and one engine run over bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <typeinfo>
#include <optional>
#include <string>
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
  std::string password;                     // with encrypt: the entry is encrypted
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

// Passes when fn raises exactly E (not a subclass, not a base) with ErrorCode code.
template <class E>
::testing::AssertionResult Raises(const std::function<void()>& fn, int32_t code) {
  try {
    fn();
  } catch (const std::exception& e) {
    if (typeid(e) != typeid(E))
      return ::testing::AssertionFailure() << "raised " << typeid(e).name() << " (" << e.what()
                                           << ") instead of " << typeid(E).name();
    const int32_t got = dynamic_cast<const E&>(e).ErrorCode;
    if (got != code) return ::testing::AssertionFailure() << "ErrorCode " << got << ", not " << code;
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "nothing raised";
}

}  // namespace engine_test
