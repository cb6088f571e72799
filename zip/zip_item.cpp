/*
 * Presents one ZIP directory entry through the general archive item interface. Nearly every
 * property is read from and written to the central directory header held inside the entry, so that
 * header is the single source for names, sizes, flags and offsets. Loading fills it from the
 * stream and then derives the disk file name. Saving writes it back as a directory record, or
 * builds a local header or data descriptor from its current values, so CRC, sizes and flags must
 * be set before the matching save.
 */
#include "zip/zip_item.h"

#include <algorithm>
#include <utility>

#include "archive/path_utils.h"
#include "platform/codepage.h"

TAbZipItem::TAbZipItem() = default;

TAbZipItem::~TAbZipItem() = default;

int32_t TAbZipItem::GetCompressedSize() const { return itemInfo_.GetCompressedSize(); }
// The cast changes the type and not the bits: 0xFFFFFFFF reads as -1 here, and SetCRC32(-1) stores
// 0xFFFFFFFF again.
int32_t TAbZipItem::GetCRC32() const { return static_cast<int32_t>(itemInfo_.GetCRC32()); }
int32_t TAbZipItem::GetExternalFileAttributes() const {
  return static_cast<int32_t>(itemInfo_.GetExternalFileAttributes());
}

// Converts anew at each call, so keep the result when it is needed repeatedly. The choice of
// conversion depends on the current flag, so changing bit 11 changes how the same stored bytes are
// read.
std::string TAbZipItem::GetFileName() const {
  const TAbZipRecordString& name = itemInfo_.GetFileName();
  if (!name.Present()) return std::string();
  // Writers set bit 11 for names they store as UTF-8; others are in the OEM code page. Either
  // way the whole name converts, however long it is.
  if ((itemInfo_.GetGeneralPurposeBitFlag() & Ab_ZipFlagUtf8) != 0)
    return Utf8NameToAnsi(name.TextView());
  return OemToCharA(name.TextView());
}

