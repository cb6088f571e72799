/*
 * Converts text between the ANSI, OEM and UTF-8 code pages and UTF-16. ToWide and FromWide do the
 * general work, and conversions between two byte encodings that involve UTF-8 chain them through
 * UTF-16. The OEM/ANSI pair and upper-casing instead use system calls that work on buffers of
 * unchanged size. A failed or empty conversion through the two helpers gives an empty string.
 */
#include "platform/codepage.h"

#include "platform/win32/win32_api.h"

namespace {

const WCHAR* AsWide(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

std::u16string ToWide(UINT codePage, std::string_view s) {
  // The system call rejects a length of 0, so empty text is answered here.
  if (s.empty()) return std::u16string();
  const int n = static_cast<int>(s.size());
  // The first call only measures; the second fills a string of exactly that size. With an explicit
  // length no terminating NUL is counted or written.
  const int wideSize = MultiByteToWideChar(codePage, 0, s.data(), n, nullptr, 0);
  if (wideSize <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(wideSize), u'\0');
  MultiByteToWideChar(codePage, 0, s.data(), n, reinterpret_cast<WCHAR*>(out.data()), wideSize);
  return out;
}

std::string FromWide(UINT codePage, std::u16string_view w) {
  if (w.empty()) return std::string();
  const int n = static_cast<int>(w.size());
  const int size =
      WideCharToMultiByte(codePage, 0, AsWide(w.data()), n, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, AsWide(w.data()), n, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string OemToCharA(std::string_view oem) {
  // Each byte maps to one byte, so the output has the input's size.
  std::string out(oem.size(), '\0');
  if (!oem.empty()) OemToCharBuffA(oem.data(), out.data(), static_cast<DWORD>(oem.size()));
  return out;
}

std::string CharToOemA(std::string_view ansi) {
  std::string out(ansi.size(), '\0');
  if (!ansi.empty()) CharToOemBuffA(ansi.data(), out.data(), static_cast<DWORD>(ansi.size()));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) { return FromWide(CP_ACP, wide); }

std::u16string AnsiToWide(std::string_view ansi) { return ToWide(CP_ACP, ansi); }

// Gives the bytes the ANSI form of n UTF-16 units would take, without converting; the count
// excludes any terminator, and n of 0 or less gives 0.
int32_t WideToAnsiSize(const char16_t* wide, int32_t n) {
  if (n <= 0) return 0;
  return WideCharToMultiByte(CP_ACP, 0, AsWide(wide), n, nullptr, 0, nullptr, nullptr);
}

std::string AnsiToUtf8(std::string_view ansi) { return FromWide(CP_UTF8, ToWide(CP_ACP, ansi)); }

std::string Utf8ToAnsi(std::string_view utf8) { return FromWide(CP_ACP, ToWide(CP_UTF8, utf8)); }

std::string OemToUtf8(std::string_view oem) { return FromWide(CP_UTF8, ToWide(CP_OEMCP, oem)); }

// Works in place and by length, so the text needs no terminating NUL.
void AnsiUpperCaseBuffer(char* text, size_t size) {
  if (size != 0) CharUpperBuffA(text, static_cast<DWORD>(size));
}

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  AnsiUpperCaseBuffer(out.data(), out.size());
  return out;
}

// Gives the ANSI bytes of one character, or an empty string when the code page cannot represent
// it.
std::string AnsiOfCodePoint(char32_t codePoint) {
  WCHAR wide[2];
  int n = 1;
  if (codePoint >= 0x10000) {
    // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper bits
    // 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
    wide[0] = static_cast<WCHAR>(0xD800 + ((codePoint - 0x10000) >> 10));
    wide[1] = static_cast<WCHAR>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    n = 2;
  } else {
    wide[0] = static_cast<WCHAR>(codePoint);
  }
  char out[8];
  // A system whose ANSI code page is UTF-8 takes neither the flag nor the question.
  if (GetACP() == CP_UTF8) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, n, out, sizeof out, nullptr, nullptr);
    return size > 0 ? std::string(out, static_cast<size_t>(size)) : std::string();
  }
  BOOL usedDefault = FALSE;
  // Best-fit lookalikes are turned off, so a missing character sets usedDefault instead of passing
  // as a similar one.
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, n, out, sizeof out,
                                       nullptr, &usedDefault);
  if (size <= 0 || usedDefault) return std::string();
  return std::string(out, static_cast<size_t>(size));
}
