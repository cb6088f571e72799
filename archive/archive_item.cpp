/*
 * Holds the plain data of one archive entry and matches its names against wildcard masks.
 * Accessors are virtual, and the code that works on the stored name reads it through GetFileName,
 * so a format class that keeps its own record changes the matching as well. A stored-name match
 * has two steps: StoredNameMask prepares the mask once, and MatchesStoredNameMask then applies it
 * to each entry.
 */
#include "archive/archive_item.h"

#include <utility>

#include "archive/path_utils.h"
#include "platform/files.h"

int32_t TAbArchiveItem::GetCompressedSize() const { return compressedSize_; }
int32_t TAbArchiveItem::GetCRC32() const { return crc32_; }
int32_t TAbArchiveItem::GetExternalFileAttributes() const { return externalFileAttributes_; }
std::string TAbArchiveItem::GetFileName() const { return fileName_; }
bool TAbArchiveItem::GetIsEncrypted() const { return isEncrypted_; }
uint16_t TAbArchiveItem::GetLastModFileDate() const { return lastModFileDate_; }
uint16_t TAbArchiveItem::GetLastModFileTime() const { return lastModFileTime_; }
int32_t TAbArchiveItem::GetUncompressedSize() const { return uncompressedSize_; }
void TAbArchiveItem::SetCompressedSize(int32_t value) { compressedSize_ = value; }
void TAbArchiveItem::SetCRC32(int32_t value) { crc32_ = value; }
void TAbArchiveItem::SetExternalFileAttributes(int32_t value) { externalFileAttributes_ = value; }
// The list is not told of a new name: an entry already in one stays in the hash chain of its old
// name, and Find may miss it until the list's Put files it again.
void TAbArchiveItem::SetFileName(const std::string& value) { fileName_ = value; }
void TAbArchiveItem::SetIsEncrypted(bool value) { isEncrypted_ = value; }
void TAbArchiveItem::SetLastModFileDate(uint16_t value) { lastModFileDate_ = value; }
void TAbArchiveItem::SetLastModFileTime(uint16_t value) { lastModFileTime_ = value; }
void TAbArchiveItem::SetUncompressedSize(int32_t value) { uncompressedSize_ = value; }

std::string TAbArchiveItem::GetDiskPath() const { return ExtractFilePath(diskFileName_); }

std::string TAbArchiveItem::GetStoredPath() const {
  // Stored names of ZIP archives separate their folders with '/', others with '\\'.
  const std::string name = GetFileName();
  const size_t last = name.find_last_of("\\/:");
  // The separator is kept: in "docs/img/a.png" the last one is at 8, so the first 9 characters,
  // "docs/img/", are returned.
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

bool TAbArchiveItem::MatchesDiskName(const std::string& fileSpec) const {
  std::string spec = fileSpec;
  // Name and mask are both converted, so the kind of slash makes no difference. The mask's drive
  // stays in, unlike in StoredNameMask.
  AbUnfixName(spec);
  std::string name = diskFileName_;
  AbUnfixName(name);
  return AbFileMatch(name, spec);
}

bool TAbArchiveItem::StoredNameHasFilePart() const {
  const std::string stored = GetFileName();
  // The test for empty comes first because back() may not be called on an empty string. "docs/"
  // has no file part, "docs/a" has one.
  return !stored.empty() && stored.back() != '/' && stored.back() != '\\' && stored.back() != ':';
}

bool TAbArchiveItem::MatchesStoredName(const std::string& fileSpec) const {
  return MatchesStoredNameMask(StoredNameMask(fileSpec));
}

std::string TAbArchiveItem::StoredNameMask(const std::string& fileSpec) {
  std::string spec = fileSpec;
  AbUnfixName(spec);
  std::string drive;
  std::string path;
  std::string name;
  AbParseFileName(spec, drive, path, name);
  return path + name;
}

// The mask must come from StoredNameMask: it is used here as it stands, so a drive or a forward
// slash left in it would take part in the comparison.
bool TAbArchiveItem::MatchesStoredNameMask(const std::string& mask) const {
  // The masks that AbFileMatch answers from the name's last character alone.
  if (mask == "*.*" || mask == "*") return StoredNameHasFilePart();
  std::string stored = GetFileName();
  // The conversion works on a copy, so the entry keeps its name as stored while a name with
  // forward slashes can match a mask with backslashes.
  AbUnfixName(stored);
  return AbFileMatch(std::move(stored), mask);
}
