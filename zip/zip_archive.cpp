#include "zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

constexpr int32_t kFirstWindow = 28;  // the end record without its comment, plus six bytes
constexpr int32_t kWindow = 32;       // later windows overlap the next one by four bytes
constexpr int32_t kSearchStop = 2048;

constexpr const char* kSpanningText = "Multiple disk spanning not implemented";

bool IsEndSignature(const uint8_t* p) {
  return p[0] == 0x50 && p[1] == 0x4B && p[2] == 0x05 && p[3] == 0x06;
}

// Below this many headers the helpers cost more than they save.
constexpr size_t kReadAheadLeast = 256;
// Headers a part of the reading ahead takes; parts go to the threads as they come free.
constexpr size_t kReadAheadPart = 128;

// A stream over bytes held elsewhere, read only.
class TBytesReadStream : public TStream {
public:
  TBytesReadStream(const uint8_t* data, int32_t size) : data_(data), size_(size) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    const int32_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int32_t Seek(int32_t offset, uint16_t origin) override {
    if (origin == soFromBeginning) position_ = offset;
    if (origin == soFromCurrent) position_ += offset;
    if (origin == soFromEnd) position_ = size_ + offset;
    return position_;
  }
  int32_t Size() override { return size_; }
  void SetSize(int32_t) override {}

private:
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
};

}  // namespace

TAbZipArchive::TAbZipArchive(const std::string& fileName, uint16_t mode)
    : TAbArchive(fileName, mode), info_(std::make_unique<TAbZipDirectoryFileFooter>()) {
  compressionMethodToUse_ = smBestMethod;
  storeOptions_.Include(soStripDrive);
  deflationOption_ = doNormal;
  passwordRetries_ = 3;
  SetTempDirectory("");
}

TAbZipArchive::TAbZipArchive(TStream& stream, const std::string& name)
    : TAbArchive(stream, name), info_(std::make_unique<TAbZipDirectoryFileFooter>()) {
  passwordRetries_ = 3;
}

TAbZipArchive::~TAbZipArchive() = default;

int32_t TAbZipArchive::FindCDTail() {
  TStream& stream = GetStream();
  const int32_t size = stream.Size();
  std::array<uint8_t, kWindow> window{};
  int32_t back = 0;
  int32_t readSize = kFirstWindow;
  for (;;) {
    if (back == size) return -1;
    back = std::min(back + kFirstWindow, size);
    if (back > kSearchStop) return -1;
    const int32_t start = stream.Seek(size - back, soFromBeginning);
    const int32_t got = stream.Read(window.data(), std::min(readSize, size));
    for (int32_t k = 0; k + 4 <= got; ++k) {
      if (IsEndSignature(window.data() + k)) {
        stream.Seek(start + k, soFromBeginning);
        return start + k;
      }
    }
    readSize = kWindow;
  }
}

