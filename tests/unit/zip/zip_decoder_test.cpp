// Traditional decryption: the cipher against an implementation written out from the format,
// the header check with its retries, the Info-ZIP check byte, and real encrypted archives.
#include "zip/zip_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "engine/unzip_helper.h"
#include "tests/support/corpus.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/engine/engine_test_support.h"
#include "tests/unit/engine/manifest_entry.h"
#include "tests/unit/engine/raw_zip_directory.h"

namespace {

using engine_test::Bytes;
using engine_test::TraditionalEncrypt;

// The first ten bytes of the 12-byte encryption header. The last two, which carry the password
// check, are passed to TraditionalEncrypt separately so that each test can choose them.
const uint8_t kHead[10] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00};

Bytes Plain() { return engine_test::FromText("The quick brown fox jumps over the lazy dog."); }

// A stream with `prefix` bytes in front of an encrypted entry.
struct Encrypted {
  // The prefix puts the header at a position other than 0. A decoder that went back to the start
  // of the stream, rather than to the start of the entry, would then read padding and fail. The
  // stream is left at the header, where the decoder has to begin.
  Encrypted(const Bytes& entry, int32_t prefix = 0) {
    const Bytes pad(static_cast<size_t>(prefix), 0xEE);
    if (prefix > 0) stream.Write(pad.data(), prefix);
    stream.Write(entry.data(), static_cast<int32_t>(entry.size()));
    stream.SetPosition(prefix);
  }
  TMemoryStream stream;
  // Points at this object's own stream, so it must not be used after the object is gone.
  TStream* var = &stream;
};

TEST(ZipDecoder, DecryptsWhatTheFormatEncrypts) {
  const Bytes plain = Plain();
  const Bytes entry = TraditionalEncrypt("pässwörd", plain, kHead, 0xAB, 0xCD);
  Encrypted e(entry);
  // The check value's top byte 0xCD must match header byte 11 and the next one, 0xAB, byte 10. The
  // last argument, false, asks for both bytes to be compared.
  TAbZDecoder d("pässwörd", e.var, static_cast<int32_t>(0xCDAB0000u), false);
  EXPECT_TRUE(d.ReadEncryptionHeader());
  EXPECT_EQ(e.stream.Position(), 12);
  // Whole, and in two pieces.
  Bytes whole(entry.begin() + 12, entry.end());
  // The cipher's keys change with every byte, so the second call gives the right text only if the
  // first left its state behind. Reading the header has already advanced the keys by 12 bytes.
  d.DecodeBuffer(whole.data(), 10);
  d.DecodeBuffer(whole.data() + 10, static_cast<int32_t>(whole.size()) - 10);
  EXPECT_EQ(whole, plain);
}

TEST(ZipDecoder, DecodeAndDecodeBufferAgree) {
  const Bytes entry = TraditionalEncrypt("k", Plain(), kHead, 0, 0);
  TMemoryStream unused;
  TStream* var = &unused;
  TAbZDecoder a("k", var, 0, true);
  TAbZDecoder b("k", var, 0, true);
  // InitKeys sets the keys from the password without reading a header, which is why an empty
  // stream is enough here. Both decoders then start from the same state and treat the header as
  // ordinary data.
  a.InitKeys();
  b.InitKeys();
  Bytes buffer = entry;
  b.DecodeBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
  b.DecodeBuffer(buffer.data(), 0);   // nothing
  b.DecodeBuffer(buffer.data(), -5);  // nothing
  for (size_t i = 0; i < entry.size(); ++i) {
    const uint8_t k = a.DecryptByte();
    // Only Decode moves the keys on, so the keystream byte can be read repeatedly before it.
    EXPECT_EQ(a.DecryptByte(), k);  // reading the keystream changes nothing
    EXPECT_EQ(a.Decode(entry[i]), buffer[i]) << i;
  }
}

TEST(ZipDecoder, EncodeIsTheFormatsEncryption) {
  // The header is encrypted in one run with the data, so the clear text is built as ten header
  // bytes, the two check bytes and then the plain text.
  Bytes clear(kHead, kHead + 10);
  clear.push_back(0x01);
  clear.push_back(0x02);
  const Bytes plain = Plain();
  clear.insert(clear.end(), plain.begin(), plain.end());
  TMemoryStream unused;
  TStream* var = &unused;
  TAbZDecoder d("abc", var, 0, true);
  d.InitKeys();
  Bytes viaBuffer = clear;
  d.EncodeBuffer(viaBuffer.data(), static_cast<int32_t>(viaBuffer.size()));
  EXPECT_EQ(viaBuffer, TraditionalEncrypt("abc", plain, kHead, 0x01, 0x02));
  // Resetting the keys makes the single byte encrypt as the first byte of the buffer did. Without
  // it, Encode would continue from the state after the last byte.
  d.InitKeys();
  EXPECT_EQ(d.Encode(clear[0]), viaBuffer[0]);
}

