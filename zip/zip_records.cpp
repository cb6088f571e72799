/*
 * Moves ZIP records between a stream and memory. Loading copies a packed fixed part in one read,
 * takes its fields, then reads the variable fields whose lengths the fixed part gave, in disk
 * order. Saving runs the same path backwards. The length fields and the stored bytes are kept in
 * agreement by the setters and loaders, because the length alone decides how many bytes are
 * written. Headers and the footer compare the signature last, so a load that fails on it has
 * already replaced the object's fields.
 */
#include "zip/zip_records.h"

#include <cstring>
#include <vector>

#include "archive/exceptions.h"

namespace {

// A header's fixed part with a name and an extra field of usual length; longer fields are read
// past the buffer. Every directory entry and every local header takes one, so more than that
// is copied and given back for nothing.
constexpr int32_t kRecordBufferSize = 512;

// Reads length bytes of a variable field; the length came from the file.
std::string ReadField(TBufferedReader& reader, uint16_t length) {
  // A 16-bit length limits this allocation to 65535 bytes, whatever the file claims.
  std::string bytes(length, '\0');
  if (length != 0) reader.ReadBuffer(bytes.data(), length);
  return bytes;
}

void WriteField(TBufferedWriter& writer, const TAbZipRecordString& field, uint16_t length) {
  if (length == 0) return;
  // The stored length decides; a shorter or absent field is padded with zero bytes.
  std::vector<char> bytes(length, '\0');
  // The smaller of the two sizes keeps the copy inside both buffers: length 5 with the bytes "abc"
  // writes "abc" and two zero bytes.
  std::memcpy(bytes.data(), field.Bytes().data(), std::min<size_t>(length, field.Bytes().size()));
  writer.WriteBuffer(bytes.data(), length);
}

// Keeps the low 16 bits. The setters cut the text to this same count, so length and bytes agree: a
// text of 65541 bytes is held as its first 5.
uint16_t Length16(std::string_view value) { return static_cast<uint16_t>(value.size()); }

}  // namespace

// TAbZipFileHeader ---------------------------------------------------------------------------

void TAbZipFileHeader::SetFileName(std::string_view value) {
  fileNameLength_ = Length16(value);
  fileName_.Assign(value.substr(0, fileNameLength_));
}

void TAbZipFileHeader::SetExtraField(std::string_view value) {
  extraFieldLength_ = Length16(value);
  // An empty value makes the field absent, unlike the name, which stays present when set to empty
  // text.
  if (extraFieldLength_ != 0)
    extraField_.Assign(value.substr(0, extraFieldLength_));
  else
    extraField_.Reset();
}

TAbZipCompressionMethod TAbZipFileHeader::GetCompressionMethod() const {
  return static_cast<TAbZipCompressionMethod>(compressionMethod_ & 0xFF);
}

void TAbZipFileHeader::SetCompressionMethod(TAbZipCompressionMethod value) {
  compressionMethod_ = static_cast<uint16_t>(value & 0x7F);
}

// Bit 3 counts here only together with method 8; for any other method the answer is false even
// with the bit set.
bool TAbZipFileHeader::GetDataDescriptor() const {
  return compressionMethod_ == 8 && (generalPurposeBitFlag_ & Ab_ZipFlagDataDescriptor) != 0;
}

TAbZipDeflationOption TAbZipFileHeader::GetDeflationOption() const {
  // The two option bits are read as a deflate level only for method 8, since method 6 uses the
  // same bits for its dictionary size and tree count.
  if (compressionMethod_ != 8) return doInvalid;
  const bool option1 = (generalPurposeBitFlag_ & Ab_ZipFlagOption1) != 0;
  const bool option2 = (generalPurposeBitFlag_ & Ab_ZipFlagOption2) != 0;
  // Neither bit gives doNormal, option 1 alone doMaximum, option 2 alone doFast, and both
  // doSuperFast.
  if (option2) return option1 ? doSuperFast : doFast;
  return option1 ? doMaximum : doNormal;
}

TAbZipDictionarySize TAbZipFileHeader::GetDictionarySize() const {
  if (compressionMethod_ != 6) return dsInvalid;
  return (generalPurposeBitFlag_ & Ab_ZipFlagOption1) != 0 ? ds8K : ds4K;
}

uint8_t TAbZipFileHeader::GetShannonFanoTreeCount() const {
  // 0 means the count does not apply; method 6 has 2 trees, or 3 when the option 2 bit is set.
  if (compressionMethod_ != 6) return 0;
  return (generalPurposeBitFlag_ & Ab_ZipFlagOption2) != 0 ? 3 : 2;
}

// Percentage saved, with the encryption header left out of the compressed size. An encrypted entry
// of 62 stored bytes and 200 plain ones gives 1 - 50/200, so 75. Data that grew gives a negative
// result.
double TAbZipFileHeader::GetCompressionRatio() const {
  double compressed = static_cast<double>(compressedSize_);
  if (GetEncrypted()) compressed -= Ab_ZipEncryptionHeaderSize;
  // Prevents division by zero. Sizes from 2 GB up are held as negative and also give 0.
  if (uncompressedSize_ <= 0) return 0.0;
  return (1.0 - compressed / static_cast<double>(uncompressedSize_)) * 100.0;
}

