/*
 * Runs the parts of an archive that are the same for every format and leaves the format's work to
 * virtual methods whose base versions throw. Load fills the entry list, and the finding, tagging,
 * extraction and test methods then work on that list by index. Both forms of extraction pass
 * through RunExtractStep, which saves, locks, asks, runs the step and turns its failures into
 * events. The current entry is shared state: it is set for one step, so that progress from the
 * engine can be reported for the right entry. The writing operations only throw.
 */
#include "archive/archive.h"

#include <ctime>
#include <exception>
#include <new>

#include "archive/crc.h"
#include "archive/path_utils.h"
#include "archive/string_resource.h"
#include "platform/cached_file_stream.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

// Releases the archive's lock when a locked step ends, however it ends.
class TUnlockOnExit {
public:
  // The guard does not lock by itself: it is declared right after a call to Lock, so that an early
  // return or an exception still unlocks.
  explicit TUnlockOnExit(TAbArchive& archive) : archive_(archive) {}
  ~TUnlockOnExit() { archive_.Unlock(); }
  // A copy would unlock a second time when it is destroyed.
  TUnlockOnExit(const TUnlockOnExit&) = delete;
  TUnlockOnExit& operator=(const TUnlockOnExit&) = delete;

private:
  TAbArchive& archive_;
};

// Points the archive's current entry at one entry for the length of a step.
class TCurrentItemScope {
public:
  TCurrentItemScope(TAbArchiveItem*& slot, TAbArchiveItem& item) : slot_(slot) { slot_ = &item; }
  // The slot goes back to null, not to its earlier value, so these scopes must not be nested: the
  // end of an inner one would take the entry from the outer one.
  ~TCurrentItemScope() { Clear(); }
  TCurrentItemScope(const TCurrentItemScope&) = delete;
  TCurrentItemScope& operator=(const TCurrentItemScope&) = delete;
  void Clear() { slot_ = nullptr; }

private:
  TAbArchiveItem*& slot_;
};

// An archive opened for reading is read in blocks: the engine asks the stream's size and position
// before every 4 KiB it reads, and each entry starts with a seek.
std::unique_ptr<TStream> OpenArchiveStream(const std::string& fileName, uint16_t mode) {
  // Only the two low bits decide the choice; whatever else the mode carries still reaches the
  // stream unchanged.
  if ((mode & 3) == fmOpenRead) return std::make_unique<TCachedFileStream>(fileName, mode);
  return std::make_unique<TFileStream>(fileName, mode);
}

[[noreturn]] void RaiseWritingUnsupported() { throw EAbException(AbArchiveWritingUnsupported); }

// The number of the string for log type 0; a type's number is added to it, so type 2 uses string
// 312.
constexpr int32_t kLogWordBase = 310;

}  // namespace

// Construction and life ----------------------------------------------------------------------

TAbArchive::TAbArchive(const std::string& fileName, uint16_t mode)
    : ownedStream_(OpenArchiveStream(fileName, mode)) {
  status_ = asInvalid;
  stream_ = ownedStream_.get();
  ownsStream_ = true;
  archiveName_ = fileName;
  // The call goes through the virtual DoProgress, so a derived class that overrides it receives
  // the engine's progress too.
  OnProgress = [this](uint8_t progress, bool& abort) { DoProgress(progress, abort); };
  openMode_ = mode;
  // A trailing backslash left by ExtractFilePath is dropped there. If the directory does not
  // exist, the exception ends the construction and the owned stream is closed by its smart
  // pointer.
  SetBaseDirectory(ExtractFilePath(ParamStr0()));
  InitArchive();
}

TAbArchive::TAbArchive(TStream& stream, const std::string& name) {
  status_ = asInvalid;
  archiveName_ = name;
  ownsStream_ = false;
  // Only the address is kept, so the stream must live as long as this archive uses it.
  stream_ = &stream;
  openMode_ = 0;
  InitArchive();
}