void TAbZipArchive::LoadArchive() {
  TStream& stream = GetStream();
  if (stream.Size() == 0) return;

  stream.SetPosition(0);
  uint8_t head[4] = {};
  const int32_t got = stream.Read(head, sizeof head);
  isExecutable_ = got >= 2 && head[0] == 'M' && head[1] == 'Z';
  if (got == 4 && head[0] == 'P' && head[1] == 'K') {
    uint32_t signature = 0;
    std::memcpy(&signature, head, sizeof signature);
    // A spanned set, or a directory with no local data in front of it: not ours to read.
    if (signature == Ab_ZipSpannedSetSignature || signature == Ab_ZipCentralDirectorySignature ||
        signature == Ab_ZipEndCentralDirectorySignature)
      throw Exception(kSpanningText);
  }

  const int32_t tail = FindCDTail();
  if (tail < 0) {
    status_ = asInvalid;
    throw EAbZipInvalid();
  }
  info_->LoadFromStream(stream);
  currentDisk_ = info_->GetDiskNumber();

  // Untrusted: used as stored (executable archives too). A directory that starts behind the
  // end record can never end exactly at it.
  const uint32_t directoryOffset = info_->GetDirectoryOffset();
  if (directoryOffset > static_cast<uint32_t>(tail)) throw EAbZipInvalid();
  stream.SetPosition(static_cast<int32_t>(directoryOffset));

  const int32_t totalEntries = info_->GetTotalEntries();
  int64_t lowestOffset = 0x7FFFFFFF;
  int64_t count = 0;
  int32_t position = stream.Position();
  std::vector<TReadAhead> ahead;
  if (loadHelpers_ && position == static_cast<int32_t>(directoryOffset))
    ahead = ReadAhead(stream, position, tail);
  size_t next = 0;
  // A header read ahead moves the loading on without the stream, which catches up before a
  // header is read from it and at the end.
  bool streamBehind = false;
  std::string fileName;
  while (position != tail) {
    // A header that ran over the end record: the directory does not fit the record's place.
    if (position > tail) throw EAbZipInvalid();
    while (next < ahead.size() && ahead[next].start < position) ++next;
    std::unique_ptr<TAbZipItem> item;
    int32_t hash = 0;
    if (next < ahead.size() && ahead[next].start == position && ahead[next].item) {
      item = std::move(ahead[next].item);
      hash = ahead[next].hash;
      position = ahead[next].end;
      streamBehind = true;
    } else {
      if (streamBehind) stream.SetPosition(position);
      streamBehind = false;
      item = std::make_unique<TAbZipItem>();
      item->LoadFromStream(stream, fileName);
      hash = TAbArchiveList::GenerateHash(fileName);
    }
    if (isExecutable_ && item->GetRelativeOffset() < lowestOffset)
      lowestOffset = item->GetRelativeOffset();
    ItemList().AddHashed(item.release(), hash);
    ItemList().Get(ItemList().GetCount() - 1)->SetAction(aaNone);

    ++count;
    // The record's count only scales the progress: a count of 0 or one lower than the headers
    // found must neither divide by zero nor report beyond 100.
    const int64_t percent =
        totalEntries == 0 ? 100 : std::min<int64_t>(100, count * 100 / totalEntries);
    bool abort = false;
    DoArchiveProgress(static_cast<uint8_t>(percent), abort);
    if (abort) {
      status_ = asInvalid;
      if (streamBehind) stream.SetPosition(position);
      throw EAbUserAbort();
    }
    if (!streamBehind) position = stream.Position();
  }
  if (streamBehind) stream.SetPosition(position);
  bool ignored = false;
  DoArchiveProgress(100, ignored);

  if (isExecutable_)
    stubSize_ = static_cast<int32_t>(count > 0 ? lowestOffset : int64_t(directoryOffset));
  isDirty_ = false;
}

// Reads the headers that lie whole between From and Tail from one copy of those bytes, in
// parts, on the helpers. A header that fails here is left to the loading, which reads it from
// the stream and raises what it raises.
std::vector<TAbZipArchive::TReadAhead> TAbZipArchive::ReadAhead(TStream& stream, int32_t from,
                                                                int32_t tail) {
  std::vector<TReadAhead> ahead;
  const int32_t size = tail - from;
  if (size < static_cast<int32_t>(kReadAheadLeast * sizeof(TAbZipDirectoryFileHeaderRec)))
    return ahead;
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
  const int32_t got = stream.Read(bytes.get(), size);
  stream.SetPosition(from);
  // Where each header starts and ends, by its lengths alone.
  constexpr auto kFixed = static_cast<int32_t>(sizeof(TAbZipDirectoryFileHeaderRec));
  ahead.reserve(static_cast<size_t>(std::max(got, 0) / kFixed));
  for (int32_t at = 0; got > 0 && at + kFixed <= got;) {
    TAbZipDirectoryFileHeaderRec rec;
    std::memcpy(&rec, bytes.get() + at, sizeof rec);
    const int32_t end =
        at + kFixed + rec.fileNameLength + rec.extraFieldLength + rec.fileCommentLength;
    if (end > got) break;
    TReadAhead& header = ahead.emplace_back();
    header.start = from + at;
    header.end = from + end;
    at = end;
  }
  if (ahead.size() < kReadAheadLeast) return {};
  const size_t parts = (ahead.size() + kReadAheadPart - 1) / kReadAheadPart;
  loadHelpers_(parts, [&](size_t part) {
    TBytesReadStream view(bytes.get(), got);
    std::string fileName;
    const size_t last = std::min(ahead.size(), (part + 1) * kReadAheadPart);
    for (size_t i = part * kReadAheadPart; i < last; ++i) {
      TReadAhead& header = ahead[i];
      view.SetPosition(header.start - from);
      try {
        auto item = std::make_unique<TAbZipItem>();
        item->LoadFromStream(view, fileName);
        if (view.Position() != header.end - from) continue;
        header.hash = TAbArchiveList::GenerateHash(fileName);
        header.item = std::move(item);
      } catch (...) {
        // Read again from the stream, where it fails as it would have.
      }
    }
  });
  return ahead;
}

