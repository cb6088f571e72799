/*
 * Writes program text to standard output or error, and reads a password from the console. Text for
 * a real console goes out as UTF-16, while redirected output passes through the C library with its
 * bytes unchanged. Both routes can serve the same stream, so C library buffers are flushed before
 * a direct console write. The password prompt opens the console devices itself and so works with
 * redirected streams.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/win32/win32_api.h"

namespace {

HANDLE HandleOf(TConsoleStream stream) {
  return GetStdHandle(stream == TConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::FILE* FileOf(TConsoleStream stream) {
  return stream == TConsoleStream::Output ? stdout : stderr;
}

// Asked once per stream: a handle does not turn into a console or out of one while we run.
bool ShowsOnConsole(TConsoleStream stream) {
  // GetConsoleMode succeeds only on a console handle, so failure marks a file, a pipe or no handle
  // at all.
  static const bool output = [] {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(TConsoleStream::Output), &mode) != 0;
  }();
  static const bool error = [] {
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(TConsoleStream::Error), &mode) != 0;
  }();
  return stream == TConsoleStream::Output ? output : error;
}

// The console's own code page may lack the ANSI character or place it elsewhere; UTF-16
// reaches it unchanged.
void WriteConsoleText(HANDLE console, std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  constexpr size_t kChunk = 8192;
  for (size_t at = 0; at < wide.size(); at += kChunk) {
    // Long text goes out in pieces: 20000 units become 8192, 8192 and 3616.
    const DWORD n = static_cast<DWORD>(std::min(kChunk, wide.size() - at));
    DWORD written = 0;
    if (WriteConsoleW(console, reinterpret_cast<const WCHAR*>(wide.data() + at), n, &written,
                      nullptr) == 0)
      return;
  }
}

}  // namespace

void ConsoleWrite(TConsoleStream Stream, std::string_view Text) {
  if (!ShowsOnConsole(Stream)) {
    std::fwrite(Text.data(), 1, Text.size(), FileOf(Stream));
    return;
  }
  // Whatever the C library still holds must come first.
  std::fflush(FileOf(Stream));
  WriteConsoleText(HandleOf(Stream), Text);
}

bool ConsoleFlush(TConsoleStream Stream) {
  std::FILE* file = FileOf(Stream);
  // The error flag is sticky, so a write that failed earlier is still reported when the flush
  // itself has nothing left to do.
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

std::string ArgumentToAnsi(std::string_view Argument) { return std::string(Argument); }

std::string UserPath(std::string_view WindowsPath) { return std::string(WindowsPath); }

bool IsTerminal(TConsoleStream Stream) { return ShowsOnConsole(Stream); }

int32_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // Asked of standard error, so the width is still found when only standard output is redirected.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    // Both window edges are inclusive: columns 0 to 79 make 80.
    const int32_t width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

// Returns false, leaving Password as it was, when there is no console input or it ends before a
// character is typed. A bare Enter succeeds with an empty password.
bool ReadTerminalPassword(const std::string& Prompt, std::string& Password) {
  // The console itself, not standard input, which may carry data.
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  // The mode belongs to the console and outlasts this handle, so it is saved here and put back
  // after the line is read.
  const bool canHide = GetConsoleMode(in, &saved) != 0;
  if (canHide)
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  DWORD count = 0;
  if (out != INVALID_HANDLE_VALUE) WriteConsoleText(out, Prompt);
  std::string line;
  bool ok = true;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (ReadConsoleA(in, &c, 1, &n, nullptr) == 0 || n == 0) {
      // Input that ends without a line break still counts if something was read.
      ok = !line.empty();
      break;
    }
    // In line mode Enter arrives as CR and LF; the CR is dropped and the LF ends the line.
    if (c == '\r') continue;
    if (c == '\n') break;
    line += c;
  }
  if (canHide) SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) {
    // With echo off the user's Enter does not show, so the cursor is moved to a new line here.
    WriteConsoleA(out, "\r\n", 2, &count, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  if (ok) Password = line;
  return ok;
}
