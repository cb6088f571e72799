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
  std::string fileName;
  while (position != tail) {
    // A header that ran over the end record: the directory does not fit the record's place.
    if (position > tail) throw EAbZipInvalid();
    auto item = std::make_unique<TAbZipItem>();
    item->LoadFromStream(stream, fileName);
    if (isExecutable_ && item->GetRelativeOffset() < lowestOffset)
      lowestOffset = item->GetRelativeOffset();
    ItemList().Add(item.release(), fileName);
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
      throw EAbUserAbort();
    }
    position = stream.Position();
  }
  bool ignored = false;
  DoArchiveProgress(100, ignored);

  if (isExecutable_)
    stubSize_ = static_cast<int32_t>(count > 0 ? lowestOffset : int64_t(directoryOffset));
  isDirty_ = false;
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
