/*
 * Pins down the payload header: where its fields lie, how their text becomes a name, a size and a
 * 16-bit checksum, how that checksum is summed, and which file name a header's name may be staged
 * under. The parsing tests fill a raw record and pass it through ParsePayloadHeader; the round
 * trip starts from the bytes of BuildPayloadHeader instead. The checksum function is held against
 * sums worked out by hand and against a plain bytewise loop.
 */
#include "payload/payload_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts from a zeroed record and cuts each text to its field, so a short text is followed by NULs
// while one that fills its field has no terminator, and the parser has to stop at the field's
// width.
TPayloadHeaderRecord RecordOf(const std::string& name, const std::string& size,
                              const std::string& checksum) {
  TPayloadHeaderRecord r{};
  std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name));
  std::memcpy(r.size, size.data(), std::min(size.size(), sizeof r.size));
  std::memcpy(r.checksum, checksum.data(), std::min(checksum.size(), sizeof r.checksum));
  return r;
}

TEST(PayloadHeaderTest, LayoutIsTheFileFormat) {
  EXPECT_EQ(offsetof(TPayloadHeaderRecord, size), 256u);
  EXPECT_EQ(offsetof(TPayloadHeaderRecord, checksum), 268u);
  EXPECT_EQ(kPayloadHeaderOffset, 0x7FC00);
  // The payload follows its header directly: 0x7FC00 is 523,264, and the record's 256 + 12 + 6 =
  // 274 bytes bring it to 523,538.
  EXPECT_EQ(kPayloadOffset, 523538);
}