// Works for both record layouts because their shared fields have the same names. The template is
// defined here, so code using it must be in this source file too.
template <typename Rec>
void TAbZipFileHeader::TakeSharedFields(const Rec& rec) {
  // Kept as found, without a check, so GetValid can judge it after the load.
  actualSignature_ = rec.signature;
  versionNeededToExtract_ = rec.versionNeededToExtract;
  generalPurposeBitFlag_ = rec.generalPurposeBitFlag;
  compressionMethod_ = rec.compressionMethod;
  lastModFileTime_ = rec.lastModFileTime;
  lastModFileDate_ = rec.lastModFileDate;
  crc32_ = rec.crc32;
  compressedSize_ = static_cast<int32_t>(rec.compressedSize);
  uncompressedSize_ = static_cast<int32_t>(rec.uncompressedSize);
  fileNameLength_ = rec.fileNameLength;
  extraFieldLength_ = rec.extraFieldLength;
}

template <typename Rec>
void TAbZipFileHeader::PutSharedFields(Rec& rec) const {
  // A header built in memory has an actual signature of 0, so writing the expected one is what
  // makes it a valid record.
  rec.signature = validSignature_;
  rec.versionNeededToExtract = versionNeededToExtract_;
  rec.generalPurposeBitFlag = generalPurposeBitFlag_;
  rec.compressionMethod = compressionMethod_;
  rec.lastModFileTime = lastModFileTime_;
  rec.lastModFileDate = lastModFileDate_;
  rec.crc32 = crc32_;
  rec.compressedSize = static_cast<uint32_t>(compressedSize_);
  rec.uncompressedSize = static_cast<uint32_t>(uncompressedSize_);
  rec.fileNameLength = fileNameLength_;
  rec.extraFieldLength = extraFieldLength_;
}

// Needs the lengths that TakeSharedFields sets, so it must run after it. Both fields are replaced
// or reset, so a reused header keeps no text from an earlier record.
void TAbZipFileHeader::ReadNameAndExtraField(TBufferedReader& reader) {
  // The name is kept even when empty; the extra field only when it has a length.
  fileName_.Take(ReadField(reader, fileNameLength_));
  if (extraFieldLength_ != 0)
    extraField_.Take(ReadField(reader, extraFieldLength_));
  else
    extraField_.Reset();
}

void TAbZipFileHeader::WriteNameAndExtraField(TBufferedWriter& writer) const {
  WriteField(writer, fileName_, fileNameLength_);
  WriteField(writer, extraField_, extraFieldLength_);
}

// TAbZipLocalFileHeader ----------------------------------------------------------------------

void TAbZipLocalFileHeader::LoadFromStream(TStream& stream) {
  {
    // The inner block ends the reader's life before the signature check. What it buffered beyond
    // the record is then given back before anything is thrown.
    TBufferedReader reader(stream, kRecordBufferSize);
    TAbZipLocalFileHeaderRec rec;
    // One read fills the whole struct, which relies on its packed 30-byte layout and a
    // little-endian machine.
    reader.ReadBuffer(&rec, sizeof rec);
    TakeSharedFields(rec);
    ReadNameAndExtraField(reader);
  }
  // Checked only once the whole record is consumed: the stream stands after it either way.
  if (!GetValid()) throw EAbZipInvalid();
}

void TAbZipLocalFileHeader::SaveToStream(TStream& stream) const {
  TBufferedWriter writer(stream, kRecordBufferSize);
  TAbZipLocalFileHeaderRec rec{};
  PutSharedFields(rec);
  writer.WriteBuffer(&rec, sizeof rec);
  WriteNameAndExtraField(writer);
  // Must stay last, after the variable fields, so that everything still buffered reaches the
  // stream.
  writer.Flush();
}

// TAbZipDirectoryFileHeader ------------------------------------------------------------------

void TAbZipDirectoryFileHeader::SetFileComment(std::string_view value) {
  fileCommentLength_ = Length16(value);
  if (fileCommentLength_ != 0)
    fileComment_.Assign(value.substr(0, fileCommentLength_));
  else
    fileComment_.Reset();
}

