#include "unzip/zip_extract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "engine/unzip_helper.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/interruption.h"
#include "platform/write_behind_stream.h"
#include "zip/bit_bucket_stream.h"
#include "zip/zip_archive.h"
#include "zip/zip_decoder.h"
#include "zip/zip_records.h"

namespace {

// The highest version needed to extract that this reader handles (2.0); the high byte, the
// host system, is not looked at.
constexpr uint16_t kMaxVersionNeeded = 20;
// Deflate cannot expand data by more than about 1032 to 1; a memory stream is presized no
// further than that, so that a forged size cannot make it allocate gigabytes up front. Past a
// few MiB the declared size is not trusted at all: the stream grows as the data arrives.
constexpr int64_t kPresizeRatio = 1032;
constexpr int64_t kPresizeSlack = 65536;
constexpr int64_t kPresizeLimit = 4 << 20;
// A file of a MiB or more has its room set aside in one go, as far as the data can plausibly
// reach: stored data all of it, compressed data up to eight times what the archive holds of it
// (the rest of a larger file finds room as it is written), so that a forged size sets nothing
// much aside.
constexpr int64_t kReserveFrom = 1 << 20;
constexpr int64_t kReserveRatio = 8;

// Hands every write on and raises EAbZipStreamFull when the stream takes fewer bytes than it
// was given, so that a full disk never passes for a complete entry.
class TAbCheckedOutput : public TStream {
public:
  explicit TAbCheckedOutput(TStream& target) : target_(target) {}

  int32_t Read(void* buffer, int32_t count) override { return target_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count <= 0) return 0;
    if (target_.Write(buffer, count) != count) throw EAbZipStreamFull();
    written_ += count;
    return count;
  }
  int32_t Seek(int32_t offset, uint16_t origin) override { return target_.Seek(offset, origin); }
  int32_t Size() override { return target_.Size(); }
  void SetSize(int32_t newSize) override { target_.SetSize(newSize); }

  int64_t Written() const { return written_; }

private:
  TStream& target_;
  int64_t written_ = 0;
};

TAbZipArchive& ZipArchiveOf(TObject& sender) { return dynamic_cast<TAbZipArchive&>(sender); }

// Positions the archive's stream at the entry's local header and reads it; the stream then
// stands at the entry's data.
void ReadLocalHeader(TAbZipArchive& archive, const TAbZipItem& item,
                     TAbZipLocalFileHeader& header) {
  TStream& stream = archive.GetStream();
  const uint32_t offset = item.GetRelativeOffset();  // untrusted
  if (offset > static_cast<uint32_t>(INT32_MAX) ||
      stream.Seek(static_cast<int32_t>(offset), soFromBeginning) != static_cast<int32_t>(offset))
    throw EAbZipInvalid();
  header.LoadFromStream(stream);
}

// Hosts whose external attributes carry DOS attributes in their low byte (the high byte of
// "version made by"): FAT, HPFS, NTFS (10 in the format's own list, 11 in Info-ZIP's) and VFAT.
bool HasDosAttributes(const TAbZipItem& item) {
  switch (item.GetVersionMadeBy() >> 8) {
    case hosDOS:
    case hosOS2:
    case hosNTFS:
    case 11:
    case 14: return true;
    default: return false;
  }
}

// Of the entry's attributes, those a file may take from the archive.
constexpr int32_t kDosFileAttributes = faReadOnly | faHidden | faSysFile | faArchive;

[[noreturn]] void RaiseCreateError(const std::string& target, int32_t error) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {target, SysErrorMessage(error)}));
}