void TAbArchive::InitArchive() {
  isDirty_ = false;
  autoSave_ = false;
  itemList_ = std::make_unique<TAbArchiveList>();
  items_ = itemList_.get();
  padLock_ = std::make_unique<TAbPadLock>();
  storeOptions_ = {};
  extractOptions_ = {};
  // The archive counts as idle before any Load: CheckValid passes and the entry list is simply
  // empty.
  status_ = asIdle;
}

// The list holds plain pointers and its Clear does not free entries, so they have to be freed here
// before the members go.
TAbArchive::~TAbArchive() { FreeItems(); }

void TAbArchive::FreeItems() {
  if (!itemList_) return;
  // Shared entries belong to the archive that loaded them.
  if (items_ == itemList_.get()) {
    // Entries are freed without being taken out of their hash chains, which saves a search for
    // each. The chains point at freed entries until Clear below empties them, so no lookup may
    // come in between.
    for (int32_t i = itemList_->GetCount() - 1; i >= 0; --i) delete itemList_->Get(i);
  }
  itemList_->Clear();
  items_ = itemList_.get();
}

void TAbArchive::ShareItemsOf(TAbArchive& loaded) {
  FreeItems();
  // This takes the list that the other archive uses, which may itself be shared: if B shares A's
  // entries and C shares B's, C points at A's list and needs A to stay alive.
  items_ = loaded.items_;
}

void TAbArchive::Load() {
  Lock();
  TUnlockOnExit unlock(*this);
  // A load replaces the list: Load is also the way back from an invalid status, and the
  // entries of an earlier load would otherwise be listed and extracted twice.
  FreeItems();
  std::exception_ptr failure;
  try {
    LoadArchive();
    // After a success the OnLoad handler sees an idle archive. After a failure it sees the status
    // that LoadArchive left, which is asBusy if that set none.
    status_ = asIdle;
  } catch (...) {
    // The exception is held back so that DoLoad still runs, and is thrown again afterwards.
    failure = std::current_exception();
  }
  DoLoad();
  if (failure) std::rethrow_exception(failure);
}

void TAbArchive::Save() {
  if (status_ == asInvalid || !isDirty_) return;
  Lock();
  TUnlockOnExit unlock(*this);
  bool confirm = true;
  DoConfirmSave(confirm);
  // A refusal leaves the archive marked as changed, so the next Save asks again. The same holds
  // when SaveArchive throws, as the mark is cleared only after it.
  if (!confirm) return;
  SaveArchive();
  isDirty_ = false;
  DoSave();
}

void TAbArchive::SaveIfNeeded(TAbArchiveItem& item) {
  // A pending action alone writes nothing: Save still returns at once unless the archive is marked
  // as changed.
  if (item.GetAction() != aaNone) Save();
}

// The status is overwritten whatever it was, asInvalid included. Callers that need a valid archive
// must therefore call CheckValid before they lock.
void TAbArchive::Lock() {
  padLock_->SetLocked(true);
  status_ = asBusy;
}

void TAbArchive::Unlock() {
  // Only asBusy is changed, so an asInvalid set during the locked step survives the unlocking.
  if (status_ == asBusy) status_ = asIdle;
  padLock_->SetLocked(false);
}

void TAbArchive::CheckValid() const {
  if (status_ == asInvalid) throw EAbNoArchive();
}

void TAbArchive::SetBaseDirectory(const std::string& value) {
  std::string dir = value;
  // "C:\Data\" becomes "C:\Data", but "C:\" stays whole, because "C:" alone means the current
  // directory of that drive. The length test comes first, as the last but one character is read.
  if (dir.size() >= 2 && dir.back() == '\\' && dir[dir.size() - 2] != ':') dir.pop_back();
  if (!dir.empty() && !AbDirectoryExists(dir)) throw EAbNoSuchDirectory();
  baseDirectory_ = dir;
}

// Entries ------------------------------------------------------------------------------------

