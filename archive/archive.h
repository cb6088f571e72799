// The format-independent archive: its stream, entries, base directory, options, lock and
// status, and the batch loops that extract or test entries one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_item.h"
#include "archive/archive_list.h"
#include "archive/archive_types.h"
#include "archive/pad_lock.h"
#include "platform/object.h"
#include "platform/stream.h"

// The text of the exception that every writing operation raises: this library only reads.
inline constexpr const char* AbArchiveWritingUnsupported = "Archive writing is not supported";

class TAbArchive : public TObject {
public:
  // Opens the archive file through the platform's file stream (EFOpenError / EFCreateError
  // pass through); the base directory starts as the running program's directory.
  TAbArchive(const std::string& fileName, uint16_t mode);
  // On a stream that the caller owns; no progress binding and no base directory.
  TAbArchive(TStream& stream, const std::string& name);
  // Frees the entries, the list, the lock, the log stream and an owned stream. Does not save.
  ~TAbArchive() override;

  // Reads the entries (LoadArchive) under the lock; OnLoad is called also when that fails.
  // An archive that shared another's entries gets a list of its own first.
  virtual void Load();
  // Writes pending changes back; does nothing for an invalid or unchanged archive.
  virtual void Save();
  void SaveIfNeeded(TAbArchiveItem& item);
  void Lock();
  void Unlock();
  // Raises EAbNoArchive while the status is asInvalid.
  void CheckValid() const;

  const std::string& GetArchiveName() const { return archiveName_; }
  const std::string& GetBaseDirectory() const { return baseDirectory_; }
  // Drops one trailing backslash (not after a drive colon) and raises EAbNoSuchDirectory for a
  // directory that does not exist, keeping the old value; the empty text is taken unchecked.
  void SetBaseDirectory(const std::string& value);
  TAbArchiveStatus GetStatus() const { return status_; }
  void SetStatus(TAbArchiveStatus value) { status_ = value; }
  TAbExtractOptions GetExtractOptions() const { return extractOptions_; }
  void SetExtractOptions(TAbExtractOptions value) { extractOptions_ = value; }
  TAbStoreOptions GetStoreOptions() const { return storeOptions_; }
  void SetStoreOptions(TAbStoreOptions value) { storeOptions_ = value; }
  bool GetIsDirty() const { return isDirty_; }
  void SetIsDirty(bool value) { isDirty_ = value; }
  bool GetAutoSave() const { return autoSave_; }
  void SetAutoSave(bool value) { autoSave_ = value; }
  bool GetLogging() const { return logging_; }
  void SetLogging(bool value) { logging_ = value; }
  const std::string& GetLogFile() const { return logFile_; }
  void SetLogFile(const std::string& value) { logFile_ = value; }
  const std::string& GetTempDirectory() const { return tempDirectory_; }
  void SetTempDirectory(const std::string& value) { tempDirectory_ = value; }
  // Stored names from short (8.3) file names: never set, as no such names are made here.
  bool GetStoreShortNames() const { return storeShortNames_; }
  uint16_t GetOpenMode() const { return openMode_; }
  bool GetOwnsStream() const { return ownsStream_; }
  TStream& GetStream() { return *stream_; }
  // The field itself, for the engine and decoder, which fetch the stream through it at each use.
  TStream*& GetStreamRef() { return stream_; }
  // The entry being extracted or tested; null outside such a step.
  TAbArchiveItem* GetCurrentItem() const { return currentItem_; }

  // 0 when there is no list.
  int32_t GetItemCount() const;
  // Raises EListError outside 0 to count - 1.
  TAbArchiveItem* GetItem(int32_t index) const;
  // The index of the entry with that stored name, or -1.
  int32_t FindFile(const std::string& fileName) const;
  int32_t FindItem(const TAbArchiveItem& item) const;
  void TagItems(const std::string& fileMask);
  void UnTagItems(const std::string& fileMask);
  void ClearTags();

  // Extraction and testing. A failure of one entry's extraction is reported through
  // OnProcessItemFailure and does not leave these operations.
  void ExtractAt(int32_t index, const std::string& newName);
  void Extract(TAbArchiveItem& item, const std::string& newName);
  void ExtractFiles(const std::string& fileMask);
  void ExtractFilesEx(const std::string& fileMask, const std::string& exclusionMask);
  void ExtractTaggedItems();
  void ExtractToStream(const std::string& fileName, TStream& stream);
  // The first failing test leaves the loop with its exception.
  void TestTaggedItems();
  // The entry at Index alone, as TestTaggedItems tests each of its entries.
  void TestAt(int32_t index);

