#include "archive/path_utils.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"

namespace {

// Longest name the directory test hands to the system, as its fixed buffer holds.
constexpr size_t kMaxAttrName = 255;

bool HasUncMark(const std::string& s) { return s.find("\\\\") != std::string::npos; }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Index of the first backslash at or after from, or the length: where AbFindNthSlash stops.
size_t NextSlash(const std::string& s, size_t from) {
  const size_t p = s.find('\\', from);
  return p == std::string::npos ? s.size() : p;
}

// Does pattern[pj..] match the whole of source[si..] (0-based, both in range)? '*' is any run,
// '?' any one character, anything else itself. Masks and names may come from a hostile archive,
// so this is the greedy scan that only ever returns to the latest star: a later star can take
// over everything an earlier one could, so backing up further never finds more. O(n * m).
bool GlobMatch(const std::string& source, size_t si, const std::string& pattern, size_t pj) {
  const size_t n = source.size();
  const size_t m = pattern.size();
  size_t star = std::string::npos;  // pattern index of the latest star
  size_t resume = 0;                // source index that star has swallowed up to
  while (si < n) {
    if (pj < m && pattern[pj] == '*') {
      star = pj++;
      resume = si;
    } else if (pj < m && (pattern[pj] == '?' || pattern[pj] == source[si])) {
      ++si;
      ++pj;
    } else if (star != std::string::npos) {
      pj = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  while (pj < m && pattern[pj] == '*') ++pj;
  return pj == m;
}

bool IsDotsOnly(const std::string& component) {
  // Windows drops trailing dots and spaces from a name, so "..." or ".. " would act as "..".
  return std::all_of(component.begin(), component.end(),
                     [](char c) { return c == '.' || c == ' '; });
}

// A device name's stem (the component up to its first dot, trailing spaces cut), letters of
// either case alike. The digits of COM and LPT include the superscripts one to three, as code
// page 1252 has them.
bool IsDeviceStem(const char* p, size_t n) {
  auto is = [p](const char* word, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      char c = p[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[i]) return false;
    }
    return true;
  };
  switch (n) {
    case 3: return is("CON", 3) || is("PRN", 3) || is("AUX", 3) || is("NUL", 3);
    case 4: {
      if (!is("COM", 3) && !is("LPT", 3)) return false;
      const auto digit = static_cast<unsigned char>(p[3]);
      return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    case 6: return is("CONIN$", 6);
    case 7: return is("CONOUT$", 7);
    default: return false;
  }
}

// Names that Windows opens as devices in every directory, with any extension ("aux.txt").
bool IsDeviceName(std::string_view component) {
  size_t stem = std::min(component.find('.'), component.size());
  while (stem > 0 && component[stem - 1] == ' ') --stem;
  return IsDeviceStem(component.data(), stem);
}

// A component that Windows would take for something else than a file of that name: a stream
// ("a.txt:hidden") loses its colon, trailing dots and spaces (which Windows drops, so that
// "evil.txt." would open "evil.txt") go, and a device name gets a leading underscore.
std::string HarmlessComponent(std::string component) {
  std::replace(component.begin(), component.end(), ':', '_');
  while (!component.empty() && (component.back() == '.' || component.back() == ' '))
    component.pop_back();
  if (IsDeviceName(component)) component.insert(0, 1, '_');
  return component;
}

// True when AbSafeStoredPath would give the name (in backslash form) back unchanged, as it
// does for nearly every stored name: no prefix, no colon, no empty component but a last one
// after a final backslash, none ending in a dot or a space (which takes in the dots-only
// ones), no device name. One walk, nothing built.
bool AlreadySafe(const std::string& name) {
  const size_t n = name.size();
  if (name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start < n) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = n;
    if (end == start) return false;
    const char last = name[end - 1];
    if (last == '.' || last == ' ') return false;
    if (IsDeviceName(std::string_view(name).substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool AbPatternMatch(const std::string& source, int32_t sourcePos, const std::string& pattern,
                    int32_t patternPos) {
  // An empty name never matches, not even a star.
  if (source.empty()) return pattern.empty();
  if (patternPos == 1 && (pattern == "*.*" || pattern == "*")) return true;
  if (pattern.empty()) return sourcePos == static_cast<int32_t>(source.size()) + 1;
  // Positions count from 1; there is nothing before the first character.
  if (sourcePos < 1 || patternPos < 1) return false;

  const size_t si = static_cast<size_t>(sourcePos) - 1;
  const size_t pj = static_cast<size_t>(patternPos) - 1;
  if (pj >= pattern.size()) return si >= source.size();
  if (si > source.size()) {
    // Started beyond the end: only a final star still matches, since a star before something
    // else has no position left to try.
    return pj + 1 == pattern.size() && pattern[pj] == '*';
  }
  return GlobMatch(source, si, pattern, pj);
}

bool AbFileMatch(std::string fileName, std::string fileMask) {
  // What these masks match does not depend on case: every name with a file part. They are
  // the masks that select all entries, so they are answered without the copies.
  if (fileMask == "*.*" || fileMask == "*")
    return !fileName.empty() && fileName.back() != '\\' && fileName.back() != ':';
  fileName = UpperCase(fileName);
  fileMask = UpperCase(fileMask);
  const std::string maskPath = ExtractFilePath(fileMask);
  if (!maskPath.empty() && !AbPatternMatch(ExtractFilePath(fileName), 1, maskPath, 1)) return false;
  return AbPatternMatch(ExtractFileName(fileName), 1, ExtractFileName(fileMask), 1);
}

void AbUnfixName(std::string& fileName) {
  for (char& c : fileName)
    if (c == '/') c = '\\';
}

void AbParseFileName(std::string fileSpec, std::string& drive, std::string& path,
                     std::string& name) {
  AbUnfixName(fileSpec);
  name = ExtractFileName(fileSpec);
  path = ExtractFilePath(fileSpec);
  if (HasUncMark(path)) {
    // \\SERVER\SHARE\DIR\ : the drive ends just before the fourth backslash.
    const size_t p = static_cast<size_t>(AbFindNthSlash(path, 4));
    drive = path.substr(0, p);
    path.erase(0, std::min(p + 1, path.size()));
    return;
  }
  const size_t colon = path.find(':');
  if (colon != std::string::npos) {
    drive = path.substr(0, colon + 1);
    path.erase(0, colon + 1);
    if (!path.empty() && path.front() == '\\') path.erase(0, 1);
  }
}

int32_t AbFindNthSlash(const std::string& path, int32_t n) {
  int32_t seen = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' && ++seen == n) return static_cast<int32_t>(i);  // 1-based i, less one
  }
  return static_cast<int32_t>(path.size());
}

bool AbDirectoryExists(const std::string& directory) {
  if (HasWildcard(directory)) return false;
  // The system sees the name as a NUL-terminated string of at most 255 characters.
  std::string name = directory.substr(0, std::min(directory.find('\0'), kMaxAttrName));
  const int32_t attr = FileGetAttr(name);
  return attr != -1 && (attr & faDirectory) != 0;
}

void AbCreateDirectory(const std::string& directory) {
  // Mostly the parent is there and the directory is not: one call makes it. Anything else (it
  // exists, a level is missing, the name is one the test sees cut short) is decided level by
  // level below, which that failed call has not changed.
  if (directory.size() <= kMaxAttrName && !HasWildcard(directory) &&
      directory.find('\0') == std::string::npos && CreateDir(directory))
    return;
  if (AbDirectoryExists(directory)) return;
  // The first level of C:\A\B is the drive and that of \\SERVER\SHARE\A the share; neither is
  // ours to create. A relative path starts at its own first level.
  int32_t n = 2;
  if (HasUncMark(directory)) {
    n = 5;
  } else if (directory.find(':') == std::string::npos &&
             (directory.empty() || directory.front() != '\\')) {
    n = 1;
  }
  // Each level ends just before the next backslash; the whole path is the last one. The scan
  // moves on from the previous level, so a name full of backslashes stays linear.
  size_t end = static_cast<size_t>(AbFindNthSlash(directory, n));
  for (;;) {
    const std::string prefix = directory.substr(0, end);
    if (!AbDirectoryExists(prefix)) {
      try {
        MkDir(prefix);
      } catch (const EInOutError&) {
        // Made meanwhile by someone else (another worker of the same run): that is as good.
        if (!AbDirectoryExists(prefix)) throw;
      }
    }
    if (end >= directory.size()) break;
    end = NextSlash(directory, end + 1);
  }
}

std::string AbAddBackSlash(const std::string& path) {
  if (path.empty()) return path;
  const char last = path.back();
  if (last == '\\' || last == ':' || last == '\0') return path;
  return path + '\\';
}

TAbPathType AbGetPathType(const std::string& path) {
  if (HasUncMark(path) || path.find(':') != std::string::npos) return ptAbsolute;
  if (path.find_first_of("\\/") != std::string::npos) return ptRelative;
  return ptNone;
}

void AbParsePath(std::string path, TStringList& subPaths) {
  if (path.empty()) return;
  if (path.back() == '\\') path.pop_back();
  size_t start = 0;
  for (;;) {
    const size_t end = NextSlash(path, start);
    subPaths.Add(path.substr(start, end - start));
    if (end >= path.size()) break;
    start = end + 1;
  }
}

void AbStripDots(std::string& fileName) {
  size_t lead = 0;
  while (fileName.compare(lead, 3, "..\\") == 0) lead += 3;
  fileName.erase(0, lead);
}

void AbStripDrive(std::string& fileName) {
  std::string drive;
  std::string path;
  std::string name;
  AbParseFileName(fileName, drive, path, name);
  fileName = path + name;
}

void AbIncFilename(std::string& fileName, uint16_t value) {
  const std::string ext = ExtractFileExt(fileName);
  const unsigned v = value % 100u;
  std::string newExt = ext.size() <= 1 ? std::string(".") : ext.substr(0, 2);
  newExt += static_cast<char>('0' + v / 10);
  newExt += static_cast<char>('0' + v % 10);
  fileName = fileName.substr(0, fileName.size() - ext.size()) + newExt;
}

namespace {

// AbSafeStoredPath, part by part, on a name in backslash form.
std::string SafeStoredPathOf(const std::string& name) {
  size_t start = 0;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
    // \\server\share\... and \\?\C:\... : the server and share components go with the prefix.
    start = 2;
    for (int part = 0; part < 2; ++part) {
      const size_t slash = name.find('\\', start);
      start = slash == std::string::npos ? name.size() : slash + 1;
    }
  } else if (name.size() >= 2 && name[1] == ':') {
    start = 2;
  }

  std::string result;
  bool lastDropped = false;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    std::string component = name.substr(start, end - start);
    // A drive that a dropped part kept from the front (\\C:\x, ..\D:y) must not come first
    // either: on Windows the result would be absolute, or relative to another drive.
    while (result.empty() && component.size() >= 2 && component[1] == ':') component.erase(0, 2);
    lastDropped = IsDotsOnly(component);  // the empty component too
    if (!lastDropped) {
      if (!result.empty()) result += '\\';
      result += HarmlessComponent(component);
    }
    start = end + 1;
  }
  // A name whose last part was dropped names a directory, not a file.
  if (lastDropped && !result.empty()) result += '\\';
  return result;
}

}  // namespace

std::string AbSafeStoredPath(const std::string& storedName) {
  std::string name = storedName;
  AbUnfixName(name);
  return AlreadySafe(name) ? name : SafeStoredPathOf(name);
}

std::string AbSafeStoredPathReference(const std::string& storedName) {
  std::string name = storedName;
  AbUnfixName(name);
  return SafeStoredPathOf(name);
}