// Consumes 46 fixed bytes plus the three variable fields. With a name of 8 bytes, no extra field
// and a comment of 5, the stream moves on by 59, to where the next entry begins.
void TAbZipDirectoryFileHeader::LoadFromStream(TStream& stream) {
  {
    TBufferedReader reader(stream, kRecordBufferSize);
    TAbZipDirectoryFileHeaderRec rec;
    reader.ReadBuffer(&rec, sizeof rec);
    TakeSharedFields(rec);
    versionMadeBy_ = rec.versionMadeBy;
    // Not among the shared fields, so it must be taken here before the comment is read.
    fileCommentLength_ = rec.fileCommentLength;
    diskNumberStart_ = rec.diskNumberStart;
    internalFileAttributes_ = rec.internalFileAttributes;
    externalFileAttributes_ = rec.externalFileAttributes;
    relativeOffset_ = rec.relativeOffset;
    // On disk the comment follows the name and extra field, so reading it earlier would take the
    // name's bytes as the comment.
    ReadNameAndExtraField(reader);
    if (fileCommentLength_ != 0)
      fileComment_.Take(ReadField(reader, fileCommentLength_));
    else
      fileComment_.Reset();
  }
  if (!GetValid()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileHeader::SaveToStream(TStream& stream) const {
  TBufferedWriter writer(stream, kRecordBufferSize);
  TAbZipDirectoryFileHeaderRec rec{};
  PutSharedFields(rec);
  rec.versionMadeBy = versionMadeBy_;
  rec.fileCommentLength = fileCommentLength_;
  rec.diskNumberStart = diskNumberStart_;
  rec.internalFileAttributes = internalFileAttributes_;
  rec.externalFileAttributes = externalFileAttributes_;
  rec.relativeOffset = relativeOffset_;
  writer.WriteBuffer(&rec, sizeof rec);
  WriteNameAndExtraField(writer);
  // Comes last to match the order LoadFromStream reads in.
  WriteField(writer, fileComment_, fileCommentLength_);
  writer.Flush();
}

// TAbZipDirectoryFileFooter ------------------------------------------------------------------

void TAbZipDirectoryFileFooter::SetZipfileComment(std::string_view value) {
  zipfileCommentLength_ = Length16(value);
  if (zipfileCommentLength_ != 0)
    zipfileComment_.Assign(value.substr(0, zipfileCommentLength_));
  else
    zipfileComment_.Reset();
}

// The stream must already stand at the record's signature; nothing here searches for it.
void TAbZipDirectoryFileFooter::LoadFromStream(TStream& stream) {
  {
    TBufferedReader reader(stream, kRecordBufferSize);
    TAbZipDirectoryFileFooterRec rec;
    reader.ReadBuffer(&rec, sizeof rec);
    actualSignature_ = rec.signature;
    diskNumber_ = rec.diskNumber;
    startDiskNumber_ = rec.startDiskNumber;
    entriesOnDisk_ = rec.entriesOnDisk;
    totalEntries_ = rec.totalEntries;
    directorySize_ = rec.directorySize;
    directoryOffset_ = rec.directoryOffset;
    zipfileCommentLength_ = rec.zipfileCommentLength;
    // A comment of length 0 is still marked present after a load, while SetZipfileComment with
    // empty text makes it absent.
    zipfileComment_.Take(ReadField(reader, zipfileCommentLength_));
  }
  if (!GetValid()) throw EAbZipInvalid();
}

void TAbZipDirectoryFileFooter::Assign(const TAbZipDirectoryFileFooter& other) {
  // Copying the signature as read lets GetValid give the same answer for the copy. The expected
  // signature is the same in every footer and needs no copy.
  actualSignature_ = other.actualSignature_;
  diskNumber_ = other.diskNumber_;
  startDiskNumber_ = other.startDiskNumber_;
  entriesOnDisk_ = other.entriesOnDisk_;
  totalEntries_ = other.totalEntries_;
  directorySize_ = other.directorySize_;
  directoryOffset_ = other.directoryOffset_;
  zipfileCommentLength_ = other.zipfileCommentLength_;
  zipfileComment_ = other.zipfileComment_;
}

// Counts, directory size and offset are written as they stand, so they must be set once the
// directory's place and extent are known.
void TAbZipDirectoryFileFooter::SaveToStream(TStream& stream) const {
  TBufferedWriter writer(stream, kRecordBufferSize);
  TAbZipDirectoryFileFooterRec rec{};
  rec.signature = validSignature_;
  rec.diskNumber = diskNumber_;
  rec.startDiskNumber = startDiskNumber_;
  rec.entriesOnDisk = entriesOnDisk_;
  rec.totalEntries = totalEntries_;
  rec.directorySize = directorySize_;
  rec.directoryOffset = directoryOffset_;
  rec.zipfileCommentLength = zipfileCommentLength_;
  writer.WriteBuffer(&rec, sizeof rec);
  WriteField(writer, zipfileComment_, zipfileCommentLength_);
  writer.Flush();
}

// TAbZipDataDescriptor -----------------------------------------------------------------------

void TAbZipDataDescriptor::LoadFromStream(TStream& stream) {
  TAbZipDataDescriptorRec rec;
  // Exactly 12 bytes, read without a buffer. The stream must stand at the CRC-32, since there is
  // no signature by which a misplaced read could be noticed.
  stream.ReadBuffer(&rec, sizeof rec);
  crc32_ = rec.crc32;
  compressedSize_ = rec.compressedSize;
  uncompressedSize_ = rec.uncompressedSize;
}

void TAbZipDataDescriptor::SaveToStream(TStream& stream) const {
  // The values are matched to the struct by position, so their order must follow its declaration:
  // CRC-32, compressed size, uncompressed size.
  const TAbZipDataDescriptorRec rec{crc32_, compressedSize_, uncompressedSize_};
  stream.WriteBuffer(&rec, sizeof rec);
}