  // The writing side. This library reads archives only: each of these raises EAbException
  // with the text AbArchiveWritingUnsupported and changes nothing.
  virtual void Add(std::unique_ptr<TAbArchiveItem> item);
  void AddFiles(const std::string& fileMask, uint16_t searchAttr);
  void AddFilesEx(const std::string& fileMask, const std::string& exclusionMask,
                  uint16_t searchAttr);
  void Delete(TAbArchiveItem& item);
  void DeleteAt(int32_t index);
  void DeleteFiles(const std::string& fileMask);
  void DeleteFilesEx(const std::string& fileMask, const std::string& exclusionMask);
  void DeleteTaggedItems();
  void Freshen(TAbArchiveItem& item);
  void FreshenAt(int32_t index);
  void FreshenFiles(const std::string& fileMask);
  void FreshenFilesEx(const std::string& fileMask, const std::string& exclusionMask);
  void FreshenTaggedItems();
  virtual void Move(TAbArchiveItem& item, const std::string& newStoredName);
  void Replace(TAbArchiveItem& item);
  void ReplaceAt(int32_t index);

  // Handler slots; empty ones leave the defaults (Confirm true, Abort false).
  TAbArchiveItemFailureEvent OnProcessItemFailure;
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbArchiveConfirmEvent OnConfirmSave;
  TAbArchiveEvent OnLoad;
  // Bound to DoProgress by the file-name constructor; handed to the decompression engine.
  TAbProgressEvent OnProgress;
  TAbArchiveEvent OnSave;

protected:
  // The format's part. The base versions raise EAbstractError.
  virtual std::unique_ptr<TAbArchiveItem> CreateItem(const std::string& fileSpec);
  virtual void ExtractItemAt(int32_t index, const std::string& newName);
  virtual void ExtractItemToStreamAt(int32_t index, TStream& stream);
  virtual void LoadArchive();
  virtual void SaveArchive();
  virtual void TestItemAt(int32_t index);

  virtual void DoProcessItemFailure(TAbArchiveItem& item, TAbProcessType processType,
                                    TAbErrorClass errorClass, int32_t errorCode);
  virtual void DoArchiveProgress(uint8_t progress, bool& abort);
  virtual void DoArchiveItemProgress(TAbArchiveItem& item, uint8_t progress, bool& abort);
  virtual void DoConfirmProcessItem(TAbArchiveItem& item, TAbProcessType processType,
                                    bool& confirm);
  virtual void DoConfirmSave(bool& confirm);
  virtual void DoLoad();
  virtual void DoProgress(uint8_t progress, bool& abort);
  virtual void DoSave();
  // The stored name for a disk file name, by the store options.
  virtual std::string FixName(const std::string& fileSpec);

  // Writes one line to the log stream, when there is one.
  void MakeLogEntry(const std::string& name, TAbLogType logType);

  TAbArchiveList& ItemList() { return *items_; }
  // In place of loading: the entries of Loaded, an archive of the same file, which must outlive
  // this one and whose list nobody changes meanwhile. Each entry is then shared: only one of the
  // two archives may extract or test it at a time, and tags set on one show on the other.
  void ShareItemsOf(TAbArchive& loaded);

  TAbArchiveStatus status_ = asInvalid;
  bool isDirty_ = false;
  TAbStoreOptions storeOptions_;

private:
  void InitArchive();
  // Frees every entry and empties the list.
  void FreeItems();
  // The extraction of one entry: saved if needed, locked, confirmed, then step(item) with the
  // entry current; failures of the format's extraction become OnProcessItemFailure.
  template <typename Step>
  void RunExtractStep(int32_t index, Step step);
  // Steps 2 to 5 of the batch extraction, with the entry filter given.
  template <typename Filter>
  void ExtractMatching(Filter filter);

  std::string archiveName_;
  bool autoSave_ = false;
  std::string baseDirectory_;
  TAbArchiveItem* currentItem_ = nullptr;
  bool storeShortNames_ = false;
  TAbExtractOptions extractOptions_;
  std::unique_ptr<TAbArchiveList> itemList_;
  // itemList_, or the list of the archive whose entries this one shares.
  TAbArchiveList* items_ = nullptr;
  std::string logFile_;
  bool logging_ = false;
  std::unique_ptr<TStream> logStream_;
  uint16_t openMode_ = 0;
  bool ownsStream_ = false;
  std::unique_ptr<TAbPadLock> padLock_;
  std::unique_ptr<TStream> ownedStream_;
  TStream* stream_ = nullptr;
  std::string tempDirectory_;
};