// Directories that this thread has found or made for its latest entries, so that a run asks
// the system about each only once. Only a hint: the output file's creation is what proves
// the directory there, and a failure to find its path drops the hint and decides anew. Only
// names that the directory test sees whole are kept. Plain storage: a thread that ends has
// nothing to destroy.
class TAbKnownDirectories {
public:
  static TAbKnownDirectories& OfThisThread() {
    constinit thread_local TAbKnownDirectories known;
    return known;
  }
  // Whether the directory test sees the name whole: only such names are kept.
  static bool Keeps(const std::string& directory) {
    return directory.size() <= kMaxWholeName &&
           directory.find_first_of(std::string("*?\0", 3)) == std::string::npos;
  }
  bool Holds(const std::string& directory) const { return Find(directory) >= 0; }
  void Add(const std::string& directory) {
    if (!Keeps(directory) || Holds(directory)) return;
    // Archives keep a directory's entries together: the oldest name makes room.
    TName& slot = names_[next_];
    next_ = (next_ + 1) % kSlots;
    std::memcpy(slot.text, directory.data(), directory.size());
    slot.size = static_cast<uint16_t>(directory.size());
  }
  void Forget(const std::string& directory) {
    const int32_t i = Find(directory);
    if (i >= 0) names_[i].size = kUnused;
  }

private:
  // The longest name the directory test hands to the system whole.
  static constexpr size_t kMaxWholeName = 255;
  static constexpr int32_t kSlots = 16;
  static constexpr uint16_t kUnused = 0xFFFF;
  struct TName {
    uint16_t size = kUnused;
    char text[kMaxWholeName] = {};
  };
  int32_t Find(const std::string& directory) const {
    for (int32_t i = 0; i < kSlots; ++i) {
      if (names_[i].size == directory.size() &&
          std::memcmp(names_[i].text, directory.data(), directory.size()) == 0)
        return i;
    }
    return -1;
  }
  TName names_[kSlots];
  int32_t next_ = 0;
};

// The files made under their targets' own names that are still open or not yet deleted, across
// the process's threads. Windows replaces no file that is open. The workers of a run keep the
// entries of one file together, but a name may reach the same file under a spelling they do not
// see as the same (a short name, a case the system folds and they do not): a move over a file
// that another worker is still writing is therefore tried again each time one of these closes,
// until none is left, rather than failing an entry that a temporary file beside it would not
// have failed.
class TAbOpenTargets {
public:
  static void Opening() { open_.fetch_add(1); }
  static void Closed() {
    closings_.fetch_add(1);
    open_.fetch_sub(1);
  }
  static uint64_t Closings() { return closings_.load(); }
  // Waits until one has closed since `seen`, which then takes the count of closings; false
  // when none has and none is left to wait for. Only a move that was refused waits here, so a
  // plain poll serves.
  static bool AwaitClosing(uint64_t& seen) {
    for (;;) {
      const bool last = open_.load() == 0;
      const uint64_t now = closings_.load();
      if (now != seen) {
        seen = now;
        return true;
      }
      if (last) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

private:
  static constinit inline std::atomic<int32_t> open_{0};
  static constinit inline std::atomic<uint64_t> closings_{0};
};

// Whether an error of the system says that a file is in use.
bool IsInUse(int32_t error) { return error == 5 || error == 32; }

// The output of one entry. Where nothing stands in the target's place it is made under the
// target's own name: a creation that fails when anything of that name exists can destroy
// nothing, and no file was there to ask about. Otherwise it is a new file beside the target
// that takes the target's place only when the entry has verified, so that a failed entry leaves
// an existing file as it was. Until the entry has verified, and on every failure, the file made
// is closed and deleted.
class TAbOutputFile {
public:
  // Makes the target itself when nothing of that name exists; answers the reason otherwise
  // (0: made). A failure changes nothing: the caller decides as though it had not tried.
  int32_t CreateTarget(const std::string& target) {
    target_ = target;
    TAbOpenTargets::Opening();
    const int32_t error = Open(target);
    direct_ = error == 0;
    if (!direct_) TAbOpenTargets::Closed();
    return error;
  }
  // Makes a temporary file beside the target; answers the reason when none could be made (0:
  // made).
  int32_t CreateBeside(const std::string& target) {
    target_ = target;
    const std::string directory = ExtractFilePath(target);
    static std::atomic<uint32_t> counter{0};
    for (int tries = 0; tries < kMaxTries; ++tries) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08X.tmp", static_cast<unsigned>(counter++));
      const int32_t error = Open(directory + "~ab" + suffix);
      if (error == 0) return 0;
      if (error != kErrorFileExists && error != kErrorAlreadyExists) return error;
    }
    return kErrorFileExists;
  }
  TAbOutputFile() = default;
  ~TAbOutputFile() {
    Close();
    if (created_ && !committed_) DeleteFile(file_);
    RemoveInterruptionCleanupFile(cleanupSlot_);
    if (direct_ && !committed_) TAbOpenTargets::Closed();
  }
  TAbOutputFile(const TAbOutputFile&) = delete;
  TAbOutputFile& operator=(const TAbOutputFile&) = delete;

  TWriteBehindStream& Stream() { return *stream_; }

  // Closes the verified file; one beside the target is moved over it.
  void Commit() {
    if (direct_) {
      // Verified and dated: an interruption from here on leaves it.
      RemoveInterruptionCleanupFile(cleanupSlot_);
      cleanupSlot_ = -1;
      Close();
      committed_ = true;
      TAbOpenTargets::Closed();
      return;
    }
    Close();
    uint64_t seen = TAbOpenTargets::Closings();
    while (!FileReplace(file_, target_)) {
      const int32_t error = GetLastOSError();
      if (!IsInUse(error) || !TAbOpenTargets::AwaitClosing(seen)) RaiseCreateError(target_, error);
    }
    committed_ = true;
  }

private:
  static constexpr int kMaxTries = 4096;
  static constexpr int32_t kErrorFileExists = 80;
  static constexpr int32_t kErrorAlreadyExists = 183;

  // Creates a file that must not exist yet; answers the reason when it could not (0: made).
  int32_t Open(const std::string& file) {
    // An interruption takes the file along from the moment it is made; a name that turned
    // out to be someone else's file is never shown to it.
    cleanupSlot_ = ReserveInterruptionCleanupFile(file);
    handle_ = FileCreateNew(file);
    if (handle_ == kInvalidHandle) {
      const int32_t error = GetLastOSError();
      RemoveInterruptionCleanupFile(cleanupSlot_);
      cleanupSlot_ = -1;
      return error;
    }
    CoverInterruptionCleanupFile(cleanupSlot_);
    file_ = file;
    created_ = true;
    stream_ = std::make_unique<TWriteBehindStream>(handle_);
    return 0;
  }

  // An open file cannot be moved or deleted on Windows.
  void Close() {
    stream_.reset();
    if (handle_ != kInvalidHandle) FileClose(handle_);
    handle_ = kInvalidHandle;
  }

  std::string target_;
  std::string file_;
  THandle handle_ = kInvalidHandle;
  std::unique_ptr<TWriteBehindStream> stream_;
  bool direct_ = false;
  bool created_ = false;
  bool committed_ = false;
  int32_t cleanupSlot_ = -1;
};

// Whether an error of the system says that a name's directory is not there.
bool IsPathNotFound(int32_t error) { return error == 2 || error == 3; }

// Where an entry's data goes. memory: OutStream when it is a memory stream (presized, then
// cut to what was written), else nullptr. writeBehind: the stream below OutStream whose buffer
// must reach the file before the entry's CRC-32 is judged, as every write would have without it.
// headerRead: the caller has just read and checked the local header, and the archive's stream
// stands at the entry's data.
struct TAbEntryTarget {
  TStream* OutStream;
  TMemoryStream* memory;
  TWriteBehindStream* writeBehind;
  bool headerRead;
};

void UnzipToStream(TAbZipArchive& archive, TAbZipItem& Item, const TAbEntryTarget& target);

}  // namespace

