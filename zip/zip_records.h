// The on-disk records of a ZIP file: local and central directory headers, the end of central
// directory record and the data descriptor, each held by a small class that reads and writes it.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/object.h"
#include "platform/stream.h"
#include "zip/zip_types.h"

inline constexpr uint32_t Ab_ZipLocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t Ab_ZipCentralDirectorySignature = 0x02014B50;
inline constexpr uint32_t Ab_ZipEndCentralDirectorySignature = 0x06054B50;
// Marks a spanned set when found at the start of a file; never read as a record here.
inline constexpr uint32_t Ab_ZipSpannedSetSignature = 0x08074B50;

static_assert(std::endian::native == std::endian::little,
              "the records are read and written by copying little-endian fixed parts");

// Fixed parts as they lie on disk. Every field of them comes from the file and is untrusted:
// lengths only size the reads of the variable fields, and offsets are checked where used.
#pragma pack(push, 1)
struct TAbZipLocalFileHeaderRec {
  uint32_t signature;
  uint16_t versionNeededToExtract;
  uint16_t generalPurposeBitFlag;
  uint16_t compressionMethod;
  uint16_t lastModFileTime;
  uint16_t lastModFileDate;
  uint32_t crc32;
  uint32_t compressedSize;    // untrusted
  uint32_t uncompressedSize;  // untrusted
  uint16_t fileNameLength;    // untrusted
  uint16_t extraFieldLength;  // untrusted
};

struct TAbZipDirectoryFileHeaderRec {
  uint32_t signature;
  uint16_t versionMadeBy;
  uint16_t versionNeededToExtract;
  uint16_t generalPurposeBitFlag;
  uint16_t compressionMethod;
  uint16_t lastModFileTime;
  uint16_t lastModFileDate;
  uint32_t crc32;
  uint32_t compressedSize;     // untrusted
  uint32_t uncompressedSize;   // untrusted
  uint16_t fileNameLength;     // untrusted
  uint16_t extraFieldLength;   // untrusted
  uint16_t fileCommentLength;  // untrusted
  uint16_t diskNumberStart;
  uint16_t internalFileAttributes;
  uint32_t externalFileAttributes;
  uint32_t relativeOffset;  // untrusted
};

struct TAbZipDirectoryFileFooterRec {
  uint32_t signature;
  uint16_t diskNumber;
  uint16_t startDiskNumber;
  uint16_t entriesOnDisk;
  uint16_t totalEntries;          // untrusted
  uint32_t directorySize;         // untrusted
  uint32_t directoryOffset;       // untrusted
  uint16_t zipfileCommentLength;  // untrusted
};

struct TAbZipDataDescriptorRec {
  uint32_t crc32;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
};
#pragma pack(pop)
static_assert(sizeof(TAbZipLocalFileHeaderRec) == 30);
static_assert(sizeof(TAbZipDirectoryFileHeaderRec) == 46);
static_assert(sizeof(TAbZipDirectoryFileFooterRec) == 22);
static_assert(sizeof(TAbZipDataDescriptorRec) == 12);

// An owned byte string of a record: absent, or exactly the bytes read (a zero byte follows
// them in memory, so the text view stops at the first zero byte as the records' readers do).
class TAbZipRecordString {
public:
  bool Present() const { return present_; }
  // All the bytes, zero bytes included.
  const std::string& Bytes() const { return bytes_; }
  // The bytes up to the first zero byte; empty when absent.
  std::string Text() const { return std::string(TextView()); }
  std::string_view TextView() const {
    return present_ ? std::string_view(bytes_.c_str()) : std::string_view();
  }
  void Assign(std::string_view bytes) {
    bytes_.assign(bytes);
    present_ = true;
  }
  // The same for bytes read into a string of their own, kept without a copy.
  void Take(std::string bytes) {
    bytes_ = std::move(bytes);
    present_ = true;
  }
  void Reset() {
    bytes_.clear();
    present_ = false;
  }

private:
  std::string bytes_;
  bool present_ = false;
};

// The part that both file headers share.
class TAbZipFileHeader : public TObject {
public:
  bool GetValid() const { return actualSignature_ == validSignature_; }
  uint32_t GetSignature() const { return actualSignature_; }
  uint32_t GetValidSignature() const { return validSignature_; }

