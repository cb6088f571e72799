/*
 * Puts a component in front of one owned archive and copes with the time when none is open:
 * lookups then answer with fixed values, while tagging throws. An archive event travels in two
 * steps, through a lambda in the archive's slot to a virtual Do method, and from there to the
 * component's own handler if one is set. InitArchive lays that path, so it has to run once
 * archive_ is filled and before any work whose events should arrive.
 */
#include "archive/base_browser.h"

#include "archive/exceptions.h"

TAbBaseBrowser::TAbBaseBrowser(TComponent* AOwner) : TAbBaseComponent(AOwner) {}

TAbBaseBrowser::~TAbBaseBrowser() = default;

void TAbBaseBrowser::CloseArchive() {
  // The test makes a second close do nothing. Dropping the archive itself is left to the derived
  // class's SetFileName, as archive_ is not touched here.
  if (!fileName_.empty()) SetFileName("");
}

void TAbBaseBrowser::SetBaseDirectory(const std::string& Value) {
  if (archive_ != nullptr) {
    archive_->SetBaseDirectory(Value);
    // Read back rather than copied from Value, so that both sides hold the same normalised text.
    baseDirectory_ = archive_->GetBaseDirectory();
  } else {
    baseDirectory_ = Value;
  }
}

TAbArchive& TAbBaseBrowser::CheckedArchive() const {
  if (archive_ == nullptr) throw EAbNoArchive();
  // A const method can hand out a modifiable archive because the constness of a unique_ptr does
  // not extend to its target.
  return *archive_;
}

void TAbBaseBrowser::TagItems(const std::string& FileMask) { CheckedArchive().TagItems(FileMask); }

void TAbBaseBrowser::UnTagItems(const std::string& FileMask) {
  CheckedArchive().UnTagItems(FileMask);
}

void TAbBaseBrowser::ClearTags() { CheckedArchive().ClearTags(); }

int32_t TAbBaseBrowser::FindItem(const TAbArchiveItem& Item) const {
  return archive_ != nullptr ? archive_->FindItem(Item) : -1;
}

int32_t TAbBaseBrowser::FindFile(const std::string& FileName) const {
  return archive_ != nullptr ? archive_->FindFile(FileName) : -1;
}

int32_t TAbBaseBrowser::GetCount() const {
  return archive_ != nullptr ? archive_->GetItemCount() : 0;
}

TAbArchiveStatus TAbBaseBrowser::GetStatus() const {
  return archive_ != nullptr ? archive_->GetStatus() : asInvalid;
}

void TAbBaseBrowser::DoArchiveItemProgress(TObject& /*Sender*/, TAbArchiveItem& Item,
                                           uint8_t Progress, bool& Abort) {
  // Reset before the handler is asked: a value left over in the caller's flag is dropped, and
  // without a handler the work goes on.
  Abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(*this, Item, Progress, Abort);
}

void TAbBaseBrowser::DoArchiveProgress(TObject& /*Sender*/, uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveProgress) OnArchiveProgress(*this, Progress, Abort);
}

void TAbBaseBrowser::DoChange() {
  if (OnChange) OnChange(*this);
}

void TAbBaseBrowser::DoConfirmProcessItem(TObject& /*Sender*/, TAbArchiveItem& Item,
                                          TAbProcessType ProcessType, bool& Confirm) {
  // The neutral answer here is true, so with no handler attached each step counts as confirmed.
  Confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(*this, Item, ProcessType, Confirm);
}

void TAbBaseBrowser::DoLoad(TObject& /*Sender*/) {
  if (OnLoad) OnLoad(*this);
}

void TAbBaseBrowser::DoProcessItemFailure(TObject& /*Sender*/, TAbArchiveItem& Item,
                                          TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                          int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(*this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TAbBaseBrowser::InitArchive() {
  // An empty base directory is taken unchecked: extraction then goes to the current directory
  // instead of the program's own, which the archive started with.
  SetBaseDirectory(baseDirectory_);
  // Unlike SetBaseDirectory, this needs an archive to be present. If the directory was refused
  // above, the exception leaves the slots below unbound.
  TAbArchive& archive = *archive_;
  // The lambdas capture the bare component pointer, so the archive must not outlive the component.
  // They call virtual methods, so an override in a derived class takes effect without binding
  // again.
  archive.OnArchiveProgress = [this](TObject& Sender, uint8_t Progress, bool& Abort) {
    DoArchiveProgress(Sender, Progress, Abort);
  };
  archive.OnArchiveItemProgress = [this](TObject& Sender, TAbArchiveItem& Item, uint8_t Progress,
                                         bool& Abort) {
    DoArchiveItemProgress(Sender, Item, Progress, Abort);
  };
  archive.OnConfirmProcessItem = [this](TObject& Sender, TAbArchiveItem& Item,
                                        TAbProcessType ProcessType, bool& Confirm) {
    DoConfirmProcessItem(Sender, Item, ProcessType, Confirm);
  };
  archive.OnLoad = [this](TObject& Sender) { DoLoad(Sender); };
  archive.OnProcessItemFailure = [this](TObject& Sender, TAbArchiveItem& Item,
                                        TAbProcessType ProcessType, TAbErrorClass ErrorClass,
                                        int32_t ErrorCode) {
    DoProcessItemFailure(Sender, Item, ProcessType, ErrorClass, ErrorCode);
  };
}

void TAbBaseBrowser::Loaded() {
  TAbBaseComponent::Loaded();
  DoChange();
}
