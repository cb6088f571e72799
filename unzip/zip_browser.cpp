/*
 * Ties a file name to at most one open ZIP archive. Both ways of opening keep one order: free the
 * old archive, create the new one, run InitArchive, load the entries, announce the change. The
 * password and load helpers are kept here, so they carry over to the next archive.
 */
#include "unzip/zip_browser.h"

#include <memory>

#include "archive/exceptions.h"
#include "platform/files.h"

TAbCustomZipBrowser::TAbCustomZipBrowser(TComponent* AOwner) : TAbBaseBrowser(AOwner) {}

void TAbCustomZipBrowser::SetFileName(const std::string& Value) {
  fileName_ = Value;
  if (HasState(csDesigning)) return;
  if (archive_ != nullptr) {
    // An archive that was only read writes nothing; whatever Save raises is of no use here.
    try {
      archive_->Save();
    } catch (...) {
    }
    archive_.reset();
  }
  if (!fileName_.empty() && FileExists(fileName_)) {
    archive_ = std::make_unique<TAbZipArchive>(fileName_, ArchiveOpenMode);
    // Must come before Load, so that the password and load helpers are in place when loading
    // starts.
    InitArchive();
    archive_->Load();
  }
  // Also reached when no file was opened, as with an empty name that just closes the old archive.
  DoChange();
}

void TAbCustomZipBrowser::OpenArchiveSharing(TAbZipArchive& Loaded) {
  fileName_ = Loaded.GetArchiveName();
  // Loaded must not be this browser's own archive, which is freed here before LoadShared reads
  // from it.
  archive_.reset();
  archive_ = std::make_unique<TAbZipArchive>(fileName_, ArchiveOpenMode);
  InitArchive();
  GetZipArchive()->LoadShared(Loaded);
  DoChange();
}

void TAbCustomZipBrowser::SetPassword(const std::string& Value) {
  password_ = Value;
  if (TAbZipArchive* zip = GetZipArchive()) zip->SetPassword(Value);
}

TAbZipItem* TAbCustomZipBrowser::GetItem(int32_t Index) const {
  if (archive_ == nullptr) throw EAbNoArchive();
  return GetZipArchive()->GetItem(Index);
}

TAbZipArchive* TAbCustomZipBrowser::GetZipArchive() const {
  // Only this layer creates the archive, always as a ZIP archive.
  return static_cast<TAbZipArchive*>(archive_.get());
}

std::string TAbCustomZipBrowser::GetZipfileComment() const {
  const TAbZipArchive* zip = GetZipArchive();
  return zip != nullptr ? zip->GetZipFileComment() : std::string();
}

void TAbCustomZipBrowser::SetZipfileComment(const std::string& /*Value*/) {}

void TAbCustomZipBrowser::InitArchive() {
  TAbBaseBrowser::InitArchive();
  GetZipArchive()->SetPassword(password_);
  GetZipArchive()->SetLoadHelpers(loadHelpers_);
}