int32_t TAbArchive::GetItemCount() const { return items_ != nullptr ? items_->GetCount() : 0; }

TAbArchiveItem* TAbArchive::GetItem(int32_t index) const { return items_->Get(index); }

// An exact name is looked up through the list's hash chains, without wildcards. New entries go to
// the front of their chain, so among equal names the one added last is found.
int32_t TAbArchive::FindFile(const std::string& fileName) const {
  return items_->Find(fileName);
}

// The search goes by stored name and not by object, so an entry of another archive finds its
// namesake here.
int32_t TAbArchive::FindItem(const TAbArchiveItem& item) const {
  return items_->Find(item.GetFileName());
}

// Tags add up: entries that do not match keep the tag they had, so tagging "*.txt" and then
// "*.doc" selects both kinds. The mask is prepared once for the whole loop.
void TAbArchive::TagItems(const std::string& fileMask) {
  const std::string mask = TAbArchiveItem::StoredNameMask(fileMask);
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    TAbArchiveItem* item = items_->Get(i);
    if (item->MatchesStoredNameMask(mask)) item->SetTagged(true);
  }
}

void TAbArchive::UnTagItems(const std::string& fileMask) {
  const std::string mask = TAbArchiveItem::StoredNameMask(fileMask);
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    TAbArchiveItem* item = items_->Get(i);
    if (item->MatchesStoredNameMask(mask)) item->SetTagged(false);
  }
}

// Folder entries are cleared here too, whereas the masks "*" and "*.*" pass over names without a
// file part.
void TAbArchive::ClearTags() {
  for (int32_t i = 0; i < GetItemCount(); ++i) items_->Get(i)->SetTagged(false);
}

// Extraction and testing ---------------------------------------------------------------------

template <typename Step>
void TAbArchive::RunExtractStep(int32_t index, Step step) {
  // An index out of range raises here, before anything is saved or locked.
  TAbArchiveItem& item = *items_->Get(index);
  // Saving must come before the lock: Save locks and unlocks on its own, and inside this lock its
  // Unlock would set the status back to idle too early.
  SaveIfNeeded(item);
  Lock();
  TUnlockOnExit unlock(*this);
  bool confirm = true;
  DoConfirmProcessItem(item, ptExtract, confirm);
  if (!confirm) return;
  // Declared after the unlock guard and so destroyed before it: the entry stops being current
  // while the lock is still held.
  TCurrentItemScope current(currentItem_, item);
  auto report = [&](const std::exception& e) {
    // The failure handler runs with no current entry, so progress raised from within it is not
    // reported for the failed one.
    current.Clear();
    TAbErrorClass errorClass = ecOther;
    int32_t errorCode = 0;
    AbConvertException(e, errorClass, errorCode);
    DoProcessItemFailure(item, ptExtract, errorClass, errorCode);
  };
  try {
    step(item);
  } catch (const EAbUserAbort&) {
    // The user asked to stop: that ends the whole operation, it is no failure of the entry.
    throw;
  } catch (const Exception& e) {
    // One bad entry is reported and the batch goes on; what is not ours to judge (not an
    // Exception) goes on to the caller.
    report(e);
  } catch (const std::bad_alloc&) {
    // An entry too large for memory fails alone, like any other entry.
    report(EOutOfMemory());
  }
}

void TAbArchive::ExtractAt(int32_t index, const std::string& newName) {
  CheckValid();
  RunExtractStep(index, [&](TAbArchiveItem& item) {
    // With no new name given, the entry goes out under its stored name.
    ExtractItemAt(index, newName.empty() ? item.GetFileName() : newName);
  });
}

void TAbArchive::Extract(TAbArchiveItem& item, const std::string& newName) {
  CheckValid();
  const int32_t index = FindItem(item);
  // An entry whose name is not in the list is passed over without an error.
  if (index != -1) ExtractAt(index, newName);
}

void TAbArchive::ExtractFiles(const std::string& fileMask) { ExtractFilesEx(fileMask, ""); }

