// Stored method fuzz target, plain and behind traditional encryption: any bytes as a password
// and the data of a stored entry, with declared sizes below, at and above what it holds. The
// output must be exactly what an independent reading of the cipher (kept here, with a table
// CRC-32) gives, cut at the declared size; a header that fails its check must fail the entry
// with the invalid-password error, and nothing else may be raised but the read error of an
// entry too short for its header.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/string_resource.h"
#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "zip/zip_decoder.h"

namespace {

constexpr size_t kHeaderSize = 12;

// A table of the bitwise CRC-32 of every byte, made here rather than taken from the product.
struct TReferenceCrcTable {
  uint32_t entry[256];
  constexpr TReferenceCrcTable() : entry() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t crc = b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
      entry[b] = crc;
    }
  }
};
constexpr TReferenceCrcTable kCrc;

uint32_t ReferenceCrcStep(uint32_t crc, uint8_t b) {
  return (crc >> 8) ^ kCrc.entry[(crc ^ b) & 0xFFu];
}

uint32_t ReferenceCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) crc = ReferenceCrcStep(crc, p[i]);
  return ~crc;
}

// The traditional cipher as APPNOTE writes it.
struct TReferenceKeys {
  uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;

  explicit TReferenceKeys(const std::string& password) {
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  void Update(uint8_t plain) {
    k0 = ReferenceCrcStep(k0, plain);
    k1 = (k1 + (k0 & 0xFFu)) * 134775813u + 1u;
    k2 = ReferenceCrcStep(k2, static_cast<uint8_t>(k1 >> 24));
  }
  uint8_t Decrypt(uint8_t cipher) {
    const uint16_t t = static_cast<uint16_t>(k2 | 2u);
    const uint8_t plain = cipher ^ static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
    Update(plain);
    return plain;
  }
};

enum class TDeclared { Exact, Below, Above, None };

struct TCase {
  std::string password;
  bool encrypted = false;
  bool checkPasses = false;
  TDeclared declared = TDeclared::Exact;
  int32_t below = 0;
  size_t compressed = 0;  // bytes of entry data the engine is told about, at most data.size()
  std::vector<uint8_t> data;
};

// Byte 0: bit 0 encrypted, bit 1 a passing header check, bits 2-3 the declared size, bits 4-7
// the password length; then the password, one byte that shortens the compressed size, one for
// the size below, and the data.
bool ParseCase(const uint8_t* in, size_t size, TCase& c) {
  if (size < 3) return false;
  const uint8_t flags = in[0];
  c.encrypted = (flags & 1u) != 0;
  c.checkPasses = (flags & 2u) != 0;
  c.declared = static_cast<TDeclared>((flags >> 2) & 3u);
  const size_t passwordLength = flags >> 4;
  if (size < 3 + passwordLength) return false;
  c.password.assign(reinterpret_cast<const char*>(in) + 1, passwordLength);
  const uint8_t shorten = in[1 + passwordLength];
  c.below = in[2 + passwordLength];
  c.data.assign(in + 3 + passwordLength, in + size);
  c.compressed = c.data.size() - std::min<size_t>(shorten % 8, c.data.size());
  return true;
}

void RunCase(const TCase& c) {
  // What the entry should give: the plain bytes after the header, and the header's last byte.
  std::vector<uint8_t> plain;
  uint8_t checkByte = 0;
  const size_t body = c.encrypted ? kHeaderSize : 0;
  if (c.compressed >= body) {
    TReferenceKeys keys(c.password);
    for (size_t i = 0; i < c.compressed; ++i) {
      const uint8_t b = c.encrypted ? keys.Decrypt(c.data[i]) : c.data[i];
      if (i + 1 == kHeaderSize) checkByte = b;
      if (i >= body) plain.push_back(b);
    }
  }
  // A check value whose high byte the header matches, or one that it does not.
  const int32_t check =
      static_cast<int32_t>(uint32_t(c.checkPasses ? checkByte : checkByte ^ 0x5Au) << 24);

  TMemoryStream input;
  if (!c.data.empty()) input.WriteBuffer(c.data.data(), static_cast<int32_t>(c.data.size()));
  input.SetPosition(0);
  TStream* inputVar = &input;
  TAbZDecoder decoder(c.password, inputVar, check, true);
  TMemoryStream output;
  int32_t declared = static_cast<int32_t>(plain.size());
  if (c.declared == TDeclared::Below) declared = std::min<int32_t>(c.below, declared);
  if (c.declared == TDeclared::Above) declared += 1 + c.below;

  uint32_t crc = 0;
  bool overrun = false;
  try {
    TAbUnzipHelper helper(inputVar, output, c.encrypted ? &decoder : nullptr);
    helper.SetCompressionMethod(cmStored);
    helper.SetCompressedSize(static_cast<int32_t>(c.compressed));
    if (c.declared != TDeclared::None) helper.SetUncompressedSize(declared);
    crc = helper.Execute();
    overrun = helper.GetOutputLimitReached();
  } catch (const EAbReadError&) {
    if (c.compressed >= body) std::abort();
    return;
  } catch (const EAbZipInvalidPassword&) {
    if (!c.encrypted || c.checkPasses) std::abort();
    return;
  }
  if (c.compressed < body) std::abort();
  if (c.encrypted && !c.checkPasses) std::abort();

  size_t expected = plain.size();
  if (c.declared == TDeclared::Below) expected = size_t(declared);
  if (size_t(output.Size()) != expected) std::abort();
  if (expected != 0 && std::memcmp(output.Memory(), plain.data(), expected) != 0) std::abort();
  if (crc != ReferenceCrc(plain.data(), expected)) std::abort();
  if (overrun != (expected < plain.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  TCase c;
  if (!ParseCase(data, size, c)) return 0;
  RunCase(c);
  return 0;
}