void AbUnzip(TObject& Sender, TAbZipItem& Item, const std::string& NewName) {
  TAbZipArchive& archive = ZipArchiveOf(Sender);
  const std::string name = AbSafeStoredPath(NewName);

  const std::string& base = archive.GetBaseDirectory();
  std::string target;
  if (!base.empty()) target = base.back() == '\\' ? base : base + '\\';
  if (archive.GetExtractOptions().Contains(eoRestorePath))
    target += name;
  else
    target += ExtractFileName(name);

  std::string directory = ExtractFilePath(target);
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  TAbKnownDirectories& known = TAbKnownDirectories::OfThisThread();

  TAbOutputFile output;
  // A file made under the target's name where nothing of that name exists proves its directory
  // and that there is nothing to ask about or to keep. Tried first where the directory is known
  // or is one the directory test sees whole (so that its answer would have been yes), and again
  // once a missing directory has been made; whatever else happens is decided below as though it
  // had not been tried.
  bool direct = !ExtractFileName(target).empty();
  bool made = false;
  if (direct && (directory.empty() || TAbKnownDirectories::Keeps(directory))) {
    const int32_t error = output.CreateTarget(target);
    made = error == 0;
    direct = IsPathNotFound(error);
  }
  if (made) {
    if (!directory.empty()) known.Add(directory);
  } else {
    // The second pass runs only when a directory taken as known was not there after all: it
    // then decides as though it had never been seen.
    for (bool trustKnown = true;; trustKnown = false) {
      const bool assumed = trustKnown && !directory.empty() && known.Holds(directory);
      if (!directory.empty() && !assumed) {
        if (!AbDirectoryExists(directory)) {
          if (!archive.GetExtractOptions().Contains(eoCreateDirs)) throw EAbNoSuchDirectory();
          AbCreateDirectory(directory);
        }
        known.Add(directory);
        if (direct) {
          direct = false;
          if (output.CreateTarget(target) == 0) break;
        }
      }

      // One question answers both whether there is a file to confirm and whether a directory
      // stands in the target's place.
      int32_t attr = FileGetAttr(target);
      const bool ask = attr != -1 && (attr & faDirectory) == 0 && archive.OnConfirmOverwrite;
      if (ask) {
        bool confirm = true;
        archive.OnConfirmOverwrite(target, confirm);
        if (!confirm) return;
        // The handler may have changed the target, or what is there.
        attr = FileGetAttr(target);
      }
      // A name without a file part, or a directory's, can take no file.
      if (ExtractFileName(target).empty() || (attr != -1 && (attr & faDirectory) != 0))
        RaiseCreateError(target, 5);

      const int32_t error = output.CreateBeside(target);
      if (error == 0) break;
      // A file was there to ask about: its directory was too, whatever happened to it since.
      if (!assumed || ask || !IsPathNotFound(error)) RaiseCreateError(target, error);
      known.Forget(directory);
    }
  }

  // A user abort ends the operation (the archive's loop lets it through) and leaves the archive
  // usable; like every other failure it leaves the target as it was.
  UnzipToStream(archive, Item, {&output.Stream(), nullptr, &output.Stream(), false});
  const int32_t dosDateTime =
      static_cast<int32_t>((uint32_t{Item.GetLastModFileDate()} << 16) | Item.GetLastModFileTime());
  FileSetDate(output.Stream().Handle(), dosDateTime);
  output.Commit();
  // Attributes of other hosts mean other things: a Unix mode in the high word is no set of
  // Windows attributes, and its read-only bit would stop the next run from replacing the file.
  if (HasDosAttributes(Item))
    FileSetAttr(target, Item.GetExternalFileAttributes() & kDosFileAttributes);
}

