// The unzipper component: extract options, password retries, the overwrite and password
// events, and extraction and testing forwarded to the archive, which it supplies with the
// procedures that extract and test one entry.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_types.h"
#include "unzip/zip_browser.h"
#include "platform/stream.h"
#include "zip/zip_types.h"

class TAbCustomUnZipper : public TAbCustomZipBrowser {
public:
  explicit TAbCustomUnZipper(TComponent* AOwner);

  TAbExtractOptions GetExtractOptions() const { return extractOptions_; }
  void SetExtractOptions(TAbExtractOptions Value);
  uint8_t GetPasswordRetries() const { return passwordRetries_; }
  void SetPasswordRetries(uint8_t Value);

  // Forwarded to the archive; each raises EAbNoArchive without an open archive. Failures of
  // single entries arrive as OnProcessItemFailure, except in TestTaggedItems, whose first
  // failing entry ends it with its exception.
  void ExtractFiles(const std::string& FileMask);
  void ExtractFilesEx(const std::string& FileMask, const std::string& ExclusionMask);
  void ExtractAt(int32_t Index, const std::string& NewName);
  void ExtractTaggedItems();
  // The entry with that stored name into Stream; nothing happens when no entry has the name.
  void ExtractToStream(const std::string& FileName, TStream& Stream);
  void TestTaggedItems();
  // The entry at Index, as TestTaggedItems tests each one.
  void TestAt(int32_t Index);

  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  // Sender is this component; the answer becomes the component's Password.
  TAbNeedPasswordEvent OnNeedPassword;

protected:
  virtual void DoConfirmOverwrite(std::string& Name, bool& Confirm);
  virtual void DoNeedPassword(TObject& Sender, std::string& NewPassword);
  void InitArchive() override;

private:
  // The archive's per-entry procedures; Sender is the archive.
  void UnzipProc(TObject& Sender, TAbArchiveItem& Item, const std::string& NewName);
  void UnzipToStreamProc(TObject& Sender, TAbArchiveItem& Item, TStream& OutStream);
  void TestItemProc(TObject& Sender, TAbArchiveItem& Item);

  TAbExtractOptions extractOptions_;
  uint8_t passwordRetries_ = 0;
};

// The component as placed on a form. Defaults: ExtractOptions [eoCreateDirs], PasswordRetries
// 3, everything else empty or unset.
class TAbUnZipper : public TAbCustomUnZipper {
public:
  explicit TAbUnZipper(TComponent* AOwner) : TAbCustomUnZipper(AOwner) {}
};