TEST(PayloadHeaderTest, NumericFieldsReadAsAtolWithinTheField) {
  struct Case {
    std::string field;
    int32_t value;
  } cases[] = {
      {std::string("1000\0\0\0\0\0\0\0\0", 12), 1000},
      {"   1000", 1000},
      {"\t\n+42x", 42},
      {"-12345", -12345},
      {"38100", 38100},
      {"-27436", -27436},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {std::string("12\0"
                   "34",
                   5),
       12},
      // Twelve digits all used: the field's end stops the number, it wraps as 32 bits.
      {"999999999999", static_cast<int32_t>(999999999999LL & 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    // The twelve-digit case holds no NUL within its length, so only the size passed here ends the
    // number. Its low 32 bits are 0xD4A50FFF, which reads as -727,379,969.
    EXPECT_EQ(PayloadFieldValue(c.field.data(), c.field.size()), c.value) << c.field;
  }
}

TEST(PayloadHeaderTest, ChecksumFieldKeepsItsLowSixteenBitsAndStopsAtItsEnd) {
  // Six bytes used, a digit right after the field: "-12345" is -12345, not -123457.
  std::string bytes(274, '\0');
  std::memcpy(&bytes[268], "-12345", 6);
  TPayloadHeaderRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  EXPECT_EQ(ParsePayloadHeader(r).checksum, static_cast<uint16_t>(-12345));
  // Both spellings give the same 16 bits, as 38100 - 65536 = -27436.
  EXPECT_EQ(ParsePayloadHeader(RecordOf("a.zip", "1", "38100")).checksum,
            ParsePayloadHeader(RecordOf("a.zip", "1", "-27436")).checksum);
}

TEST(PayloadHeaderTest, NameEndsAtItsNulOrTheField) {
  EXPECT_EQ(ParsePayloadHeader(RecordOf(std::string("Orvex.zip\0junk", 14), "", "")).name,
            "Orvex.zip");
  // RecordOf cuts the 300 characters to 256, which leaves no NUL in the field.
  EXPECT_EQ(ParsePayloadHeader(RecordOf(std::string(300, 'n'), "", "")).name.size(), 256u);
}

TEST(PayloadHeaderTest, ChecksumAddsSignedBytes) {
  const uint8_t pair[] = {0x01, 0xFF};
  EXPECT_EQ(PayloadChecksumUpdate(0, pair, 2), 0);
  const std::vector<uint8_t> sevens(300, 0x7F);
  EXPECT_EQ(PayloadChecksumUpdate(0, sevens.data(), sevens.size()), 38100);
  // Split anywhere, the same sum.
  const uint16_t half = PayloadChecksumUpdate(0, sevens.data(), 123);
  EXPECT_EQ(PayloadChecksumUpdate(half, sevens.data() + 123, 177), 38100);
  // Wraps modulo 65,536: 70,000 bytes of 0x80 add -128 each.
  const std::vector<uint8_t> low(70000, 0x80);
  // The sum is -8,960,000, and adding 137 * 65,536 gives the 18,432 expected here.
  EXPECT_EQ(PayloadChecksumUpdate(0, low.data(), low.size()),
            static_cast<uint16_t>((-128LL * 70000) & 0xFFFF));
}

TEST(PayloadHeaderTest, BuiltHeaderReadsBack) {
  const auto bytes = BuildPayloadHeader("Orvex.zip", 1234567, 65535);
  TPayloadHeaderRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  const TPayloadHeader h = ParsePayloadHeader(r);
  EXPECT_EQ(h.name, "Orvex.zip");
  EXPECT_EQ(h.size, 1234567);
  EXPECT_EQ(h.checksum, 65535);
  EXPECT_EQ(bytes[9], 0);  // the name's NUL
}

// Whatever stands before the last slash, backslash or colon is dropped, then the rest is taken
// whole or refused with an empty name. A trailing dot or space, a wildcard, a control character
// and a device name, even with an extension, are refused; COM0 and CONSOLE only resemble devices
// and pass.
TEST(PayloadHeaderTest, StagingNameIsAPlainFileNameOrNothing) {
  struct Case {
    const char* header;
    const char* staged;
  } cases[] = {
      {"Orvex.zip", "Orvex.zip"},
      {"..\\..\\Windows\\evil.zip", "evil.zip"},
      {"C:\\Windows\\evil.zip", "evil.zip"},
      {"C:evil.zip", "evil.zip"},
      {"\\\\server\\share\\x.zip", "x.zip"},
      {"sub/dir/x.zip", "x.zip"},
      {"payload.zip:stream", "stream"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"dir\\", ""},
      {"x.zip.", ""},
      {"x.zip ", ""},
      {"CON", ""},
      {"con.zip", ""},
      {"Aux .zip", ""},
      {"LPT1.zip", ""},
      {"COM9", ""},
      {"CONIN$", ""},
      {"COM0.zip", "COM0.zip"},
      {"CONSOLE.zip", "CONSOLE.zip"},
      {"a?b.zip", ""},
      {"a*b.zip", ""},
      {"a\x01"
       "b.zip",
       ""},
      {"caf\xE9.zip", "caf\xE9.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(PayloadStagingName(c.header), c.staged) << c.header;
}

}  // namespace

TEST(PayloadHeaderTest, ChecksumAgreesWithAByteByByteSumAtAnyLengthAndAlignment) {
  // The unsigned sum less 256 for each byte of 128 or more, one byte at a time.
  const auto oracle = [](const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    // Adding 65,536 - 256 keeps the sum unsigned and equals subtracting 256 modulo 65,536: 0xFF
    // adds 65,535, which is -1 in 16 bits.
    for (size_t i = 0; i < n; ++i) sum += p[i] >= 128 ? p[i] + 65536u - 256u : p[i];
    return static_cast<uint16_t>(sum);
  };
  std::vector<uint8_t> bytes(5000);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  // All 0xFF and all 0x80 stress the widest lanes.
  const std::vector<uint8_t> ones(3000, 0xFF);
  const std::vector<uint8_t> lows(3000, 0x80);
  const std::vector<uint8_t>* const inputs[] = {&bytes, &ones, &lows};
  for (const std::vector<uint8_t>* v : inputs) {
    for (const size_t start : {size_t{0}, size_t{1}, size_t{3}, size_t{7}}) {
      // The lengths lie on both sides of 8 and 1024, and the odd starts misalign the data. The
      // furthest byte reached is 7 + 2900 = 2907, within the shortest input of 3000.
      for (const size_t n : {0, 1, 7, 8, 9, 1023, 1024, 1025, 2047, 2900}) {
        EXPECT_EQ(PayloadChecksumUpdate(0, v->data() + start, n), oracle(v->data() + start, n))
            << start << "+" << n;
      }
    }
  }
}
