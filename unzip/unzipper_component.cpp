/*
 * Keeps extraction settings and event handlers across archives and links them to whichever one is
 * open. A setter stores its value and passes it to an open archive; InitArchive copies the stored
 * values into a new one. Calls to extract or test go down through CheckedArchive, and the archive
 * calls back through the function objects set in InitArchive, which lead to the per-entry
 * procedures or the events.
 */
#include "unzip/unzipper_component.h"

#include "unzip/zip_extract.h"

namespace {

constexpr uint8_t kDefaultPasswordRetries = 3;

}  // namespace

TAbCustomUnZipper::TAbCustomUnZipper(TComponent* AOwner) : TAbCustomZipBrowser(AOwner) {
  // No archive is open yet, so both setters only store their value here.
  SetExtractOptions(TAbExtractOptions{eoCreateDirs});
  SetPasswordRetries(kDefaultPasswordRetries);
}

void TAbCustomUnZipper::SetExtractOptions(TAbExtractOptions Value) {
  extractOptions_ = Value;
  if (TAbZipArchive* zip = GetZipArchive()) zip->SetExtractOptions(Value);
}

void TAbCustomUnZipper::SetPasswordRetries(uint8_t Value) {
  passwordRetries_ = Value;
  if (TAbZipArchive* zip = GetZipArchive()) zip->SetPasswordRetries(Value);
}

void TAbCustomUnZipper::ExtractFiles(const std::string& FileMask) {
  CheckedArchive().ExtractFiles(FileMask);
}

void TAbCustomUnZipper::ExtractFilesEx(const std::string& FileMask,
                                       const std::string& ExclusionMask) {
  CheckedArchive().ExtractFilesEx(FileMask, ExclusionMask);
}

void TAbCustomUnZipper::ExtractAt(int32_t Index, const std::string& NewName) {
  CheckedArchive().ExtractAt(Index, NewName);
}

void TAbCustomUnZipper::ExtractTaggedItems() { CheckedArchive().ExtractTaggedItems(); }

void TAbCustomUnZipper::ExtractToStream(const std::string& FileName, TStream& Stream) {
  CheckedArchive().ExtractToStream(FileName, Stream);
}

void TAbCustomUnZipper::TestTaggedItems() { CheckedArchive().TestTaggedItems(); }

void TAbCustomUnZipper::TestAt(int32_t Index) { CheckedArchive().TestAt(Index); }

void TAbCustomUnZipper::DoConfirmOverwrite(std::string& Name, bool& Confirm) {
  // Without a handler this stands, and an existing file is replaced. A handler may also change
  // Name, which AbUnzip then uses as its target.
  Confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(Name, Confirm);
}

void TAbCustomUnZipper::DoNeedPassword(TObject& /*Sender*/, std::string& NewPassword) {
  if (!OnNeedPassword) return;
  OnNeedPassword(*this, NewPassword);
  // Stored in the open archive too, the answer serves later entries, since UnzipToStream gives the
  // decoder the archive's password.
  SetPassword(NewPassword);
}

void TAbCustomUnZipper::InitArchive() {
  TAbCustomZipBrowser::InitArchive();
  TAbZipArchive& zip = *GetZipArchive();
  zip.SetExtractOptions(extractOptions_);
  zip.SetPasswordRetries(passwordRetries_);
  // The handlers are looked up only when called, so an event assigned after opening still takes
  // effect. The lambdas hold this, so the component must outlive the archive's calls.
  zip.OnConfirmOverwrite = [this](std::string& Name, bool& Confirm) {
    DoConfirmOverwrite(Name, Confirm);
  };
  zip.OnNeedPassword = [this](TObject& Sender, std::string& NewPassword) {
    DoNeedPassword(Sender, NewPassword);
  };
  zip.TestHelper = [this](TObject& Sender, TAbArchiveItem& Item) { TestItemProc(Sender, Item); };
  zip.ExtractHelper = [this](TObject& Sender, TAbArchiveItem& Item, const std::string& NewName) {
    UnzipProc(Sender, Item, NewName);
  };
  // Extraction into a stream runs the same entry extraction, so that ExtractToStream delivers
  // the data.
  zip.ExtractToStreamHelper = [this](TObject& Sender, TAbArchiveItem& Item, TStream& OutStream) {
    UnzipToStreamProc(Sender, Item, OutStream);
  };
}

void TAbCustomUnZipper::UnzipProc(TObject& Sender, TAbArchiveItem& Item,
                                  const std::string& NewName) {
  // The reference cast throws std::bad_cast for an item of another type.
  AbUnzip(Sender, dynamic_cast<TAbZipItem&>(Item), NewName);
}

void TAbCustomUnZipper::UnzipToStreamProc(TObject& Sender, TAbArchiveItem& Item,
                                          TStream& OutStream) {
  AbUnzipToStream(Sender, dynamic_cast<TAbZipItem&>(Item), &OutStream);
}

void TAbCustomUnZipper::TestItemProc(TObject& Sender, TAbArchiveItem& Item) {
  AbTestZipItem(Sender, dynamic_cast<TAbZipItem&>(Item));
}
