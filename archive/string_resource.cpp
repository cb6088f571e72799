/*
 * Looks up message texts by number in a binary resource that holds a four-byte mark, a count, an
 * index sorted by id, and UTF-16 text. Opening a table loads it and checks the mark. A lookup then
 * locks the data, searches the index, copies the text out and unlocks again, so no result points
 * into the resource. Of the two global readers, SrMgrStrings supplies the error texts of the
 * reader code itself, which is why it is created before AbStrRes and freed after it.
 */
#include "archive/string_resource.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/format.h"

TAbStringResource* SrMgrStrings = nullptr;
TAbStringResource* AbStrRes = nullptr;

namespace {

// Header of a STR0 resource: magic and count; the index follows.
struct TResourceRec {
  char magic[4];
  int32_t count;
};
// The index is addressed as the bytes right after this header, so a change in its size would shift
// every entry read.
static_assert(sizeof(TResourceRec) == 8);

// While SrMgrStrings is still null, as during its own construction, errors are raised with an
// empty text instead of through a null pointer.
std::string ReaderText(int32_t id) {
  return SrMgrStrings != nullptr ? SrMgrStrings->GetString(id) : std::string();
}

// Builds the value byte by byte, lowest first, so the address needs no alignment: 05 01 00 00
// gives 261. The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more
// would not fit a signed int.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return static_cast<int32_t>(v);
}

}  // namespace

TAbStringResource::TAbStringResource(TModuleHandle instance, const std::string& resourceName) {
  raiseOnMissing_ = false;
  ChangeResource(instance, resourceName);
}

TAbStringResource::~TAbStringResource() { srCloseResource(); }

// The old table is closed first, so it is gone even when opening the new one fails. An empty name
// just closes; lookups then raise in srLock.
void TAbStringResource::ChangeResource(TModuleHandle instance, const std::string& resourceName) {
  srCloseResource();
  if (!resourceName.empty()) srOpenResource(instance, resourceName);
}

void TAbStringResource::srOpenResource(TModuleHandle instance, const std::string& resourceName) {
  srLoadResource(instance, resourceName);
  srLock();
  // The size test comes first, so a resource shorter than the mark is not read past its end. The
  // result is kept in a variable so that the unlock happens before the throw.
  const bool valid = size_ >= 4 && std::memcmp(locked_, ResID, 4) == 0;
  srUnLock();
  if (!valid) throw EStringResourceError(ReaderText(5));
}

void TAbStringResource::srLoadResource(TModuleHandle instance, const std::string& resourceName) {
  char name[256];
  // The search sees at most 255 bytes of the name plus the terminator, while the error messages
  // show it in full.
  const size_t n = resourceName.size() < 255 ? resourceName.size() : 255;
  std::memcpy(name, resourceName.data(), n);
  name[n] = '\0';
  TModuleHandle module = FindResourceHInstance(instance);
  TResourceInfo info = FindRcData(module, name);
  if (info == nullptr) throw EStringResourceError(Format(ReaderText(3), {resourceName}));
  handle_ = LoadRcData(module, info);
  if (handle_ == nullptr) throw EStringResourceError(Format(ReaderText(4), {resourceName}));
  size_ = SizeofRcData(module, info);
}

// Repeats the unlock until locked_ is null, because srUnLock keeps the pointer as long as
// UnlockRcData returns true. Only then is the data freed.
void TAbStringResource::srCloseResource() {
  while (locked_ != nullptr) srUnLock();
  if (handle_ != nullptr) {
    FreeRcData(handle_);
    handle_ = nullptr;
    size_ = 0;
  }
}

void TAbStringResource::srLock() {
  locked_ = handle_ != nullptr ? static_cast<const uint8_t*>(LockRcData(handle_)) : nullptr;
  if (locked_ == nullptr) throw EStringResourceError(ReaderText(2));
}

void TAbStringResource::srUnLock() {
  if (handle_ == nullptr || !UnlockRcData(handle_)) locked_ = nullptr;
}

// Binary search over the index; entries that would lie outside the resource are treated as
// missing, so a damaged table can never be read out of bounds.
const TIndexRec* TAbStringResource::srFindIdent(int32_t ident) const {
  if (size_ < sizeof(TResourceRec)) return nullptr;
  int64_t count = ReadInt32(locked_ + 4);
  // The number of whole entries that fit caps the stored count: a size of 50 leaves 42 bytes after
  // the header, which is 3 entries of 12. A negative count makes high negative too, and the search
  // ends at once.
  const int64_t fits = (int64_t(size_) - int64_t(sizeof(TResourceRec))) / int64_t(sizeof(TIndexRec));
  if (count > fits) count = fits;
  const auto* index = reinterpret_cast<const TIndexRec*>(locked_ + sizeof(TResourceRec));
  int64_t low = 0;
  int64_t high = count - 1;
  // Relies on ids in ascending order; an entry out of order may not be found.
  while (high >= low) {
    const int64_t mid = (low + high) / 2;
    const int32_t id = ReadInt32(reinterpret_cast<const uint8_t*>(&index[mid].id));
    if (id == ident) {
      const TIndexRec& rec = index[mid];
      // Worked out in 64 bits, so large values cannot wrap past the check. Length counts two-byte
      // units: offset 100 and length 10 end at 120, which a resource of 120 bytes just holds.
      const int64_t end = int64_t(rec.offset) + 2 * int64_t(rec.length);
      if (rec.offset < 0 || rec.length < 0 || end > int64_t(size_)) return nullptr;
      return &rec;
    }
    if (id > ident)
      high = mid - 1;
    else
      low = mid + 1;
  }
  if (raiseOnMissing_) throw EStringResourceError(Format(ReaderText(1), {ident}));
  return nullptr;
}