  uint16_t GetVersionNeededToExtract() const { return versionNeededToExtract_; }
  uint16_t GetGeneralPurposeBitFlag() const { return generalPurposeBitFlag_; }
  // The raw 16-bit method field.
  uint16_t GetRawCompressionMethod() const { return compressionMethod_; }
  uint16_t GetLastModFileTime() const { return lastModFileTime_; }
  uint16_t GetLastModFileDate() const { return lastModFileDate_; }
  uint32_t GetCRC32() const { return crc32_; }
  int32_t GetCompressedSize() const { return compressedSize_; }
  int32_t GetUncompressedSize() const { return uncompressedSize_; }
  uint16_t GetFileNameLength() const { return fileNameLength_; }
  uint16_t GetExtraFieldLength() const { return extraFieldLength_; }
  // The stored name and extra field (see TAbZipRecordString).
  const TAbZipRecordString& GetFileName() const { return fileName_; }
  const TAbZipRecordString& GetExtraField() const { return extraField_; }

  void SetVersionNeededToExtract(uint16_t value) { versionNeededToExtract_ = value; }
  void SetGeneralPurposeBitFlag(uint16_t value) { generalPurposeBitFlag_ = value; }
  void SetLastModFileTime(uint16_t value) { lastModFileTime_ = value; }
  void SetLastModFileDate(uint16_t value) { lastModFileDate_ = value; }
  void SetCRC32(uint32_t value) { crc32_ = value; }
  void SetCompressedSize(int32_t value) { compressedSize_ = value; }
  void SetUncompressedSize(int32_t value) { uncompressedSize_ = value; }
  // Sets the length to the text's (16 bits) and always keeps a copy, an empty one included.
  void SetFileName(std::string_view value);
  // No name at all: length 0 and no copy (an entry given the empty name keeps none).
  void ClearFileName() {
    fileNameLength_ = 0;
    fileName_.Reset();
  }
  // Sets the length to the text's and keeps a copy only when it is not empty.
  void SetExtraField(std::string_view value);

  // Derived from the method and the general purpose bit flag.
  TAbZipCompressionMethod GetCompressionMethod() const;
  void SetCompressionMethod(TAbZipCompressionMethod value);
  bool GetEncrypted() const { return (generalPurposeBitFlag_ & Ab_ZipFlagEncrypted) != 0; }
  bool GetDataDescriptor() const;
  TAbZipDeflationOption GetDeflationOption() const;
  TAbZipDictionarySize GetDictionarySize() const;
  uint8_t GetShannonFanoTreeCount() const;
  double GetCompressionRatio() const;

protected:
  explicit TAbZipFileHeader(uint32_t validSignature) : validSignature_(validSignature) {}

  // What both headers share, from and to their fixed parts (Rec is either header's record;
  // the writer puts the expected signature, never the one read) and in their variable parts,
  // where the name and the extra field come first.
  template <typename Rec>
  void TakeSharedFields(const Rec& rec);
  template <typename Rec>
  void PutSharedFields(Rec& rec) const;
  void ReadNameAndExtraField(TBufferedReader& reader);
  void WriteNameAndExtraField(TBufferedWriter& writer) const;

  uint32_t validSignature_ = 0;
  uint32_t actualSignature_ = 0;
  uint16_t versionNeededToExtract_ = 0;
  uint16_t generalPurposeBitFlag_ = 0;
  uint16_t compressionMethod_ = 0;
  uint16_t lastModFileTime_ = 0;
  uint16_t lastModFileDate_ = 0;
  uint32_t crc32_ = 0;
  int32_t compressedSize_ = 0;
  int32_t uncompressedSize_ = 0;
  uint16_t fileNameLength_ = 0;
  uint16_t extraFieldLength_ = 0;
  // Untrusted: any bytes (zero bytes, slashes, drive letters, "..") of up to 65535 bytes.
  TAbZipRecordString fileName_;
  TAbZipRecordString extraField_;  // untrusted
};

class TAbZipLocalFileHeader : public TAbZipFileHeader {
public:
  TAbZipLocalFileHeader() : TAbZipFileHeader(Ab_ZipLocalFileHeaderSignature) {}

  // Leaves the stream right after the extra field; raises EAbZipInvalid after the whole record
  // was read when the signature is wrong, EReadError when the stream ends inside it.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
};

class TAbZipDirectoryFileHeader : public TAbZipFileHeader {
public:
  TAbZipDirectoryFileHeader() : TAbZipFileHeader(Ab_ZipCentralDirectorySignature) {}

