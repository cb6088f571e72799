// A browser whose archive is a ZIP file: opening by file name, the password, entry access and
// the archive comment.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "archive/base_browser.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

class TAbCustomZipBrowser : public TAbBaseBrowser {
public:
  // The open mode of every archive the component opens: read access, shared with all readers
  // and writers.
  static constexpr uint16_t ArchiveOpenMode = fmOpenRead | fmShareDenyNone;

  explicit TAbCustomZipBrowser(TComponent* AOwner);

  // Saves (ignoring any failure) and frees an open archive, then opens Value when it names an
  // existing file; at design time only the name is stored. A failure to open or load the new
  // archive passes to the caller, and then OnChange is not fired.
  void SetFileName(const std::string& Value) override;

  // As SetFileName with Loaded's file name, but the new archive shares Loaded's entries in
  // place of loading them (TAbZipArchive::LoadShared): Loaded must stay open while this one
  // is. For readers of one archive on many threads, each with a stream of its own.
  void OpenArchiveSharing(TAbZipArchive& Loaded);

  const std::string& GetPassword() const { return password_; }
  void SetPassword(const std::string& Value);

  // Threads for the loading of the archives opened from here on (TAbZipArchive::SetLoadHelpers).
  void SetLoadHelpers(TAbZipLoadHelpers Helpers) { loadHelpers_ = std::move(Helpers); }

  // The entry at Index; EAbNoArchive without an open archive.
  virtual TAbZipItem* GetItem(int32_t Index) const;
  // The open archive, or null.
  TAbZipArchive* GetZipArchive() const;
  // Empty without an open archive.
  std::string GetZipfileComment() const;
  // Reading only: does nothing.
  virtual void SetZipfileComment(const std::string& Value);

protected:
  void InitArchive() override;

private:
  std::string password_;
  TAbZipLoadHelpers loadHelpers_;
};
