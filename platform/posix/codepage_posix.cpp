/*
 * Converts text between code page 437, code page 1252, UTF-16 and UTF-8. Conversions between the
 * two code pages go through Unicode: a byte is looked up in a table, and the way back searches the
 * same table for the character. Going to 1252 may settle for a similar character, going to 437 may
 * not. What finds no match becomes a question mark, except in AnsiOfCodePoint, which answers an
 * empty string.
 */
#include "platform/codepage.h"

namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kOem437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Code page 1252, bytes 0x80 to 0x9F; the rest equals Unicode. The five unassigned bytes map
// to the C1 controls, as Windows does.
constexpr char16_t kAnsi1252C1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Nearest 1252 characters for what 1252 lacks of code page 437, as Windows' best fit gives
// them (tests/data/codepage holds what OemToCharA answers).
struct BestFit {
  char16_t from;
  char to;
};
constexpr BestFit kBestFit1252[] = {
    {0x0393, 'G'},    {0x0398, 'T'},    {0x03A3, 'S'},    {0x03A6, 'F'},    {0x03A9, 'O'},
    {0x03B1, 'a'},    {0x03B4, 'd'},    {0x03B5, 'e'},    {0x03C0, 'p'},    {0x03C3, 's'},
    {0x03C4, 't'},    {0x03C6, 'f'},    {0x2022, '\x95'}, {0x20A7, 'P'},    {0x2219, '\xB7'},
    {0x221A, 'v'},    {0x221E, '8'},    {0x2229, 'n'},    {0x2248, '\x98'}, {0x2261, '='},
    {0x2264, '='},    {0x2265, '='},    {0x207F, 'n'},    {0x2310, '\xAC'}, {0x2320, '('},
    {0x2321, ')'},    {0x2500, '-'},    {0x2502, '\xA6'}, {0x250C, '+'},    {0x2510, '+'},
    {0x2514, '+'},    {0x2518, '+'},    {0x251C, '+'},    {0x2524, '\xA6'}, {0x252C, '-'},
    {0x2534, '-'},    {0x253C, '+'},    {0x2550, '-'},    {0x2551, '\xA6'}, {0x2552, '+'},
    {0x2553, '+'},    {0x2554, '+'},    {0x2555, '+'},    {0x2556, '+'},    {0x2557, '+'},
    {0x2558, '+'},    {0x2559, '+'},    {0x255A, '+'},    {0x255B, '+'},    {0x255C, '+'},
    {0x255D, '+'},    {0x255E, '\xA6'}, {0x255F, '\xA6'}, {0x2560, '\xA6'}, {0x2561, '\xA6'},
    {0x2562, '\xA6'}, {0x2563, '\xA6'}, {0x2564, '-'},    {0x2565, '-'},    {0x2566, '-'},
    {0x2567, '-'},    {0x2568, '-'},    {0x2569, '-'},    {0x256A, '+'},    {0x256B, '+'},
    {0x256C, '+'},    {0x2580, '\xAF'}, {0x2584, '_'},    {0x2588, '\xA6'}, {0x258C, '\xA6'},
    {0x2590, '\xA6'}, {0x2591, '\xA6'}, {0x2592, '\xA6'}, {0x2593, '\xA6'}, {0x25A0, '\xA6'},
};

char16_t OemToUnicode(unsigned char c) { return c < 0x80 ? char16_t(c) : kOem437High[c - 0x80]; }

char16_t AnsiToUnicode(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kAnsi1252C1[c - 0x80] : char16_t(c);
}

char UnicodeToAnsi(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return char(u);
  // Exact matches come before the best fit. The search also lets the five C1 controls of the table
  // through, so 0x0081 goes back to byte 0x81 while 0x0080 ends as a question mark.
  for (int i = 0; i < 32; ++i)
    if (kAnsi1252C1[i] == u) return char(0x80 + i);
  for (const BestFit& f : kBestFit1252)
    if (f.from == u) return f.to;
  return '?';
}

// Exact matches only: 0x00E9 comes back as byte 0x82, but a curly quote such as 0x201C has no
// place in 437 and gives a question mark.
char UnicodeToOem(char16_t u) {
  if (u < 0x80) return char(u);
  for (int i = 0; i < 128; ++i)
    if (kOem437High[i] == u) return char(0x80 + i);
  return '?';
}

