/*
 * Checks the byte layout of the single zip records: local header, directory header, end record and
 * data descriptor. The tests put the expected bytes together by hand, load them through a stream
 * and compare the fields and the position left behind, or fill a record through its setters and
 * compare what it saves. They also pin what a record keeps after a failed load and which values it
 * derives from method and flag.
 */
#include "zip/zip_records.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/exceptions.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/zip/zip_test_writer.h"

namespace {

using zip_test::Put16;
using zip_test::Put32;

// The size is passed along because records contain zero bytes, at which a plain C string would
// end.
std::string Bytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Bytes().data()), stream.Bytes().size());
}

// A central directory header with a distinct value in every field.
std::string CentralHeader(uint32_t signature, const std::string& name, const std::string& extra,
                          const std::string& comment) {
  // The fixed part is 46 bytes. The three lengths at offsets 28, 30 and 32 come from the strings,
  // so each string has to fit 16 bits. With the signature as a parameter, a test can build a
  // header that is wrong in nothing else.
  std::string b;
  Put32(b, signature);
  Put16(b, 0x0314);      // version made by
  Put16(b, 0x0014);      // version needed
  Put16(b, 0x0809);      // flag
  Put16(b, 0x0108);      // method, high byte set
  Put16(b, 0x7BCD);      // time
  Put16(b, 0x5A3F);      // date
  Put32(b, 0xCAFEBABE);  // CRC-32
  Put32(b, 0x80000001);  // compressed size: negative as a signed value
  Put32(b, 12345);       // uncompressed size
  Put16(b, uint32_t(name.size()));
  Put16(b, uint32_t(extra.size()));
  Put16(b, uint32_t(comment.size()));
  Put16(b, 7);           // disk number start
  Put16(b, 0x0101);      // internal attributes
  Put32(b, 0x81A40020);  // external attributes
  Put32(b, 0x00012345);  // relative offset
  return b + name + extra + comment;
}

TEST(ZipRecords, DirectoryHeaderFieldsComeFromTheirOffsets) {
  TMemoryStream s;
  zip_test::Fill(s, CentralHeader(0x02014B50, "dir/a.txt", std::string("X\0Y", 3), "note") +
                        "trailing bytes that the reader fetches ahead");
  TAbZipDirectoryFileHeader h;
  h.LoadFromStream(s);
  EXPECT_TRUE(h.GetValid());
  EXPECT_EQ(h.GetVersionMadeBy(), 0x0314);
  EXPECT_EQ(h.GetVersionNeededToExtract(), 0x0014);
  EXPECT_EQ(h.GetGeneralPurposeBitFlag(), 0x0809);
  EXPECT_EQ(h.GetRawCompressionMethod(), 0x0108);
  EXPECT_EQ(h.GetCompressionMethod(), cmDeflated);  // only the low byte counts
  EXPECT_EQ(h.GetLastModFileTime(), 0x7BCD);
  EXPECT_EQ(h.GetLastModFileDate(), 0x5A3F);
  EXPECT_EQ(h.GetCRC32(), 0xCAFEBABEu);
  // The top bit is set, and header sizes are signed, so callers can meet a negative size. CRC-32,
  // external attributes and offset stay unsigned.
  EXPECT_EQ(h.GetCompressedSize(), int32_t(0x80000001u));
  EXPECT_EQ(h.GetUncompressedSize(), 12345);
  EXPECT_EQ(h.GetDiskNumberStart(), 7);
  EXPECT_EQ(h.GetInternalFileAttributes(), 0x0101);
  EXPECT_EQ(h.GetExternalFileAttributes(), 0x81A40020u);
  EXPECT_EQ(h.GetRelativeOffset(), 0x00012345u);
  EXPECT_EQ(h.GetFileName().Bytes(), "dir/a.txt");
  EXPECT_EQ(h.GetExtraField().Bytes(), std::string("X\0Y", 3));
  EXPECT_EQ(h.GetExtraField().Text(), "X");  // text stops at the first zero byte
  EXPECT_EQ(h.GetFileComment().Bytes(), "note");
  // The stream stands right after the record, whatever the reader fetched ahead.
  EXPECT_EQ(s.Position(), 46 + 9 + 3 + 4);
}