  uint16_t GetVersionMadeBy() const { return versionMadeBy_; }
  uint16_t GetFileCommentLength() const { return fileCommentLength_; }
  uint16_t GetDiskNumberStart() const { return diskNumberStart_; }
  uint16_t GetInternalFileAttributes() const { return internalFileAttributes_; }
  uint32_t GetExternalFileAttributes() const { return externalFileAttributes_; }
  uint32_t GetRelativeOffset() const { return relativeOffset_; }
  const TAbZipRecordString& GetFileComment() const { return fileComment_; }

  void SetVersionMadeBy(uint16_t value) { versionMadeBy_ = value; }
  void SetDiskNumberStart(uint16_t value) { diskNumberStart_ = value; }
  void SetInternalFileAttributes(uint16_t value) { internalFileAttributes_ = value; }
  void SetExternalFileAttributes(uint32_t value) { externalFileAttributes_ = value; }
  void SetRelativeOffset(uint32_t value) { relativeOffset_ = value; }
  // Sets the length to the text's and keeps a copy only when it is not empty.
  void SetFileComment(std::string_view value);

  // As the local header's, with the file comment after the extra field.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

private:
  uint16_t versionMadeBy_ = 0;
  uint16_t fileCommentLength_ = 0;
  uint16_t diskNumberStart_ = 0;
  uint16_t internalFileAttributes_ = 0;
  uint32_t externalFileAttributes_ = 0;
  uint32_t relativeOffset_ = 0;     // untrusted: checked by whoever seeks there
  TAbZipRecordString fileComment_;  // untrusted
};

// The end of central directory record.
class TAbZipDirectoryFileFooter : public TObject {
public:
  bool GetValid() const { return actualSignature_ == validSignature_; }
  uint32_t GetSignature() const { return actualSignature_; }
  uint16_t GetDiskNumber() const { return diskNumber_; }
  uint16_t GetStartDiskNumber() const { return startDiskNumber_; }
  uint16_t GetEntriesOnDisk() const { return entriesOnDisk_; }
  uint16_t GetTotalEntries() const { return totalEntries_; }
  uint32_t GetDirectorySize() const { return directorySize_; }
  uint32_t GetDirectoryOffset() const { return directoryOffset_; }
  uint16_t GetZipfileCommentLength() const { return zipfileCommentLength_; }
  const TAbZipRecordString& GetZipfileComment() const { return zipfileComment_; }

  void SetDiskNumber(uint16_t value) { diskNumber_ = value; }
  void SetStartDiskNumber(uint16_t value) { startDiskNumber_ = value; }
  void SetEntriesOnDisk(uint16_t value) { entriesOnDisk_ = value; }
  void SetTotalEntries(uint16_t value) { totalEntries_ = value; }
  void SetDirectorySize(uint32_t value) { directorySize_ = value; }
  void SetDirectoryOffset(uint32_t value) { directoryOffset_ = value; }
  // Sets the length to the text's and keeps a copy only when it is not empty.
  void SetZipfileComment(std::string_view value);

  // Leaves the stream right after the comment; EAbZipInvalid / EReadError as the headers.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // Every field as Other has it, as if read from the same bytes.
  void Assign(const TAbZipDirectoryFileFooter& other);

private:
  uint32_t validSignature_ = Ab_ZipEndCentralDirectorySignature;
  uint32_t actualSignature_ = 0;
  uint16_t diskNumber_ = 0;
  uint16_t startDiskNumber_ = 0;
  uint16_t entriesOnDisk_ = 0;
  uint16_t totalEntries_ = 0;
  uint32_t directorySize_ = 0;
  uint32_t directoryOffset_ = 0;
  uint16_t zipfileCommentLength_ = 0;
  TAbZipRecordString zipfileComment_;  // untrusted
};

// CRC-32 and sizes written behind an entry's data; it has no signature.
class TAbZipDataDescriptor : public TObject {
public:
  uint32_t GetCRC32() const { return crc32_; }
  uint32_t GetCompressedSize() const { return compressedSize_; }
  uint32_t GetUncompressedSize() const { return uncompressedSize_; }
  void SetCRC32(uint32_t value) { crc32_ = value; }
  void SetCompressedSize(uint32_t value) { compressedSize_ = value; }
  void SetUncompressedSize(uint32_t value) { uncompressedSize_ = value; }

  // Straight from and to the stream, no check.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

private:
  uint32_t crc32_ = 0;
  uint32_t compressedSize_ = 0;
  uint32_t uncompressedSize_ = 0;
};