template <typename Filter>
void TAbArchive::ExtractMatching(Filter filter) {
  CheckValid();
  const int32_t count = GetItemCount();
  // An empty archive raises no progress event, not even the closing 100.
  if (count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    if (filter(*items_->Get(i))) ExtractAt(i, "");
    bool abort = false;
    // Progress counts the entries looked at, not those extracted: after the second of four it is
    // 50 even if neither matched. An abort takes effect only after the entry in hand is finished.
    DoArchiveProgress(AbPercentage(i + 1, GetItemCount()), abort);
    if (abort) throw EAbUserAbort();
  }
  bool ignored = false;
  // The last pass of the loop has already reported 100; this closing report can no longer stop
  // anything, so its answer is dropped.
  DoArchiveProgress(100, ignored);
}

void TAbArchive::ExtractFilesEx(const std::string& fileMask, const std::string& exclusionMask) {
  // The base directory is checked again: it may have gone since it was set. It is ANSI text
  // already and taken whole, so no code page conversion and no length limit apply here.
  SetBaseDirectory(baseDirectory_);
  ExtractMatching([&](const TAbArchiveItem& item) {
    // Exclusion wins when both masks match.
    return item.MatchesStoredName(fileMask) && !item.MatchesStoredName(exclusionMask);
  });
}

void TAbArchive::ExtractTaggedItems() {
  ExtractMatching([](const TAbArchiveItem& item) { return item.GetTagged(); });
}

void TAbArchive::ExtractToStream(const std::string& fileName, TStream& stream) {
  CheckValid();
  const int32_t index = FindFile(fileName);
  // For an unknown name the stream is left untouched and no event is raised.
  if (index == -1) return;
  RunExtractStep(index, [&](TAbArchiveItem&) { ExtractItemToStreamAt(index, stream); });
}

// Unlike extraction, a test takes no lock and asks for no confirmation.
void TAbArchive::TestTaggedItems() {
  CheckValid();
  const int32_t count = GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    TAbArchiveItem& item = *items_->Get(i);
    if (!item.GetTagged()) continue;
    // The engine's progress during the test is reported for this entry.
    TCurrentItemScope current(currentItem_, item);
    TestItemAt(i);
  }
}

void TAbArchive::TestAt(int32_t index) {
  CheckValid();
  TCurrentItemScope current(currentItem_, *items_->Get(index));
  TestItemAt(index);
}

// The format's part --------------------------------------------------------------------------

std::unique_ptr<TAbArchiveItem> TAbArchive::CreateItem(const std::string&) {
  // The base versions throw instead of being pure virtual, so a format class can leave out a part
  // and fails only when that part is called.
  throw EAbstractError();
}
void TAbArchive::ExtractItemAt(int32_t, const std::string&) { throw EAbstractError(); }
void TAbArchive::ExtractItemToStreamAt(int32_t, TStream&) { throw EAbstractError(); }
void TAbArchive::LoadArchive() { throw EAbstractError(); }
void TAbArchive::SaveArchive() { throw EAbstractError(); }
void TAbArchive::TestItemAt(int32_t) { throw EAbstractError(); }

// Events -------------------------------------------------------------------------------------

void TAbArchive::DoProcessItemFailure(TAbArchiveItem& item, TAbProcessType processType,
                                      TAbErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(*this, item, processType, errorClass, errorCode);
}

void TAbArchive::DoArchiveProgress(uint8_t progress, bool& abort) {
  // The flag is reset first, so a value left in the caller's variable cannot count as an abort
  // when no handler is set.
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(*this, progress, abort);
}

void TAbArchive::DoArchiveItemProgress(TAbArchiveItem& item, uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(*this, item, progress, abort);
}