namespace {

// The resource's texts are UTF-16LE and may sit at odd offsets: copy them out.
std::u16string Units(const uint8_t* base, const TIndexRec& rec, int32_t n) {
  // The caller passes an n from 0 to rec.length, the range that srFindIdent has checked against
  // the size.
  std::u16string out(static_cast<size_t>(n), u'\0');
  const uint8_t* p = base + rec.offset;
  for (int32_t i = 0; i < n; ++i) out[size_t(i)] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
  return out;
}

// Unlocks on every exit of a lookup.
class TLockScope {
public:
  // The unlocking methods are private, but access is checked where the pointer is formed, and that
  // is inside the reader's own methods.
  TLockScope(void (TAbStringResource::*unlock)(), TAbStringResource* r) : unlock_(unlock), r_(r) {}
  ~TLockScope() { (r_->*unlock_)(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

private:
  void (TAbStringResource::*unlock_)();
  TAbStringResource* r_;
};

}  // namespace

std::string TAbStringResource::GetString(int32_t ident) {
  lookup_.Enter();
  // Guards run in reverse order, so the resource is unlocked while lookup_ is still held. If
  // srLock raises, only this guard exists yet, and the section is left without an unlock.
  TLockScope unlookup(&TAbStringResource::srLeaveLookup, this);
  srLock();
  TLockScope scope(&TAbStringResource::srUnLock, this);
  const TIndexRec* rec = srFindIdent(ident);
  if (rec == nullptr) return std::string();
  return WideToAnsi(Units(locked_, *rec, rec->length));
}

// The buffer needs room for at least one byte, because the terminator is written in every case;
// bufferSize includes it. A missing id gives an empty string.
char* TAbStringResource::GetAsciiZ(int32_t ident, char* buffer, int32_t bufferSize) {
  int32_t written = 0;
  {
    lookup_.Enter();
    TLockScope unlookup(&TAbStringResource::srLeaveLookup, this);
    srLock();
    TLockScope scope(&TAbStringResource::srUnLock, this);
    if (const TIndexRec* rec = srFindIdent(ident)) {
      const std::u16string wide = Units(locked_, *rec, rec->length);
      // The longest prefix whose conversion leaves room for the terminator. The converted size
      // never shrinks as the prefix grows, so halving finds the same prefix as stepping down
      // one unit at a time, without being quadratic in a long text.
      int32_t n = rec->length;
      if (WideToAnsiSize(wide.data(), n) >= bufferSize) {
        int32_t fits = 0;
        int32_t tooLong = n;
        // The prefix of fits units always fits and that of tooLong never does. With bufferSize 6
        // and ten one-byte characters, mid runs through 5, 7 and 6 and leaves fits at 5, so five
        // characters and the terminator fill the buffer.
        while (tooLong - fits > 1) {
          const int32_t mid = fits + (tooLong - fits) / 2;
          if (WideToAnsiSize(wide.data(), mid) < bufferSize)
            fits = mid;
          else
            tooLong = mid;
        }
        n = fits;
      }
      const std::string ansi = WideToAnsi(std::u16string_view(wide.data(), size_t(n)));
      written = static_cast<int32_t>(ansi.size());
      std::memcpy(buffer, ansi.data(), ansi.size());
    }
  }
  buffer[written] = '\0';
  return buffer;
}

char16_t* TAbStringResource::GetWideChar(int32_t ident, char16_t* buffer, int32_t bufferChars) {
  srLock();
  TLockScope scope(&TAbStringResource::srUnLock, this);
  if (const TIndexRec* rec = srFindIdent(ident)) {
    // One unit is kept for the terminator: a text of 10 units and bufferChars 5 copy 4.
    // bufferChars must be at least 1, or n turns negative.
    const int32_t n = rec->length < bufferChars - 1 ? rec->length : bufferChars - 1;
    const std::u16string wide = Units(locked_, *rec, n);
    std::memcpy(buffer, wide.data(), size_t(n) * sizeof(char16_t));
    buffer[n] = 0;
  } else {
    buffer[0] = 0;
  }
  return buffer;
}

void AbCreateStringResources() {
  try {
    SrMgrStrings = new TAbStringResource(MainInstance(), "ABSRMGR_STRINGS");
  } catch (const EStringResourceError&) {
    // The reader's own texts are what is missing, so its messages are empty here.
    throw EStringResourceError("the resource ABSRMGR_STRINGS is missing or not a STR0 table");
  }
  // Comes second, so that a failure to open this table can already take its message from
  // SrMgrStrings.
  AbStrRes = new TAbStringResource(MainInstance(), "AB_STRINGS_ENGLISH");
}

// Clearing the pointers makes a second call harmless and lets ReaderText fall back to empty texts.
void AbFreeStringResources() {
  delete AbStrRes;
  AbStrRes = nullptr;
  delete SrMgrStrings;
  SrMgrStrings = nullptr;
}
