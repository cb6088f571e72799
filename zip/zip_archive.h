// The ZIP archive: finds the end of central directory record, loads one entry per central
// directory header, and hands the extraction and testing of an entry to replaceable helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "zip/zip_item.h"
#include "zip/zip_records.h"
#include "zip/zip_types.h"

// Threads lent to the loading of a large directory: helpers(count, part) calls part(0) up to
// part(count - 1), each once, on whichever threads it has (the caller's among them), and
// returns when all have returned.
using TAbZipLoadHelpers =
    std::function<void(size_t count, const std::function<void(size_t)>& part)>;

// The end record is searched for in this many bytes before the end of the stream at most; a
// record whose signature starts further back (a comment of over 2022 bytes) is not found.
inline constexpr int32_t Ab_ZipCDTailSearchLimit = 2044;

class TAbZipArchive : public TAbArchive {
public:
  TAbZipArchive(const std::string& fileName, uint16_t mode);
  TAbZipArchive(TStream& stream, const std::string& name);
  ~TAbZipArchive() override;

  // The stream position of the end record's signature, where the stream is left; or -1.
  int32_t FindCDTail();
  // In place of Load: takes the entries and the end record of Loaded, an archive of the same
  // file loaded already, which must outlive this one (see ShareItemsOf). Reads nothing: many
  // readers of one archive, each on its own stream, load its directory once.
  void LoadShared(TAbZipArchive& loaded);

  TAbZipItem* GetItem(int32_t index) const;
  // Frees the entry at Index and puts Item, which the archive then owns, in its place.
  void PutItem(int32_t index, std::unique_ptr<TAbZipItem> item);

  // Empty when the archive has no comment.
  std::string GetZipFileComment() const;
  // Replaces the comment; a non-empty one marks the archive dirty.
  void SetZipFileComment(const std::string& value);

  // Given before Load, a large directory's records are read in parts on these threads; the
  // entries, the events, the failures and where they are raised stay those of the loading
  // record by record.
  void SetLoadHelpers(TAbZipLoadHelpers helpers) { loadHelpers_ = std::move(helpers); }

  const TAbZipDirectoryFileFooter& GetInfo() const { return *info_; }
  uint16_t GetCurrentDisk() const { return currentDisk_; }
  // The file begins with "MZ"; the stub size is then the lowest local header offset.
  bool GetIsExecutable() const { return isExecutable_; }
  int32_t GetStubSize() const { return stubSize_; }

  const std::string& GetPassword() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  uint8_t GetPasswordRetries() const { return passwordRetries_; }
  void SetPasswordRetries(uint8_t value) { passwordRetries_ = value; }
  TAbZipSupportedMethod GetCompressionMethodToUse() const { return compressionMethodToUse_; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod value) { compressionMethodToUse_ = value; }
  TAbZipDeflationOption GetDeflationOption() const { return deflationOption_; }
  void SetDeflationOption(TAbZipDeflationOption value) { deflationOption_ = value; }

  // Each raises EAbZipNoExtraction (insertion: EAbZipNoInsertion) when its helper is empty;
  // what a helper raises passes through unchanged.
  void DoExtractHelper(int32_t index, const std::string& newName);
  void DoExtractToStreamHelper(int32_t index, TStream& stream);
  void DoTestHelper(int32_t index);
  void DoInsertHelper(int32_t index, TStream& outStream);

  // The per-entry procedures; Sender is this archive and Item a TAbZipItem.
  TAbArchiveItemExtractEvent ExtractHelper;
  TAbArchiveItemExtractToStreamEvent ExtractToStreamHelper;
  TAbArchiveItemTestEvent TestHelper;
  TAbArchiveItemInsertEvent InsertHelper;
  // Handed to every entry decoder; asked for a new password when the one in use fails.
  TAbNeedPasswordEvent OnNeedPassword;

protected:
  std::unique_ptr<TAbArchiveItem> CreateItem(const std::string& fileSpec) override;
  void ExtractItemAt(int32_t index, const std::string& newName) override;
  void ExtractItemToStreamAt(int32_t index, TStream& stream) override;
  void LoadArchive() override;
  void SaveArchive() override;
  void TestItemAt(int32_t index) override;
  std::string FixName(const std::string& fileSpec) override;

private:
  // A directory header read ahead of the loading: where it starts and ends in the stream.
  struct TReadAhead {
    int32_t start = 0;
    int32_t end = 0;
    int32_t hash = 0;                  // of its name (TAbArchiveList::GenerateHash)
    std::unique_ptr<TAbZipItem> item;  // empty where reading it failed
  };
  std::vector<TReadAhead> ReadAhead(TStream& stream, int32_t from, int32_t tail);

  TAbZipLoadHelpers loadHelpers_;
  TAbZipSupportedMethod compressionMethodToUse_ = smStored;
  uint16_t currentDisk_ = 0;
  TAbZipDeflationOption deflationOption_ = doInvalid;
  std::unique_ptr<TAbZipDirectoryFileFooter> info_;
  bool isExecutable_ = false;
  std::string password_;
  uint8_t passwordRetries_ = 3;
  int32_t stubSize_ = 0;
};