// Answers from the last stored byte where that is enough, which spares converting the name:
// "docs/" has no file part, "docs/a.txt" has one.
bool TAbZipItem::StoredNameHasFilePart() const {
  // In a name of ASCII bytes alone no byte is part of another character in either conversion,
  // and a printable one stays itself; any other name is judged as converted.
  const std::string_view stored = itemInfo_.GetFileName().TextView();
  // The empty test must come first, since back() needs at least one character. A control character
  // at the end goes to the base class too, because conversion may turn it into something else.
  if (stored.empty() || static_cast<unsigned char>(stored.back()) < 0x20 || stored.back() == 0x7F ||
      !std::all_of(stored.begin(), stored.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return TAbArchiveItem::StoredNameHasFilePart();
  const char last = stored.back();
  return last != '/' && last != '\\' && last != ':';
}

bool TAbZipItem::GetIsEncrypted() const { return itemInfo_.GetEncrypted(); }
uint16_t TAbZipItem::GetLastModFileDate() const { return itemInfo_.GetLastModFileDate(); }
uint16_t TAbZipItem::GetLastModFileTime() const { return itemInfo_.GetLastModFileTime(); }
int32_t TAbZipItem::GetUncompressedSize() const { return itemInfo_.GetUncompressedSize(); }
void TAbZipItem::SetCompressedSize(int32_t value) { itemInfo_.SetCompressedSize(value); }
void TAbZipItem::SetCRC32(int32_t value) { itemInfo_.SetCRC32(static_cast<uint32_t>(value)); }
void TAbZipItem::SetExternalFileAttributes(int32_t value) {
  itemInfo_.SetExternalFileAttributes(static_cast<uint32_t>(value));
}
void TAbZipItem::SetFileName(const std::string& value) {
  // Clearing makes the name absent, whereas the header's own SetFileName would keep an empty name
  // as present. The bytes of a non-empty value must already be in the encoding that flag bit 11
  // announces, because GetFileName converts them on the way out.
  if (value.empty())
    itemInfo_.ClearFileName();
  else
    itemInfo_.SetFileName(value);
}
void TAbZipItem::SetLastModFileDate(uint16_t value) { itemInfo_.SetLastModFileDate(value); }
void TAbZipItem::SetLastModFileTime(uint16_t value) { itemInfo_.SetLastModFileTime(value); }
void TAbZipItem::SetUncompressedSize(int32_t value) { itemInfo_.SetUncompressedSize(value); }

TAbZipCompressionMethod TAbZipItem::GetCompressionMethod() const {
  return itemInfo_.GetCompressionMethod();
}
double TAbZipItem::GetCompressionRatio() const { return itemInfo_.GetCompressionRatio(); }
TAbZipDeflationOption TAbZipItem::GetDeflationOption() const {
  return itemInfo_.GetDeflationOption();
}
TAbZipDictionarySize TAbZipItem::GetDictionarySize() const {
  return itemInfo_.GetDictionarySize();
}
uint8_t TAbZipItem::GetShannonFanoTreeCount() const { return itemInfo_.GetShannonFanoTreeCount(); }
uint16_t TAbZipItem::GetGeneralPurposeBitFlag() const {
  return itemInfo_.GetGeneralPurposeBitFlag();
}
uint16_t TAbZipItem::GetDiskNumberStart() const { return itemInfo_.GetDiskNumberStart(); }
uint16_t TAbZipItem::GetInternalFileAttributes() const {
  return itemInfo_.GetInternalFileAttributes();
}
uint32_t TAbZipItem::GetRelativeOffset() const { return itemInfo_.GetRelativeOffset(); }
uint16_t TAbZipItem::GetVersionMadeBy() const { return itemInfo_.GetVersionMadeBy(); }
uint16_t TAbZipItem::GetVersionNeededToExtract() const {
  return itemInfo_.GetVersionNeededToExtract();
}
// The text stops at the first zero byte: stored bytes 41 00 42 come back as "A". Binary extra data
// must be taken from GetItemInfo().GetExtraField().Bytes(), and writing this text back through
// SetExtraField would drop the rest.
std::string TAbZipItem::GetExtraField() const { return itemInfo_.GetExtraField().Text(); }
std::string TAbZipItem::GetFileComment() const { return itemInfo_.GetFileComment().Text(); }

void TAbZipItem::SetCompressionMethod(TAbZipCompressionMethod value) {
  itemInfo_.SetCompressionMethod(value);
}
void TAbZipItem::SetDiskNumberStart(uint16_t value) { itemInfo_.SetDiskNumberStart(value); }
void TAbZipItem::SetExtraField(const std::string& value) { itemInfo_.SetExtraField(value); }
void TAbZipItem::SetFileComment(const std::string& value) { itemInfo_.SetFileComment(value); }
void TAbZipItem::SetGeneralPurposeBitFlag(uint16_t value) {
  itemInfo_.SetGeneralPurposeBitFlag(value);
}
void TAbZipItem::SetInternalFileAttributes(uint16_t value) {
  itemInfo_.SetInternalFileAttributes(value);
}
void TAbZipItem::SetRelativeOffset(uint32_t value) { itemInfo_.SetRelativeOffset(value); }
void TAbZipItem::SetVersionMadeBy(uint16_t value) { itemInfo_.SetVersionMadeBy(value); }
void TAbZipItem::SetVersionNeededToExtract(uint16_t value) {
  itemInfo_.SetVersionNeededToExtract(value);
}

void TAbZipItem::LoadFromStream(TStream& stream) {
  std::string fileName;
  LoadFromStream(stream, fileName);
}

void TAbZipItem::LoadFromStream(TStream& stream, std::string& fileName) {
  // Must come first, since the name below is read from this header. If it throws, fileName, the
  // disk name, the action and the tag keep their earlier values.
  itemInfo_.LoadFromStream(stream);
  fileName = GetFileName();
  diskFileName_ = fileName;
  // Edits the disk name in place, while fileName keeps the stored form for the caller.
  AbUnfixName(diskFileName_);
  action_ = aaNone;
  tagged_ = false;
}

// Builds a temporary local header from the entry's present values, so a size or CRC learned later
// does not reach a header already written.
void TAbZipItem::SaveLFHToStream(TStream& stream) const {
  TAbZipLocalFileHeader header;
  header.SetVersionNeededToExtract(itemInfo_.GetVersionNeededToExtract());
  header.SetGeneralPurposeBitFlag(itemInfo_.GetGeneralPurposeBitFlag());
  header.SetCompressionMethod(itemInfo_.GetCompressionMethod());
  header.SetLastModFileTime(itemInfo_.GetLastModFileTime());
  header.SetLastModFileDate(itemInfo_.GetLastModFileDate());
  header.SetCRC32(itemInfo_.GetCRC32());
  header.SetCompressedSize(itemInfo_.GetCompressedSize());
  header.SetUncompressedSize(itemInfo_.GetUncompressedSize());
  // Bytes() rather than Text(), so zero bytes inside the name or extra field survive. The setters
  // derive both length fields from what they are given, and an absent field gives length 0.
  header.SetFileName(itemInfo_.GetFileName().Bytes());
  header.SetExtraField(itemInfo_.GetExtraField().Bytes());
  header.SaveToStream(stream);
}

// The relative offset goes out as it stands, so it must be set to the position of the entry's
// local header before this call.
void TAbZipItem::SaveCDHToStream(TStream& stream) const { itemInfo_.SaveToStream(stream); }

// Writes the descriptor whatever flag bit 3 says; the caller decides whether one belongs behind
// the data.
void TAbZipItem::SaveDDToStream(TStream& stream) const {
  TAbZipDataDescriptor descriptor;
  descriptor.SetCRC32(itemInfo_.GetCRC32());
  // Sizes from 2 GB up are held as negative numbers, and the cast restores the unsigned value: -1
  // is written as 0xFFFFFFFF.
  descriptor.SetCompressedSize(static_cast<uint32_t>(itemInfo_.GetCompressedSize()));
  descriptor.SetUncompressedSize(static_cast<uint32_t>(itemInfo_.GetUncompressedSize()));
  descriptor.SaveToStream(stream);
}
