// Path and mask fuzz target: any bytes as a file name and a mask. The wildcard matcher must
// agree with a plain recursive reading of the matching rules (kept here, memoised, for short
// inputs); the path splitters must stay inside their strings; a stored name made safe must
// stay below the directory it is joined to; and a payload header's name must stage as a plain
// file name or not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/path_utils.h"
#include "payload/payload_header.h"
#include "platform/lists.h"

namespace {

// The reference matcher is cubic at worst; longer inputs only go through the real one.
constexpr size_t kReferenceLimit = 48;

// The matching rules step by step, positions from 1, with the result of every (i, j) that the
// star loop tries kept so that a run of stars stays polynomial.
class TReferenceMatcher {
public:
  TReferenceMatcher(const std::string& s, const std::string& p)
      : s_(s), p_(p), memo_((s.size() + 2) * (p.size() + 2), -1) {}

  bool Match(size_t i, size_t j) {
    if (s_.empty()) return p_.empty();
    if (j == 1 && (p_ == "*.*" || p_ == "*")) return true;
    if (p_.empty()) return i == s_.size() + 1;
    return Loop(i, j);
  }

private:
  bool Loop(size_t i, size_t j) {
    const size_t n = s_.size();
    const size_t m = p_.size();
    for (;;) {
      if (i > n && j > m) return true;
      if (j > m) return false;
      const char c = p_[j - 1];
      if (c == '*') {
        if (j == m) return true;
        for (size_t k = i; k <= n + 1; ++k)
          if (Memo(k, j + 1)) return true;
        return false;
      }
      if (i > n) return false;
      if (c != '?' && s_[i - 1] != c) return false;
      ++i;
      ++j;
    }
  }

  bool Memo(size_t i, size_t j) {
    signed char& slot = memo_[i * (p_.size() + 2) + j];
    if (slot < 0) slot = Loop(i, j) ? 1 : 0;
    return slot == 1;
  }

  const std::string& s_;
  const std::string& p_;
  std::vector<signed char> memo_;
};

std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

size_t PathPartLength(const std::string& s) {
  const size_t cut = s.find_last_of("\\:");
  return cut == std::string::npos ? 0 : cut + 1;
}

bool ReferenceFileMatch(const std::string& fileName, const std::string& fileMask) {
  const std::string name = AsciiUpper(fileName);
  const std::string mask = AsciiUpper(fileMask);
  const size_t namePath = PathPartLength(name);
  const size_t maskPath = PathPartLength(mask);
  if (maskPath != 0) {
    const std::string a = name.substr(0, namePath);
    const std::string b = mask.substr(0, maskPath);
    if (!TReferenceMatcher(a, b).Match(1, 1)) return false;
  }
  const std::string a = name.substr(namePath);
  const std::string b = mask.substr(maskPath);
  return TReferenceMatcher(a, b).Match(1, 1);
}

bool DotsOrSpacesOnly(const std::string& s) {
  return s.find_first_not_of(". ") == std::string::npos;
}

// A name made safe, joined to any base directory, names a file below it: relative, no empty
// or dot component, no colon (a drive or a stream), no part that Windows would shorten, and a
// trailing backslash only where nothing is left to name.
void CheckSafeStoredPath(const std::string& stored) {
  const std::string safe = AbSafeStoredPath(stored);
  if (safe.find_first_of("/:") != std::string::npos) std::abort();
  if (safe.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t end = safe.find('\\', start);
    const std::string part = safe.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) {
      // Only a trailing backslash leaves an empty last part.
      if (!part.empty() && (part.back() == '.' || part.back() == ' ')) std::abort();
      break;
    }
    if (DotsOrSpacesOnly(part) || part.back() == '.' || part.back() == ' ') std::abort();
    start = end + 1;
  }
  if (AbSafeStoredPath(safe) != safe) std::abort();
}

void CheckPathSplitters(const std::string& fileSpec) {
  std::string drive;
  std::string path;
  std::string name;
  AbParseFileName(fileSpec, drive, path, name);
  if (drive.size() + path.size() + name.size() > fileSpec.size()) std::abort();
  for (int32_t n = 0; n <= 5; ++n) {
    const int32_t p = AbFindNthSlash(fileSpec, n);
    if (p < 0 || size_t(p) > fileSpec.size()) std::abort();
  }
  (void)AbAddBackSlash(fileSpec);
  (void)AbGetPathType(fileSpec);
  TStringList parts;
  AbParsePath(fileSpec, parts);
  std::string stripped = fileSpec;
  AbStripDots(stripped);
  if (stripped.size() > fileSpec.size()) std::abort();
  stripped = fileSpec;
  AbStripDrive(stripped);
  if (stripped.size() > fileSpec.size()) std::abort();
}

// What the installer would stage is a plain name of one component, or nothing.
void CheckStaging(const uint8_t* data, size_t size) {
  TPayloadHeaderRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
  const TPayloadHeader header = ParsePayloadHeader(record);
  if (header.name.size() > sizeof record.name) std::abort();
  const std::string staged = PayloadStagingName(header.name);
  if (staged.empty()) return;
  if (staged.find_first_of("\\/:<>\"|?*") != std::string::npos) std::abort();
  if (staged.back() == '.' || staged.back() == ' ') std::abort();
  if (PayloadStagingName(staged) != staged) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) {
    if (size > 0 && size <= 4096) CheckStaging(data, size);
    return 0;
  }
  // Two bytes of start positions, one of where the name ends; the rest is name and mask.
  const std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t split = data[2] % (rest.size() + 1);
  const std::string name = rest.substr(0, split);
  const std::string mask = rest.substr(split);
  const int32_t i = 1 + data[0] % 4;
  const int32_t j = 1 + data[1] % 4;

  const bool match = AbPatternMatch(name, i, mask, j);
  const bool fileMatch = AbFileMatch(name, mask);
  if (name.size() <= kReferenceLimit && mask.size() <= kReferenceLimit) {
    if (match != TReferenceMatcher(name, mask).Match(size_t(i), size_t(j))) std::abort();
    if (fileMatch != ReferenceFileMatch(name, mask)) std::abort();
  }

  CheckSafeStoredPath(name);
  CheckSafeStoredPath(rest);
  CheckPathSplitters(rest);
  CheckStaging(data, size);
  return 0;
}