void AbUnzipToStream(TObject& Sender, TAbZipItem& Item, TStream* OutStream) {
  UnzipToStream(ZipArchiveOf(Sender), Item,
                {OutStream, dynamic_cast<TMemoryStream*>(OutStream), nullptr, false});
}

namespace {

// What AbUnzipToStream does.
void UnzipToStream(TAbZipArchive& archive, TAbZipItem& Item, const TAbEntryTarget& target) {
  TStream* const OutStream = target.OutStream;
  TMemoryStream* const memory = target.memory;
  TWriteBehindStream* const writeBehind = target.writeBehind;
  if (OutStream == nullptr) throw EAbBadStream();
  if ((Item.GetVersionNeededToExtract() & 0xFF) > kMaxVersionNeeded) throw EAbZipVersion();
  if (!target.headerRead) {
    // Only its name and extra field lengths matter: they place the data. Everything else is
    // taken from the central directory.
    TAbZipLocalFileHeader localHeader;
    ReadLocalHeader(archive, Item, localHeader);
  }

  const int64_t sizeBefore = memory != nullptr ? memory->Size() : 0;
  // Room set aside for the file up to there; 0 when none.
  int64_t reserved = 0;
  if (memory != nullptr || writeBehind != nullptr) {
    const int64_t declared = Item.GetUncompressedSize();
    // The declared compressed size is untrusted too: only the bytes the archive really holds
    // after the local header can be decoded.
    TStream& in = archive.GetStream();
    const int64_t held = std::max<int64_t>(int64_t(in.Size()) - in.Position(), 0);
    const int64_t compressed =
        std::min<int64_t>(std::max<int64_t>(Item.GetCompressedSize(), 0), held);
    if (memory != nullptr && declared >= 0) {
      const int64_t plausible = compressed * kPresizeRatio + kPresizeSlack;
      memory->SetSize(static_cast<int32_t>(std::min({declared, plausible, kPresizeLimit})));
    }
    if (writeBehind != nullptr) {
      const int64_t room =
          std::min(declared, Item.GetCompressionMethod() == cmStored ? compressed
                                                                     : compressed * kReserveRatio);
      const int64_t at = writeBehind->Position();
      if (room >= kReserveFrom && FileReserve(writeBehind->Handle(), at + room))
        reserved = at + room;
    }
  }

  if ((Item.GetGeneralPurposeBitFlag() & Ab_ZipFlagEncrypted) != 0) {
    Item.SetDecoder(nullptr);
    auto decoder = std::make_unique<TAbZDecoder>(archive.GetPassword(), archive.GetStreamRef(),
                                                 Item.GetCRC32(), true);
    // Writers that put a data descriptor behind the data check with the modification time.
    if ((Item.GetGeneralPurposeBitFlag() & Ab_ZipFlagDataDescriptor) != 0)
      decoder->SetModificationTimeCheck(Item.GetLastModFileTime());
    Item.SetDecoder(std::move(decoder));
  }
  auto* decoder = static_cast<TAbZDecoder*>(Item.GetDecoder());
  if (decoder != nullptr) {
    decoder->OnNeedPassword = archive.OnNeedPassword;
    decoder->SetPassword(archive.GetPassword());
    decoder->SetRetries(archive.GetPasswordRetries());
  }

  TAbCheckedOutput output(*OutStream);
  const int64_t start = OutStream->Position();
  uint32_t crc;
  bool overrun;
  try {
    TAbUnzipHelper helper(archive.GetStreamRef(), output, decoder);
    helper.SetDictionarySize(Item.GetDictionarySize());
    helper.SetCompressedSize(Item.GetCompressedSize());
    helper.SetUncompressedSize(Item.GetUncompressedSize());
    helper.SetCompressionMethod(Item.GetCompressionMethod());
    helper.SetShannonFanoTreeCount(Item.GetShannonFanoTreeCount());
    helper.OnProgress = archive.OnProgress;
    crc = helper.Execute();
    overrun = helper.GetOutputLimitReached();
  } catch (const std::bad_alloc&) {
    // The engine's buffers and windows: the entry fails with our own text.
    throw EOutOfMemory();
  }
  // The rest of the data reaches the file before the entry is judged, as it did write by write
  // without the buffer: a full disk stays a stream error, not a damaged entry.
  if (writeBehind != nullptr && !writeBehind->Flush()) throw EAbZipStreamFull();
  // A presized memory stream keeps only what was written: data that ends short of its declared
  // size must not come back padded with bytes that were never produced.
  const int64_t end = std::max(sizeBefore, start + output.Written());
  if (memory != nullptr && end < memory->Size()) memory->SetSize(static_cast<int32_t>(end));
  // Data that goes on past the declared size is damaged even where the bytes kept match.
  if (overrun || crc != static_cast<uint32_t>(Item.GetCRC32())) throw EAbZipBadCRC();
  // Data shorter than its room gives the rest back. A failed file goes whole.
  const int64_t written = start + output.Written();
  if (reserved > written) writeBehind->SetSize(static_cast<int32_t>(written));
}

}  // namespace