void TAbZipArchive::LoadShared(TAbZipArchive& loaded) {
  loaded.CheckValid();
  ShareItemsOf(loaded);
  info_->Assign(*loaded.info_);
  currentDisk_ = loaded.currentDisk_;
  isExecutable_ = loaded.isExecutable_;
  stubSize_ = loaded.stubSize_;
  isDirty_ = false;
  status_ = asIdle;
  DoLoad();
}

TAbZipItem* TAbZipArchive::GetItem(int32_t index) const {
  return static_cast<TAbZipItem*>(TAbArchive::GetItem(index));
}

void TAbZipArchive::PutItem(int32_t index, std::unique_ptr<TAbZipItem> item) {
  ItemList().Put(index, item.get());
  item.release();
}

std::string TAbZipArchive::GetZipFileComment() const { return info_->GetZipfileComment().Text(); }

void TAbZipArchive::SetZipFileComment(const std::string& value) {
  info_->SetZipfileComment(value);
  if (!value.empty()) isDirty_ = true;
}

void TAbZipArchive::ExtractItemAt(int32_t index, const std::string& newName) {
  DoExtractHelper(index, newName);
}

void TAbZipArchive::ExtractItemToStreamAt(int32_t index, TStream& stream) {
  DoExtractToStreamHelper(index, stream);
}

void TAbZipArchive::TestItemAt(int32_t index) { DoTestHelper(index); }

void TAbZipArchive::DoExtractHelper(int32_t index, const std::string& newName) {
  if (!ExtractHelper) throw EAbZipNoExtraction();
  ExtractHelper(*this, *GetItem(index), newName);
}

void TAbZipArchive::DoExtractToStreamHelper(int32_t index, TStream& stream) {
  if (!ExtractToStreamHelper) throw EAbZipNoExtraction();
  ExtractToStreamHelper(*this, *GetItem(index), stream);
}

void TAbZipArchive::DoTestHelper(int32_t index) {
  if (!TestHelper) throw EAbZipNoExtraction();
  TestHelper(*this, *GetItem(index));
}

void TAbZipArchive::DoInsertHelper(int32_t index, TStream& outStream) {
  if (!InsertHelper) throw EAbZipNoInsertion();
  InsertHelper(*this, *GetItem(index), outStream);
}

std::unique_ptr<TAbArchiveItem> TAbZipArchive::CreateItem(const std::string& fileSpec) {
  auto item = std::make_unique<TAbZipItem>();
  item->SetCompressionMethod(cmDeflated);
  item->SetGeneralPurposeBitFlag(0);
  item->SetCompressedSize(0);
  item->SetCRC32(0);
  item->SetDiskFileName(CharToOemA(ExpandFileName(fileSpec)));
  item->SetFileName(CharToOemA(FixName(fileSpec)));
  item->SetRelativeOffset(0);
  return item;
}

std::string TAbZipArchive::FixName(const std::string& fileSpec) {
  storeOptions_.Include(soStripDrive);
  std::string name = TAbArchive::FixName(fileSpec);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

void TAbZipArchive::SaveArchive() { throw EAbException(AbArchiveWritingUnsupported); }