TEST(ZipRecords, EmptyLocalHeaderIsThirtyBytesWithAnEmptyNameAndNoExtraField) {
  std::string b;
  Put32(b, 0x04034B50);
  b += std::string(22, '\0');
  Put16(b, 0);  // name length
  Put16(b, 0);  // extra length
  TMemoryStream s;
  // The four bytes behind the header must stay unread: 4 for the signature, 22 zero bytes and two
  // lengths of 2 make 30.
  zip_test::Fill(s, b + "PK\x01\x02");
  TAbZipLocalFileHeader h;
  h.LoadFromStream(s);
  EXPECT_EQ(s.Position(), 30);
  // A name of length 0 is present and empty, while an extra field of length 0 is absent, so code
  // that asks Present cannot treat the two alike.
  EXPECT_TRUE(h.GetFileName().Present());
  EXPECT_EQ(h.GetFileName().Bytes(), "");
  EXPECT_FALSE(h.GetExtraField().Present());
}

// The signature, four 16-bit fields, two 32-bit fields and the comment length add up to 4 + 8 + 8
// + 2 = 22. Each number differs from the others, so two swapped fields would show.
TEST(ZipRecords, EndRecordWithoutCommentIsTwentyTwoBytesWithAnEmptyComment) {
  std::string b;
  Put32(b, 0x06054B50);
  Put16(b, 3);    // this disk
  Put16(b, 4);    // directory disk
  Put16(b, 5);    // entries here
  Put16(b, 6);    // entries in all
  Put32(b, 700);  // directory size
  Put32(b, 800);  // directory offset
  Put16(b, 0);
  TMemoryStream s;
  zip_test::Fill(s, b + "tail");
  TAbZipDirectoryFileFooter f;
  f.LoadFromStream(s);
  EXPECT_EQ(s.Position(), 22);
  EXPECT_TRUE(f.GetValid());
  EXPECT_EQ(f.GetDiskNumber(), 3);
  EXPECT_EQ(f.GetStartDiskNumber(), 4);
  EXPECT_EQ(f.GetEntriesOnDisk(), 5);
  EXPECT_EQ(f.GetTotalEntries(), 6);
  EXPECT_EQ(f.GetDirectorySize(), 700u);
  EXPECT_EQ(f.GetDirectoryOffset(), 800u);
  EXPECT_TRUE(f.GetZipfileComment().Present());
  EXPECT_EQ(f.GetZipfileComment().Text(), "");
}