// Writes one to four bytes by the size of u: 0x20AC takes three, E2 from the top four bits, 82
// from the next six and AC from the last six.
void AppendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string OemToCharA(std::string_view oem) {
  // Names are mostly plain ASCII, which both code pages share.
  std::string out(oem);
  // One byte becomes one byte, so the copy is changed in place: OEM 0x82 goes through 0x00E9 to
  // ANSI 0xE9.
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) ch = UnicodeToAnsi(OemToUnicode(c));
  }
  return out;
}

std::string CharToOemA(std::string_view ansi) {
  std::string out(ansi.size(), '\0');
  for (size_t i = 0; i < ansi.size(); ++i)
    out[i] = UnicodeToOem(AnsiToUnicode(static_cast<unsigned char>(ansi[i])));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t u = wide[i];
    // A surrogate pair is one character and becomes one byte.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000)
      ++i;
    // After a pair u still holds the leading half, so the range test turns the pair, and likewise
    // a lone half, into one question mark.
    out += (u >= 0xD800 && u < 0xE000) ? '?' : UnicodeToAnsi(u);
  }
  return out;
}

// Runs the whole conversion and counts the bytes, so that surrogate pairs are counted as
// WideToAnsi writes them. With n at zero or below the pointer is not read.
int32_t WideToAnsiSize(const char16_t* wide, int32_t n) {
  return n <= 0 ? 0 : int32_t(WideToAnsi(std::u16string_view(wide, size_t(n))).size());
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out(ansi.size(), u'\0');
  for (size_t i = 0; i < ansi.size(); ++i)
    out[i] = AnsiToUnicode(static_cast<unsigned char>(ansi[i]));
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string OemToUtf8(std::string_view oem) {
  std::string out;
  out.reserve(oem.size());
  for (char c : oem) AppendUtf8(out, OemToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// Decodes one sequence at a time: the lead byte gives the length and the top bits, and each
// continuation byte adds six more. C3 A9 starts with 3 and becomes 0xE9.
std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t u = c;
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) {
      u = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0) {
      u = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c < 0xF8) {
      u = c & 0x07;
      len = 4;
    }
    // A byte that stands alone must be ASCII; stray continuation bytes and 0xF8 upwards fail here,
    // and so does a sequence cut off by the end of the text.
    bool ok = len == 1 ? c < 0x80 : i + len <= utf8.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      u = (u << 6) | (cc & 0x3F);
    }
    // Only the first byte is given up, and decoding starts again at the next: E9 followed by t
    // keeps both bytes.
    if (!ok) {
      // Bytes that are not UTF-8 are taken as 1252 already.
      out += char(c);
      ++i;
      continue;
    }
    // Beyond 0xFFFF the cast to char16_t would drop the high bits and could hit an unrelated
    // character.
    out += u > 0xFFFF ? '?' : UnicodeToAnsi(char16_t(u));
    i += len;
  }
  return out;
}

void AnsiUpperCaseBuffer(char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Lower and upper case lie 0x20 apart here, but 0xF7 is the division sign, and taking 0x20 off
    // would make it the multiplication sign 0xD7.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      text[i] = char(c - 0x20);
    else if (c == 0x9A || c == 0x9C || c == 0x9E)
      text[i] = char(c - 0x10);  // š œ ž
    else if (c == 0xFF)
      text[i] = char(0x9F);  // ÿ
  }
}

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  AnsiUpperCaseBuffer(out.data(), out.size());
  return out;
}

std::string AnsiOfCodePoint(char32_t codePoint) {
  if (codePoint >= 0xA0 && codePoint <= 0xFF) return std::string(1, char(codePoint));
  if (codePoint < 0x80) return std::string(1, char(codePoint));
  // Controls below 0x100 in the table are left out, so the code points 0x80 to 0x9F give an empty
  // string, unlike UnicodeToAnsi, which accepts five of them.
  for (int i = 0; i < 32; ++i)
    if (kAnsi1252C1[i] == codePoint && kAnsi1252C1[i] >= 0x100)
      return std::string(1, char(0x80 + i));
  return std::string();
}