TEST(ZipDecoder, WrittenHeaderCarriesTheCheckValue) {
  TMemoryStream out;
  TStream* var = &out;
  TAbZDecoder w("pw", var, static_cast<int32_t>(0x9876ABCDu), false);
  w.WriteEncryptionHeader();
  ASSERT_EQ(out.Size(), 12);
  out.SetPosition(0);
  // The two-byte check makes the reader compare both 0x98 and 0x76, so a header with just the high
  // byte right would be refused.
  TAbZDecoder r("pw", var, static_cast<int32_t>(0x9876ABCDu), false);
  EXPECT_TRUE(r.ReadEncryptionHeader());
}

TEST(ZipDecoder, RightPasswordPassesAtOnce) {
  Encrypted e(TraditionalEncrypt("right", Plain(), kHead, 0, 0x5A), 7);
  // 0x5A000000 has 0x5A as its high byte, which is the one byte compared in single-byte mode.
  TAbZDecoder d("right", e.var, 0x5A000000, true);
  int asked = 0;
  d.OnNeedPassword = [&](TObject&, std::string&) { ++asked; };
  EXPECT_TRUE(d.ReadEncryptionHeader());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(e.stream.Position(), 7 + 12);
}

TEST(ZipDecoder, RetriesWithTheAnswersOfTheHandler) {
  Encrypted e(TraditionalEncrypt("right", Plain(), kHead, 0, 0x5A), 3);
  TAbZDecoder d("first", e.var, 0x5A000000, true);
  int asked = 0;
  // The handler receives the password that has just failed and overwrites it with the next one to
  // try. The first call sees "first" and the second sees "second", so each answer must have been
  // taken over before the next attempt.
  d.OnNeedPassword = [&](TObject& sender, std::string& pw) {
    EXPECT_EQ(&sender, &d);
    EXPECT_EQ(pw, asked == 0 ? "first" : "second");
    pw = ++asked == 1 ? "second" : "right";
  };
  EXPECT_TRUE(d.ReadEncryptionHeader());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(d.GetPassword(), "right");
  EXPECT_EQ(e.stream.Position(), 3 + 12);  // each attempt read the header from the start again
}

TEST(ZipDecoder, GivesUpAfterTheRetries) {
  struct Case {
    bool handler;
    uint8_t retries;
    int expectedAsks;
  };
  // The handler is asked exactly as often as the retries allow. Without a handler the failure
  // comes with no question asked, and with 0 retries it comes before the header is read.
  for (const Case c : {Case{true, 3, 3}, Case{true, 1, 1}, Case{false, 3, 0}, Case{true, 0, 0}}) {
    Encrypted e(TraditionalEncrypt("right", Plain(), kHead, 0, 0x5A), 4);
    // Byte 11 of this header decrypts to something else than 0x5A under "wrong".
    TAbZDecoder d("wrong", e.var, 0x5A000000, true);
    d.SetRetries(c.retries);
    int asked = 0;
    // The answer is wrong as well, so the retry count is what ends the loop.
    if (c.handler)
      d.OnNeedPassword = [&](TObject&, std::string& pw) { ++asked, pw = "still wrong"; };
    EXPECT_RAISE_CODE(d.ReadEncryptionHeader(), EAbZipInvalidPassword, 4,
                      "Cannot extract file - invalid password");
    EXPECT_EQ(asked, c.expectedAsks);
    if (c.retries == 0) EXPECT_EQ(e.stream.Position(), 4);  // nothing read
  }
}

// An exception from the handler must reach the caller unchanged and not turn into the
// invalid-password error, so that a cancelled prompt can be told from a wrong password.
TEST(ZipDecoder, HandlerExceptionsPassThrough) {
  Encrypted e(TraditionalEncrypt("right", Plain(), kHead, 0, 0x5A));
  TAbZDecoder d("wrong", e.var, 0x5A000000, true);
  d.OnNeedPassword = [](TObject&, std::string&) { throw std::runtime_error("cancelled"); };
  EXPECT_RAISE(d.ReadEncryptionHeader(), std::runtime_error, "cancelled");
}

