/*
 * Expands a format string in one pass from left to right, copying plain text and taking one
 * argument, in order, for each directive other than %%. Each directive is read as flag, width,
 * precision and type, turned into text, then padded. Anything malformed or mismatched ends in
 * EConvertError; surplus arguments are ignored.
 */
#include "platform/format.h"

#include <cstdio>
#include <vector>

#include "platform/exception.h"

namespace {

[[noreturn]] void Invalid(const std::string& fmt) {
  throw EConvertError("Format '" + fmt + "' invalid or incompatible with argument");
}

// Widens whichever integer type is held to 64 bits, so a uint32_t stays positive. On false, out is
// unchanged.
bool AsInteger(const TFormatArg& arg, int64_t& out) {
  if (const auto* v = std::get_if<int32_t>(&arg)) out = *v;
  else if (const auto* u = std::get_if<uint32_t>(&arg)) out = *u;
  else if (const auto* w = std::get_if<int64_t>(&arg)) out = *w;
  else return false;
  return true;
}

// Width is a minimum counted in bytes: longer text is never cut.
std::string Pad(std::string text, int width, bool left) {
  if (width > 0 && int(text.size()) < width) {
    const std::string fill(size_t(width) - text.size(), ' ');
    text = left ? text + fill : fill + text;
  }
  return text;
}

// Digits with at least precision of them, after an optional sign.
std::string MinDigits(std::string digits, int precision) {
  // The sign is set aside so that zeros go after it: "-5" with precision 3 becomes "-005".
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (precision > int(digits.size())) digits.insert(0, size_t(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string Format(const std::string& fmt, std::initializer_list<TFormatArg> args) {
  const std::vector<TFormatArg> list(args);
  size_t next = 0;
  std::string out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (++i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    // -1 means no precision was given; a bare dot, as in "%.f", means 0.
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      precision = 0;
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        precision = precision * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size() || next >= list.size()) Invalid(fmt);
    const TFormatArg& arg = list[next++];
    // Setting bit 0x20 lower-cases a letter, so %D works as %d.
    const char type = char(fmt[i] | 0x20);
    std::string text;
    int64_t n = 0;
    char buf[64];
    switch (type) {
      case 'd':
        if (!AsInteger(arg, n)) Invalid(fmt);
        text = MinDigits(std::to_string(n), precision);
        break;
      case 'u':
        if (!AsInteger(arg, n)) Invalid(fmt);
        // Only the low 32 bits are printed: -1 gives 4294967295.
        text = MinDigits(std::to_string(uint64_t(n) & 0xFFFFFFFFu), precision);
        break;
      case 'x':
        if (!AsInteger(arg, n)) Invalid(fmt);
        // A negative value that fits 32 bits prints as 32 bits, even from an int64_t: -1 gives
        // FFFFFFFF, not sixteen digits.
        std::snprintf(buf, sizeof buf, "%llX",
                      static_cast<unsigned long long>(n < 0 && n >= INT32_MIN ? uint32_t(n) : uint64_t(n)));
        text = MinDigits(buf, precision);
        break;
      case 'f': {
        double d = 0;
        if (const auto* v = std::get_if<double>(&arg)) d = *v;
        else if (AsInteger(arg, n)) d = double(n);
        else Invalid(fmt);
        std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 2 : precision, d);
        text = buf;
        break;
      }
      case 's': {
        const auto* s = std::get_if<std::string>(&arg);
        if (s == nullptr) Invalid(fmt);
        // For text, precision is a maximum: "%.3s" with "abcdef" gives "abc".
        text = precision >= 0 && size_t(precision) < s->size() ? s->substr(0, size_t(precision)) : *s;
        break;
      }
      default:
        Invalid(fmt);
    }
    out += Pad(std::move(text), width, left);
  }
  return out;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }
