// The format-independent archive entry.
#pragma once

#include <cstdint>
#include <string>

#include "platform/object.h"

// The action pending on an entry.
enum TAbArchiveAction : uint8_t {
  aaFailed = 0,
  aaNone = 1,
  aaAdd = 2,
  aaDelete = 3,
  aaFreshen = 4,
  aaMove = 5,
  aaReplace = 6,
};

class TAbArchiveItem : public TObject {
public:
  TAbArchiveItem() = default;
  ~TAbArchiveItem() override = default;

  // A format's entry class overrides these so that they read and write its own record.
  virtual int32_t GetCompressedSize() const;
  virtual int32_t GetCRC32() const;
  virtual int32_t GetExternalFileAttributes() const;
  virtual std::string GetFileName() const;
  virtual bool GetIsEncrypted() const;
  virtual uint16_t GetLastModFileDate() const;
  virtual uint16_t GetLastModFileTime() const;
  virtual int32_t GetUncompressedSize() const;
  virtual void SetCompressedSize(int32_t value);
  virtual void SetCRC32(int32_t value);
  virtual void SetExternalFileAttributes(int32_t value);
  virtual void SetFileName(const std::string& value);
  virtual void SetIsEncrypted(bool value);
  virtual void SetLastModFileDate(uint16_t value);
  virtual void SetLastModFileTime(uint16_t value);
  virtual void SetUncompressedSize(int32_t value);

  TAbArchiveAction GetAction() const { return action_; }
  void SetAction(TAbArchiveAction value) { action_ = value; }
  bool GetTagged() const { return tagged_; }
  void SetTagged(bool value) { tagged_ = value; }
  const std::string& GetDiskFileName() const { return diskFileName_; }
  void SetDiskFileName(const std::string& value) { diskFileName_ = value; }

  // The directory part of the disk file name, up to and including the last backslash or
  // colon; empty when there is none.
  std::string GetDiskPath() const;
  // The same for the stored name, where a forward slash separates too; as stored.
  std::string GetStoredPath() const;

  // Wildcard matches; the stored name is matched without the mask's drive.
  bool MatchesDiskName(const std::string& fileSpec) const;
  bool MatchesStoredName(const std::string& fileSpec) const;
  // The same in two steps, for one mask against many entries: the mask as MatchesStoredName
  // matches it (backslashes, no drive), then the match.
  static std::string StoredNameMask(const std::string& fileSpec);
  bool MatchesStoredNameMask(const std::string& mask) const;
  // Whether the stored name (GetFileName) has a file part: it is not empty and ends in no
  // slash, backslash or colon. What the masks that select all entries match; a format may
  // answer it without building the name.
  virtual bool StoredNameHasFilePart() const;

  // The next entry in the same hash chain of the owning list.
  TAbArchiveItem* GetNextItem() const { return nextItem_; }
  void SetNextItem(TAbArchiveItem* value) { nextItem_ = value; }

protected:
  TAbArchiveItem* nextItem_ = nullptr;
  TAbArchiveAction action_ = aaNone;
  int32_t compressedSize_ = 0;
  int32_t crc32_ = 0;
  std::string diskFileName_;
  int32_t externalFileAttributes_ = 0;
  std::string fileName_;
  bool isEncrypted_ = false;
  uint16_t lastModFileTime_ = 0;
  uint16_t lastModFileDate_ = 0;
  bool tagged_ = false;
  int32_t uncompressedSize_ = 0;
};