void TAbArchive::DoConfirmProcessItem(TAbArchiveItem& item, TAbProcessType processType,
                                      bool& confirm) {
  confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(*this, item, processType, confirm);
  // The line is written before the step runs, so it records a confirmed entry, not a finished one.
  // The cast needs both enums to number their operations alike.
  if (confirm && logging_) MakeLogEntry(item.GetFileName(), static_cast<TAbLogType>(processType));
}

void TAbArchive::DoConfirmSave(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(*this, confirm);
}

void TAbArchive::DoLoad() {
  if (OnLoad) OnLoad(*this);
}

void TAbArchive::DoProgress(uint8_t progress, bool& abort) {
  abort = false;
  // Progress outside an entry's step has no entry to report it for.
  if (currentItem_ != nullptr) DoArchiveItemProgress(*currentItem_, progress, abort);
}

void TAbArchive::DoSave() {
  if (OnSave) OnSave(*this);
}

// Names and log ------------------------------------------------------------------------------

std::string TAbArchive::FixName(const std::string& fileSpec) {
  std::string name = fileSpec;
  if (storeOptions_.Contains(soStripDrive)) AbStripDrive(name);
  // This follows the removal of the drive, which can leave a leading backslash: with soStripDrive,
  // "C:\data\a.txt" ends as "data\a.txt". Only one backslash is taken.
  if (!name.empty() && name.front() == '\\') name.erase(0, 1);
  if (storeOptions_.Contains(soStripPath)) name = ExtractFileName(name);
  if (storeOptions_.Contains(soRemoveDots)) AbStripDots(name);
  return name;
}

void TAbArchive::MakeLogEntry(const std::string& name, TAbLogType logType) {
  if (!logStream_) return;
  const std::string word =
      AbStrRes != nullptr ? AbStrRes->GetString(kLogWordBase + logType) : std::string(" ");
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  // If the local time cannot be had, the stamp stays empty and the line is still written. The
  // format yields 19 characters, well within the buffer.
  if (const std::tm* local = std::localtime(&now))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
  // Nothing is put between the parts, so the blanks around the word must come from the word
  // itself.
  const std::string line = name + word + stamp + "\r\n";
  logStream_->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
}

// The writing side ---------------------------------------------------------------------------

void TAbArchive::Add(std::unique_ptr<TAbArchiveItem>) { RaiseWritingUnsupported(); }
// None of these bodies calls CheckValid, so an invalid archive gets the same exception as a valid
// one.
void TAbArchive::AddFiles(const std::string&, uint16_t) { RaiseWritingUnsupported(); }
void TAbArchive::AddFilesEx(const std::string&, const std::string&, uint16_t) {
  RaiseWritingUnsupported();
}
void TAbArchive::Delete(TAbArchiveItem&) { RaiseWritingUnsupported(); }
void TAbArchive::DeleteAt(int32_t) { RaiseWritingUnsupported(); }
void TAbArchive::DeleteFiles(const std::string&) { RaiseWritingUnsupported(); }
void TAbArchive::DeleteFilesEx(const std::string&, const std::string&) {
  RaiseWritingUnsupported();
}
void TAbArchive::DeleteTaggedItems() { RaiseWritingUnsupported(); }
void TAbArchive::Freshen(TAbArchiveItem&) { RaiseWritingUnsupported(); }
void TAbArchive::FreshenAt(int32_t) { RaiseWritingUnsupported(); }
void TAbArchive::FreshenFiles(const std::string&) { RaiseWritingUnsupported(); }
void TAbArchive::FreshenFilesEx(const std::string&, const std::string&) {
  RaiseWritingUnsupported();
}
void TAbArchive::FreshenTaggedItems() { RaiseWritingUnsupported(); }
// Move and Add are the virtual ones among the writing operations, so a format class can replace
// them.
void TAbArchive::Move(TAbArchiveItem&, const std::string&) { RaiseWritingUnsupported(); }
void TAbArchive::Replace(TAbArchiveItem&) { RaiseWritingUnsupported(); }
void TAbArchive::ReplaceAt(int32_t) { RaiseWritingUnsupported(); }
