// The installer file's payload header: where it sits, its three fields, the staging name and
// the additive checksum. One definition for the installer that reads it and the tool that
// writes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The installer image is padded with zeros to exactly this length; the header follows it.
inline constexpr int32_t kPayloadHeaderOffset = 523264;  // 0x7FC00
inline constexpr int32_t kPayloadNameFieldSize = 256;
inline constexpr int32_t kPayloadSizeFieldSize = 12;
inline constexpr int32_t kPayloadChecksumFieldSize = 6;
inline constexpr int32_t kPayloadHeaderSize =
    kPayloadNameFieldSize + kPayloadSizeFieldSize + kPayloadChecksumFieldSize;
inline constexpr int32_t kPayloadOffset = kPayloadHeaderOffset + kPayloadHeaderSize;
// The copy and the checksum pass read in blocks of 16 KiB plus one.
inline constexpr int32_t kPayloadBlockSize = 16385;

static_assert(kPayloadHeaderSize == 274);
static_assert(kPayloadOffset == 0x7FD12);

// The header as it lies in the file. All three fields are untrusted: the name need not end
// inside its field and the numbers need not be numbers.
struct TPayloadHeaderRecord {
  char name[kPayloadNameFieldSize];
  char size[kPayloadSizeFieldSize];
  char checksum[kPayloadChecksumFieldSize];
};
static_assert(sizeof(TPayloadHeaderRecord) == kPayloadHeaderSize);

// The fields as the installer uses them.
struct TPayloadHeader {
  std::string name;   // bytes up to the first NUL, at most the whole field
  int32_t size = 0;   // only for the percentage
  uint16_t checksum = 0;  // the low 16 bits of the field's number
};

// The number in a field by the rules of atol: leading white space, an optional sign, digits up
// to the first other byte or the field's end. No digits give 0; the value wraps as a 32-bit
// integer would rather than overflow.
int32_t PayloadFieldValue(const char* field, size_t length);

TPayloadHeader ParsePayloadHeader(const TPayloadHeaderRecord& record);

// The 274 bytes for a payload: the name and the size NUL-padded, the checksum as an unsigned
// decimal number. The name must fit its field with its NUL.
std::array<uint8_t, kPayloadHeaderSize> BuildPayloadHeader(const std::string& name, int32_t size,
                                                           uint16_t checksum);

// The name under which a header's payload may be staged: its last path component, so that no
// header can make the installer write outside the temporary directory. Empty when nothing
// plain is left: an empty name, one of dots only, one with a character Windows refuses in a
// file name or a trailing dot or space (Windows would drop them and write elsewhere), or a
// reserved device name, with or without an extension.
std::string PayloadStagingName(const std::string& headerName);

// Adds each byte as a signed 8-bit value to a 16-bit accumulator that wraps modulo 65,536.
uint16_t PayloadChecksumUpdate(uint16_t sum, const void* data, size_t count);
