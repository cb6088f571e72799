// The terminal of an interactive command-line tool: writing text so that the user sees the
// characters the archive layer means, whether a stream shows on a terminal and how wide it is,
// and reading a password from it without echo.
//
// Text in and out is ANSI, as everywhere above the platform. The backends convert: POSIX to
// and from UTF-8 (and shows Windows-form paths with slashes); Windows hands a console UTF-16
// through the console API, so that it shows what the file system holds whatever the console's
// code page, and leaves redirected output as the narrow bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TConsoleStream { Output, Error };

// Writes Text to standard output or standard error.
void ConsoleWrite(TConsoleStream Stream, std::string_view Text);
// Flushes what ConsoleWrite buffered; false when the stream reported a write error.
bool ConsoleFlush(TConsoleStream Stream);
// A command-line argument, as main received it, in ANSI text.
std::string ArgumentToAnsi(std::string_view Argument);
// A Windows-form path as the user's own shell writes it.
std::string UserPath(std::string_view WindowsPath);

// The stream shows on a terminal (a console on Windows).
bool IsTerminal(TConsoleStream Stream);
// Columns of the terminal behind standard error; 80 when it cannot be asked.
int32_t TerminalWidth();
// Writes Prompt (ANSI) to the terminal and reads one line from it with echo off; the line end
// is not part of Password, which keeps the bytes as typed. False when the process has no
// terminal to ask on.
bool ReadTerminalPassword(const std::string& Prompt, std::string& Password);
