// The class library's formatting routine: %d, %u, %s, %x, %f, %%, with flags, width and
// precision as in "%2.0f%%".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

using TFormatArg = std::variant<int32_t, uint32_t, int64_t, double, std::string>;

// Raises EConvertError when a directive has no argument or one of the wrong kind.
std::string Format(const std::string& fmt, std::initializer_list<TFormatArg> args);

std::string IntToStr(int64_t value);
