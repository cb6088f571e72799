// String resource fuzz target: any bytes as a STR0 message table. Opening either succeeds or
// raises EStringResourceError; a lookup never reads outside the blob or the caller's buffer, and
// where the table keeps its own rules (sorted index, text inside the blob) every lookup gives
// exactly the text that the index points at, read here independently of the reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/string_resource.h"
#include "platform/posix/embedded_resources.h"
#include "platform/resources.h"

namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kIndexRecSize = 12;
// Lookups per input: enough for every id of the real tables.
constexpr size_t kMaxLookups = 160;
constexpr int64_t kMaxUnits = 40000;

int32_t Int32At(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

struct TRecord {
  int32_t id;
  int32_t offset;
  int32_t length;
};

// The index as the blob holds it, as far as whole records fit.
std::vector<TRecord> ReadIndex(const uint8_t* data, size_t size) {
  std::vector<TRecord> index;
  if (size < kHeaderSize) return index;
  const int64_t count = Int32At(data + 4);
  const int64_t fits = int64_t(size - kHeaderSize) / int64_t(kIndexRecSize);
  for (int64_t i = 0; i < count && i < fits; ++i) {
    const uint8_t* p = data + kHeaderSize + size_t(i) * kIndexRecSize;
    index.push_back({Int32At(p), Int32At(p + 4), Int32At(p + 8)});
  }
  return index;
}

bool Sorted(const std::vector<TRecord>& index) {
  for (size_t i = 1; i < index.size(); ++i)
    if (index[i - 1].id >= index[i].id) return false;
  return true;
}

// The text a sorted table holds for id, as UTF-16 units; false when the id is missing or its
// text would lie outside the blob.
bool ExpectedText(const std::vector<TRecord>& index, const uint8_t* data, size_t size, int32_t id,
                  std::u16string& text) {
  for (const TRecord& r : index) {
    if (r.id != id) continue;
    if (r.offset < 0 || r.length < 0 || int64_t(r.offset) + 2 * int64_t(r.length) > int64_t(size))
      return false;
    text.clear();
    for (int32_t i = 0; i < r.length; ++i) {
      const uint8_t* p = data + r.offset + 2 * i;
      text.push_back(char16_t(p[0] | p[1] << 8));
    }
    return true;
  }
  return false;
}

void CheckLookup(TAbStringResource& reader, const std::vector<TRecord>& index, bool sorted,
                 const uint8_t* data, size_t size, int32_t id) {
  const std::string text = reader.GetString(id);

  // Buffers of exactly the size the call is given, so that one byte too many is a fault.
  const size_t fullSize = text.size() + 1;
  auto full = std::make_unique<char[]>(fullSize);
  reader.GetAsciiZ(id, full.get(), static_cast<int32_t>(fullSize));
  if (std::memcmp(full.get(), text.data(), text.size()) != 0 || full[text.size()] != '\0')
    std::abort();
  for (int32_t small = 1; small <= 4; ++small) {
    auto buffer = std::make_unique<char[]>(size_t(small));
    reader.GetAsciiZ(id, buffer.get(), small);
    if (std::memchr(buffer.get(), 0, size_t(small)) == nullptr) std::abort();
  }

  std::u16string expected;
  const bool found = ExpectedText(index, data, size, id, expected);
  const size_t chars = (found ? expected.size() : 0) + 1;
  for (size_t n : {chars, size_t(1), size_t(2)}) {
    auto wide = std::make_unique<char16_t[]>(n);
    reader.GetWideChar(id, wide.get(), static_cast<int32_t>(n));
    if (std::find(wide.get(), wide.get() + n, char16_t{0}) == wide.get() + n) std::abort();
    // A binary search finds only what a sorted index holds; then the text is exact.
    if (!sorted) continue;
    const size_t kept = std::min(n - 1, found ? expected.size() : 0);
    if (wide[kept] != 0) std::abort();
    if (std::memcmp(wide.get(), expected.data(), kept * sizeof(char16_t)) != 0) std::abort();
  }
  if (sorted && !found && !text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's own messages come from the real table.
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const TEmbeddedResource blob{"FUZZ_STR0", data, static_cast<uint32_t>(size)};
  TEmbeddedModule module{&blob, 1};

  std::unique_ptr<TAbStringResource> reader;
  try {
    reader = std::make_unique<TAbStringResource>(&module, "FUZZ_STR0");
  } catch (const EStringResourceError&) {
    // Only a blob without the magic is refused.
    if (size >= 4 && std::memcmp(data, ResID, 4) == 0) std::abort();
    return 0;
  }
  if (size < 4 || std::memcmp(data, ResID, 4) != 0) std::abort();

  const std::vector<TRecord> index = ReadIndex(data, size);
  const bool sorted = Sorted(index);
  std::vector<int32_t> ids = {0, -1, 1, INT32_MIN, INT32_MAX};
  // Every lookup costs about ten passes over its text; a bound on the units looked at keeps
  // one input fast, long texts included.
  int64_t units = 0;
  for (size_t i = 0; i < index.size() && ids.size() < kMaxLookups && units < kMaxUnits; ++i) {
    units += std::max(index[i].length, 0);
    ids.push_back(index[i].id);
    if (index[i].id != INT32_MAX) ids.push_back(index[i].id + 1);
  }
  for (int32_t id : ids) CheckLookup(*reader, index, sorted, data, size, id);

  // A closed reader refuses every lookup.
  reader->ChangeResource(&module, "");
  try {
    (void)reader->GetString(1);
    std::abort();
  } catch (const EStringResourceError&) {
  }
  return 0;
}
