#include "payload/payload_header.h"

#include <algorithm>
#include <cstring>

int32_t PayloadFieldValue(const char* field, size_t length) {
  size_t i = 0;
  // atol's white space: space and \t \n \v \f \r.
  while (i < length && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

TPayloadHeader ParsePayloadHeader(const TPayloadHeaderRecord& record) {
  TPayloadHeader header;
  const void* nul = std::memchr(record.name, 0, sizeof record.name);
  const size_t nameLength =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - record.name) : sizeof record.name;
  header.name.assign(record.name, nameLength);
  header.size = PayloadFieldValue(record.size, sizeof record.size);
  header.checksum =
      static_cast<uint16_t>(PayloadFieldValue(record.checksum, sizeof record.checksum));
  return header;
}

std::array<uint8_t, kPayloadHeaderSize> BuildPayloadHeader(const std::string& name, int32_t size,
                                                           uint16_t checksum) {
  std::array<uint8_t, kPayloadHeaderSize> bytes{};
  TPayloadHeaderRecord record{};
  std::memcpy(record.name, name.data(), std::min<size_t>(name.size(), sizeof record.name - 1));
  const std::string sizeText = std::to_string(size);
  std::memcpy(record.size, sizeText.data(), std::min(sizeText.size(), sizeof record.size));
  const std::string sumText = std::to_string(checksum);
  std::memcpy(record.checksum, sumText.data(), sumText.size());
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

namespace {

bool IsReservedDeviceName(const std::string& name) {
  // Windows takes the device for the base name before the first dot, in any case.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (base == device) return true;
  }
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    // COM1-COM9, LPT1-LPT9, and the superscript digits ¹ ² ³ in code page 1252.
    return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

}  // namespace

std::string PayloadStagingName(const std::string& headerName) {
  const size_t cut = headerName.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? headerName : headerName.substr(cut + 1);
  if (name.empty() || name.back() == '.' || name.back() == ' ') return {};
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::strchr("<>\"|?*", c) != nullptr) return {};
  }
  if (IsReservedDeviceName(name)) return {};
  return name;
}

uint16_t PayloadChecksumUpdate(uint16_t sum, const void* data, size_t count) {
  // Modulo 65,536 a signed byte is its unsigned value less 256 when its top bit is set. Eight
  // bytes at a time: the unsigned values add up in four 16-bit lanes and the top bits in eight
  // 8-bit ones, folded before either can carry into its neighbour (510 a word in a 16-bit lane,
  // 1 a word in an 8-bit one: 128 words at most).
  constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kTopBits = 0x0101010101010101ull;
  constexpr size_t kWordsPerFold = 128;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t total = sum;
  while (count >= 8) {
    const size_t words = std::min(count / 8, kWordsPerFold);
    uint64_t values = 0;
    uint64_t tops = 0;
    for (size_t i = 0; i < words; ++i, bytes += 8) {
      uint64_t w;
      std::memcpy(&w, bytes, 8);
      values += (w & kLowBytes) + ((w >> 8) & kLowBytes);
      tops += (w >> 7) & kTopBits;
    }
    count -= words * 8;
    uint32_t valueSum = 0;
    uint32_t topCount = 0;
    for (int lane = 0; lane < 64; lane += 16) valueSum += uint32_t(values >> lane) & 0xFFFFu;
    for (int lane = 0; lane < 64; lane += 8) topCount += uint32_t(tops >> lane) & 0xFFu;
    total += valueSum - 256u * topCount;
  }
  for (size_t i = 0; i < count; ++i) total += static_cast<uint32_t>(static_cast<int8_t>(bytes[i]));
  return static_cast<uint16_t>(total);
}