// Reading to the end before raising leaves the stream behind the record, at 46 + 4 + 3 + 7 = 60,
// with the fields filled and GetValid false. SavingWritesTheExpectedSignatureAndTheLayout relies
// on those kept fields.
TEST(ZipRecords, WrongSignatureIsRaisedOnlyAfterTheWholeRecordWasRead) {
  // A central directory header that starts with a local header's signature.
  TMemoryStream s;
  zip_test::Fill(s, CentralHeader(0x04034B50, "name", "ext", "comment") + "more");
  TAbZipDirectoryFileHeader h;
  EXPECT_RAISE_CODE(h.LoadFromStream(s), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
  EXPECT_EQ(s.Position(), 46 + 4 + 3 + 7);
  EXPECT_FALSE(h.GetValid());
  EXPECT_EQ(h.GetFileName().Bytes(), "name");  // what was read is kept
}

TEST(ZipRecords, StreamEndingInsideARecordRaisesTheReadError) {
  const std::string full = CentralHeader(0x02014B50, "abcdef", "", "");
  // The cuts fall inside the fixed part, right behind it with six name bytes still due, and one
  // byte short of the full 52.
  for (const size_t cut : {size_t(10), size_t(46), full.size() - 1}) {
    TMemoryStream s;
    zip_test::Fill(s, full.substr(0, cut));
    TAbZipDirectoryFileHeader h;
    EXPECT_RAISE(h.LoadFromStream(s), EReadError, "Stream read error") << "cut at " << cut;
  }
}

// In the expected values, doInvalid, dsInvalid and a tree count of 0 mean that the property does
// not apply to the method.
struct DerivedCase {
  uint16_t method;
  uint16_t flag;
  TAbZipDeflationOption deflation;
  TAbZipDictionarySize dictionary;
  uint8_t trees;
  bool dataDescriptor;
  bool encrypted;
};

TEST(ZipRecords, ValuesDerivedFromMethodAndFlag) {
  // For method 8, flag bits 1 and 2 choose the deflation option: 0 normal, 2 maximum, 4 fast, 6
  // super fast. For method 6 the same bits mean something else: 2 gives the 8K dictionary and 4
  // the third tree. So 0x0006 yields ds8K and 3 there. Bit 0 means encrypted whatever the method
  // in these rows, and 0x0009 adds bit 3, the data descriptor.
  const DerivedCase cases[] = {
      {8, 0x0000, doNormal, dsInvalid, 0, false, false},
      {8, 0x0002, doMaximum, dsInvalid, 0, false, false},
      {8, 0x0004, doFast, dsInvalid, 0, false, false},
      {8, 0x0006, doSuperFast, dsInvalid, 0, false, false},
      {8, 0x0009, doNormal, dsInvalid, 0, true, true},
      {6, 0x0006, doInvalid, ds8K, 3, false, false},
      {6, 0x0000, doInvalid, ds4K, 2, false, false},
      {6, 0x0002, doInvalid, ds8K, 2, false, false},
      {6, 0x0004, doInvalid, ds4K, 3, false, false},
      {0, 0x0006, doInvalid, dsInvalid, 0, false, false},
      {0, 0x0008, doInvalid, dsInvalid, 0, false, false},  // no descriptor for stored
      {1, 0x0001, doInvalid, dsInvalid, 0, false, true},
  };
  for (const DerivedCase& c : cases) {
    TMemoryStream s;
    std::string b;
    Put32(b, 0x04034B50);
    Put16(b, 20);
    Put16(b, c.flag);
    Put16(b, c.method);
    // Ten bytes are written so far, and 20 zero bytes complete the 30. Both lengths are then 0, so
    // no name or extra field has to follow.
    b += std::string(20, '\0');
    zip_test::Fill(s, b);
    TAbZipLocalFileHeader h;
    h.LoadFromStream(s);
    SCOPED_TRACE(testing::Message() << "method " << c.method << " flag " << c.flag);
    EXPECT_EQ(h.GetDeflationOption(), c.deflation);
    EXPECT_EQ(h.GetDictionarySize(), c.dictionary);
    EXPECT_EQ(h.GetShannonFanoTreeCount(), c.trees);
    EXPECT_EQ(h.GetDataDescriptor(), c.dataDescriptor);
    EXPECT_EQ(h.GetEncrypted(), c.encrypted);
  }
}

// The result is 100 * (1 - compressed / uncompressed). With encryption, 37 - 12 leaves 25 of 100,
// again 75 percent. An uncompressed size of 0 or below gives 0 instead of a division, and grown
// data gives a negative ratio.
TEST(ZipRecords, CompressionRatioIsThePercentageSaved) {
  struct Case {
    int32_t compressed;
    int32_t uncompressed;
    uint16_t flag;
    double ratio;
  };
  const Case cases[] = {
      {25, 100, 0, 75.0},    // plain
      {37, 100, 1, 75.0},    // encrypted: the 12-byte header does not count
      {10, 0, 0, 0.0},       // nothing uncompressed
      {10, -5, 0, 0.0},      // a size that reads negative
      {150, 100, 0, -50.0},  // data that grew
  };
  for (const Case& c : cases) {
    TAbZipLocalFileHeader h;
    h.SetCompressedSize(c.compressed);
    h.SetUncompressedSize(c.uncompressed);
    h.SetGeneralPurposeBitFlag(c.flag);
    EXPECT_DOUBLE_EQ(h.GetCompressionRatio(), c.ratio) << c.compressed << "/" << c.uncompressed;
  }
}

TEST(ZipRecords, SavingWritesTheExpectedSignatureAndTheLayout) {
  // Read a header under a wrong signature, then save it: the layout comes back with the
  // expected signature in front.
  const std::string name = "a\x84.txt";
  TMemoryStream in;
  // The name holds 0x84, which has to come back as the same byte: a record stores names raw.
  zip_test::Fill(in, CentralHeader(0x12345678, name, "EX", "c"));
  TAbZipDirectoryFileHeader h;
  EXPECT_RAISE_CODE(h.LoadFromStream(in), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
  TMemoryStream out;
  h.SaveToStream(out);
  EXPECT_EQ(Bytes(out), CentralHeader(0x02014B50, name, "EX", "c"));

  TAbZipLocalFileHeader local;
  local.SetVersionNeededToExtract(20);
  local.SetGeneralPurposeBitFlag(0x0800);
  local.SetCompressionMethod(cmDeflated);
  local.SetLastModFileTime(0x1234);
  local.SetLastModFileDate(0x5678);
  local.SetCRC32(0x01020304);
  local.SetCompressedSize(10);
  local.SetUncompressedSize(20);
  local.SetFileName("n");
  // Setting an empty extra field counts as setting none; it is saved with length 0 and is not
  // present afterwards.
  local.SetExtraField("");
  TMemoryStream localOut;
  local.SaveToStream(localOut);
  std::string expected;
  Put32(expected, 0x04034B50);
  Put16(expected, 20);
  Put16(expected, 0x0800);
  Put16(expected, 8);
  Put16(expected, 0x1234);
  Put16(expected, 0x5678);
  Put32(expected, 0x01020304);
  Put32(expected, 10);
  Put32(expected, 20);
  Put16(expected, 1);
  Put16(expected, 0);
  expected += "n";
  EXPECT_EQ(Bytes(localOut), expected);
  EXPECT_FALSE(local.GetExtraField().Present());

  TAbZipDirectoryFileFooter footer;
  // Counts, size and offset are saved as set, not worked out. The disk numbers left alone come out
  // as 0, and the comment length follows from the text.
  footer.SetTotalEntries(2);
  footer.SetEntriesOnDisk(2);
  footer.SetDirectorySize(92);
  footer.SetDirectoryOffset(1000);
  footer.SetZipfileComment("hi");
  TMemoryStream footerOut;
  footer.SaveToStream(footerOut);
  std::string end;
  Put32(end, 0x06054B50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, 2);
  Put16(end, 2);
  Put32(end, 92);
  Put32(end, 1000);
  Put16(end, 2);
  end += "hi";
  EXPECT_EQ(Bytes(footerOut), end);
}

// 0x88 & 0x7F is 0x08. Loading does not mask this way: 0x0108 read from a stream stays whole in
// the raw value.
TEST(ZipRecords, SetCompressionMethodKeepsTheLowSevenBits) {
  TAbZipLocalFileHeader h;
  h.SetCompressionMethod(static_cast<TAbZipCompressionMethod>(0x88));
  EXPECT_EQ(h.GetRawCompressionMethod(), 0x08);
}

// Reading starts straight at the CRC-32, so the stream must already stand there, and the x behind
// the 12 bytes stays unread. The sizes are unsigned here, unlike those in the headers.
TEST(ZipRecords, DataDescriptorIsTwelveBytesWithoutSignature) {
  std::string b;
  Put32(b, 0x11223344);
  Put32(b, 55);
  Put32(b, 66);
  TMemoryStream s;
  zip_test::Fill(s, b + "x");
  TAbZipDataDescriptor d;
  d.LoadFromStream(s);
  EXPECT_EQ(s.Position(), 12);
  EXPECT_EQ(d.GetCRC32(), 0x11223344u);
  EXPECT_EQ(d.GetCompressedSize(), 55u);
  EXPECT_EQ(d.GetUncompressedSize(), 66u);
  TMemoryStream out;
  d.SaveToStream(out);
  EXPECT_EQ(Bytes(out), b);
}

}  // namespace
