// A component that owns one opened archive: its file name and base directory, the archive's
// six events re-fired with the component as Sender, tagging and lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/archive_types.h"
#include "archive/base_component.h"

using TNotifyEvent = std::function<void(TObject& Sender)>;

class TAbBaseBrowser : public TAbBaseComponent {
public:
  explicit TAbBaseBrowser(TComponent* AOwner);
  // Frees the archive without saving it.
  ~TAbBaseBrowser() override;

  void OpenArchive(const std::string& FileName) { SetFileName(FileName); }
  // Sets the file name to the empty text when it is not empty already.
  void CloseArchive();

  const std::string& GetFileName() const { return fileName_; }
  virtual void SetFileName(const std::string& Value) = 0;
  const std::string& GetBaseDirectory() const { return baseDirectory_; }
  // With an open archive the archive checks and normalises the value (EAbNoSuchDirectory keeps
  // the old one); without one the value is kept as it is.
  void SetBaseDirectory(const std::string& Value);

  // Raise EAbNoArchive without an open archive.
  void TagItems(const std::string& FileMask);
  void UnTagItems(const std::string& FileMask);
  void ClearTags();
  // -1, 0 and asInvalid without an open archive.
  int32_t FindItem(const TAbArchiveItem& Item) const;
  int32_t FindFile(const std::string& FileName) const;
  int32_t GetCount() const;
  TAbArchiveStatus GetStatus() const;

  // Sender in every call is this component.
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TNotifyEvent OnChange;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbArchiveEvent OnLoad;
  TAbArchiveItemFailureEvent OnProcessItemFailure;

protected:
  // Bound to the archive's slots; Sender there is the archive.
  virtual void DoArchiveItemProgress(TObject& Sender, TAbArchiveItem& Item, uint8_t Progress,
                                     bool& Abort);
  virtual void DoArchiveProgress(TObject& Sender, uint8_t Progress, bool& Abort);
  virtual void DoChange();
  virtual void DoConfirmProcessItem(TObject& Sender, TAbArchiveItem& Item,
                                    TAbProcessType ProcessType, bool& Confirm);
  virtual void DoLoad(TObject& Sender);
  virtual void DoProcessItemFailure(TObject& Sender, TAbArchiveItem& Item,
                                    TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                    int32_t ErrorCode);
  // Hands a newly created archive the component's settings and binds its events; each layer
  // runs the one below first.
  virtual void InitArchive();
  void Loaded() override;

  TAbArchive& CheckedArchive() const;

  std::unique_ptr<TAbArchive> archive_;
  std::string fileName_;

private:
  std::string baseDirectory_;
};
