// Code pages as Windows answers with OEM code page 437 and ANSI code page 1252. Both are
// single-byte, so no conversion ever splits a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// OEM (437) bytes to ANSI (1252) bytes, best fit where 1252 lacks the character.
std::string OemToCharA(std::string_view oem);
// ANSI (1252) bytes to OEM (437) bytes.
std::string CharToOemA(std::string_view ansi);
// UTF-16 to ANSI (1252), as WideCharToMultiByte with CP_ACP, flags 0, no default character.
std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);
// Size in bytes the first n code units convert to.
int32_t WideToAnsiSize(const char16_t* wide, int32_t n);
// ANSI (1252) to and from UTF-8, for the POSIX boundary and the tools' output there.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
std::string OemToUtf8(std::string_view oem);
// A name stored as UTF-8, in the ANSI code page: a character that the code page lacks, a
// control character and every byte that is no part of a well-formed UTF-8 sequence each become
// '_'. No best fit: nothing turns into a separator, wildcard or other ASCII character that the
// name did not hold.
std::string Utf8NameToAnsi(std::string_view utf8);
// The ANSI code page's bytes for one Unicode character, or empty when it has no exact one.
std::string AnsiOfCodePoint(char32_t codePoint);

// Upper case as the ANSI code page folds letters (beyond ASCII too).
std::string AnsiUpperCase(std::string_view s);
// The same, on size bytes in place.
void AnsiUpperCaseBuffer(char* text, size_t size);
// ASCII-only upper case.
std::string UpperCase(std::string_view s);
// Case-insensitive comparison folding only a to z: <0, 0 or >0.
int32_t CompareText(std::string_view a, std::string_view b);