void AbTestZipItem(TObject& Sender, TAbZipItem& Item) {
  TAbZipArchive& archive = ZipArchiveOf(Sender);
  // The bytes are kept for a read-back only where the method makes one.
  TAbBitBucketStream bitBucket(0, TAbUnzipHelper::ReadsOutputBack(Item.GetCompressionMethod()));
  TAbZipLocalFileHeader local;
  ReadLocalHeader(archive, Item, local);

  const TAbZipDirectoryFileHeader& central = Item.GetItemInfo();
  // With a data descriptor the local header may leave the CRC-32 and sizes zero; the values
  // are compared only where it gives them.
  const bool descriptor = (central.GetGeneralPurposeBitFlag() & Ab_ZipFlagDataDescriptor) != 0;
  auto differs = [descriptor](auto localValue, auto centralValue) {
    if (descriptor && localValue == 0) return false;
    return localValue != centralValue;
  };
  // The extra fields of the two headers legitimately differ (time stamps, alignment padding),
  // so they are not compared.
  if (local.GetVersionNeededToExtract() != central.GetVersionNeededToExtract() ||
      local.GetGeneralPurposeBitFlag() != central.GetGeneralPurposeBitFlag() ||
      local.GetLastModFileTime() != central.GetLastModFileTime() ||
      local.GetLastModFileDate() != central.GetLastModFileDate() ||
      differs(local.GetCRC32(), central.GetCRC32()) ||
      differs(local.GetCompressedSize(), central.GetCompressedSize()) ||
      differs(local.GetUncompressedSize(), central.GetUncompressedSize()) ||
      local.GetFileName().Bytes() != central.GetFileName().Bytes())
    throw EAbZipInvalidLFH();

  // The stream stands at the data: the header just checked is not read a second time.
  UnzipToStream(archive, Item, {&bitBucket, nullptr, nullptr, true});
}

void InflateStream(TStream& CompressedStream, TStream& UncompressedStream) {
  TStream* input = &CompressedStream;
  TAbUnzipHelper helper(input, UncompressedStream, nullptr);
  helper.Execute();
}
