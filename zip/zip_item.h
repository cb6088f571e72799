// The ZIP entry: an archive entry whose properties live in its central directory header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_item.h"
#include "platform/stream.h"
#include "zip/zip_records.h"
#include "zip/zip_types.h"

class TAbZipItem : public TAbArchiveItem {
public:
  TAbZipItem();
  ~TAbZipItem() override;

  int32_t GetCompressedSize() const override;
  int32_t GetCRC32() const override;
  int32_t GetExternalFileAttributes() const override;
  // The stored name (up to its first zero byte) converted from the OEM to the ANSI code page,
  // or with flag bit 11 from UTF-8 ('_' for what the ANSI code page lacks), whole whatever its
  // length; empty when the header has no name.
  std::string GetFileName() const override;
  bool StoredNameHasFilePart() const override;
  // Bit 0 of the general purpose bit flag; SetIsEncrypted sets only the base field.
  bool GetIsEncrypted() const override;
  uint16_t GetLastModFileDate() const override;
  uint16_t GetLastModFileTime() const override;
  int32_t GetUncompressedSize() const override;
  void SetCompressedSize(int32_t value) override;
  void SetCRC32(int32_t value) override;
  void SetExternalFileAttributes(int32_t value) override;
  // Stores Value as it is (no code page conversion); a copy is kept only when it is not empty.
  void SetFileName(const std::string& value) override;
  void SetLastModFileDate(uint16_t value) override;
  void SetLastModFileTime(uint16_t value) override;
  void SetUncompressedSize(int32_t value) override;

  TAbZipCompressionMethod GetCompressionMethod() const;
  double GetCompressionRatio() const;
  TAbZipDeflationOption GetDeflationOption() const;
  TAbZipDictionarySize GetDictionarySize() const;
  uint8_t GetShannonFanoTreeCount() const;
  uint16_t GetGeneralPurposeBitFlag() const;
  uint16_t GetDiskNumberStart() const;
  uint16_t GetInternalFileAttributes() const;
  uint32_t GetRelativeOffset() const;
  uint16_t GetVersionMadeBy() const;
  uint16_t GetVersionNeededToExtract() const;
  // As text up to the first zero byte; empty when absent.
  std::string GetExtraField() const;
  std::string GetFileComment() const;

  void SetCompressionMethod(TAbZipCompressionMethod value);
  void SetDiskNumberStart(uint16_t value);
  // Both keep a copy only when the text is not empty.
  void SetExtraField(const std::string& value);
  void SetFileComment(const std::string& value);
  void SetGeneralPurposeBitFlag(uint16_t value);
  void SetInternalFileAttributes(uint16_t value);
  void SetRelativeOffset(uint32_t value);
  void SetVersionMadeBy(uint16_t value);
  void SetVersionNeededToExtract(uint16_t value);

  // The central directory header the entry lives in.
  const TAbZipDirectoryFileHeader& GetItemInfo() const { return itemInfo_; }
  TAbZipDirectoryFileHeader& GetItemInfo() { return itemInfo_; }

  // The decoder (a TAbZDecoder) of the entry's last extraction or test, owned; null at first.
  TObject* GetDecoder() const { return decoder_.get(); }
  void SetDecoder(std::unique_ptr<TObject> decoder) { decoder_ = std::move(decoder); }

  // Reads one central directory header (EAbZipInvalid for a wrong signature, EReadError when
  // the stream ends inside it) and derives the disk file name from the stored name.
  void LoadFromStream(TStream& stream);
  // The same, answering the stored name as GetFileName now does: the directory's load hashes
  // it without converting it a second time.
  void LoadFromStream(TStream& stream, std::string& fileName);
  // The writing side: the local header built from the entry, its central directory header,
  // and a data descriptor with its CRC-32 and sizes.
  void SaveLFHToStream(TStream& stream) const;
  void SaveCDHToStream(TStream& stream) const;
  void SaveDDToStream(TStream& stream) const;

private:
  // Held in the entry itself: one allocation fewer for every entry of a directory.
  TAbZipDirectoryFileHeader itemInfo_;
  std::unique_ptr<TObject> decoder_;
};