// The time check adds a second accepted value and does not replace the CRC-32. In two-byte mode
// both bytes must come from the same value: 0x34 with 0x00 is refused, because the time needs 0x56
// in byte 10 and the CRC-32 needs 0xCD with 0xAB.
TEST(ZipDecoder, CheckBytes) {
  struct Case {
    const char* what;
    uint8_t byte10;
    uint8_t byte11;
    bool singleByte;
    bool timeCheck;  // SetModificationTimeCheck(0x3456)
    bool accepted;
  };
  // Check value (the CRC-32) 0xABCD1234: bytes 0xCD (10) and 0xAB (11). Time 0x3456.
  const std::vector<Case> cases = {
      {"CRC high byte, single", 0x00, 0xAB, true, false, true},
      {"CRC high byte only, two bytes", 0x00, 0xAB, false, false, false},
      {"CRC two bytes", 0xCD, 0xAB, false, false, true},
      {"time high byte without bit 3", 0x00, 0x34, true, false, false},
      {"time high byte with bit 3", 0x00, 0x34, true, true, true},
      {"CRC still accepted with bit 3", 0x00, 0xAB, true, true, true},
      {"time two bytes with bit 3", 0x56, 0x34, false, true, true},
      {"time high byte only, two bytes", 0x00, 0x34, false, true, false},
      {"neither", 0x00, 0x12, true, true, false},
  };
  for (const Case& c : cases) {
    Encrypted e(TraditionalEncrypt("pw", Plain(), kHead, c.byte10, c.byte11));
    TAbZDecoder d("pw", e.var, static_cast<int32_t>(0xABCD1234u), c.singleByte);
    if (c.timeCheck) d.SetModificationTimeCheck(0x3456);
    if (c.accepted) {
      EXPECT_TRUE(d.ReadEncryptionHeader()) << c.what;
    } else {
      EXPECT_RAISE_CODE(d.ReadEncryptionHeader(), EAbZipInvalidPassword, 4,
                        "Cannot extract file - invalid password")
          << c.what;
    }
  }
}

// ---- real archives ----

// Decrypts and decodes one entry through decoder and engine; the CRC-32 of the output.
uint32_t Extract(TMemoryStream& archive, const raw_zip::Entry& e, const std::string& password,
                 bool timeCheck) {
  // Set on every call, because the corpus test extracts from the same archive stream twice and the
  // first run has moved it.
  archive.SetPosition(static_cast<int32_t>(e.dataOffset));
  TStream* var = &archive;
  TAbZDecoder decoder(password, var, static_cast<int32_t>(e.crc), true);
  if (timeCheck) decoder.SetModificationTimeCheck(static_cast<uint16_t>(e.time));
  TMemoryStream out;
  TAbUnzipHelper helper(var, out, &decoder);
  helper.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(e.method));
  helper.SetCompressedSize(static_cast<int32_t>(e.compressedSize));
  helper.SetUncompressedSize(static_cast<int32_t>(e.uncompressedSize));
  return helper.Execute();
}

// Every traditionally encrypted entry of the manifest whose password is known.
TEST(ZipDecoderCorpus, RealEncryptedArchives) {
  std::vector<test_support::ManifestRow> manifest;
  ORVEX_READ_MANIFEST_OR_SKIP(manifest);
  std::vector<test_support::ManifestRow> rows;
  for (const auto& row : manifest) {
    // Bit 0 marks an encrypted entry. Entries with strong encryption set it too, but this cipher
    // cannot decrypt them, so they are left out.
    const bool traditional = (row.flag & 1) != 0 && (row.flag & 0x40) == 0;  // 0x40: strong
    if (traditional && row.password != "-" && row.password != "unknown") rows.push_back(row);
  }
  // With no rows the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(rows.empty()) << "the manifest lists no entry with a known password";

  // Directory indexes already used, kept per archive across the rows and handed to the lookup each
  // time.
  std::map<std::string, std::set<size_t>> used;
  size_t checked = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.archive + ": " + row.entry);
    const auto bytes = test_support::ReadCorpusFile(row.archive);
    ASSERT_TRUE(bytes) << "archive of the manifest missing";
    const std::vector<raw_zip::Entry> entries = raw_zip::ListEntries(*bytes);
    const size_t index =
        test_support::TakeManifestEntry(entries, row, used[row.archive], /*byCrc=*/true);
    // An index equal to the number of entries or above means that no entry matched, so it must be
    // ruled out before indexing.
    ASSERT_LT(index, entries.size()) << "entry not found in the archive's directory";
    const raw_zip::Entry& e = entries[index];
    ASSERT_NE(e.dataOffset, 0u);
    TMemoryStream archive;
    engine_test::Fill(archive, *bytes);
    // With bit 3 set, the CRC-32 follows the data in a descriptor, so a writer that streams does
    // not know it yet when it writes the encryption header and uses the modification time instead.
    const bool bit3 = (e.flags & 8) != 0;
    EXPECT_EQ(Extract(archive, e, row.password, bit3), row.crc);
    if (bit3) {
      // These were written with the time's high byte as check: the CRC alone refuses them.
      EXPECT_RAISE_CODE(Extract(archive, e, row.password, false), EAbZipInvalidPassword, 4,
                        "Cannot extract file - invalid password");
    }
    ++checked;
  }
  EXPECT_EQ(checked, rows.size()) << "manifest rows not covered";
}

}  // namespace
