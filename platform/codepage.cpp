#include "platform/codepage.h"

#include <algorithm>

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

int32_t CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca - cb;
  }
  return int32_t(a.size()) - int32_t(b.size());
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF) and its code point; 0 when there is none.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& codePoint) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // Lead bytes C0, C1 and F5 to FF begin no sequence at all.
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0) return 0;
  constexpr char32_t kLowest[5] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  const char32_t min = kLowest[length];
  codePoint = lead & (0x7Fu >> length);
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
    return 0;
  return length;
}

}  // namespace

std::string Utf8NameToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t codePoint = 0;
    const size_t length = DecodeUtf8(utf8, i, codePoint);
    if (length == 0) {
      out += '_';
      ++i;
      continue;
    }
    i += length;
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
      out += '_';
    } else if (codePoint < 0x80) {
      out += static_cast<char>(codePoint);
    } else {
      // A multi-byte code page may answer with bytes below 0x80 in a character: those could
      // read as a backslash, so such an answer is refused too.
      const std::string bytes = AnsiOfCodePoint(codePoint);
      const bool plain = !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      });
      out += plain ? bytes : std::string(1, '_');
    }
  }
  return out;
}
