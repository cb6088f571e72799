#include "platform/terminal.h"

#include "platform/win32/win32_api.h"

bool StdErrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int32_t TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    const int32_t width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return width;
  }
  return 80;
}

bool ReadTerminalPassword(const std::string& Prompt, std::string& Password) {
  // The console itself, not standard input, which may carry data.
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  const bool canHide = GetConsoleMode(in, &saved) != 0;
  if (canHide)
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  DWORD count = 0;
  if (out != INVALID_HANDLE_VALUE)
    WriteConsoleA(out, Prompt.data(), static_cast<DWORD>(Prompt.size()), &count, nullptr);
  std::string line;
  bool ok = true;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (ReadConsoleA(in, &c, 1, &n, nullptr) == 0 || n == 0) {
      ok = !line.empty();
      break;
    }
    if (c == '\r') continue;
    if (c == '\n') break;
    line += c;
  }
  if (canHide) SetConsoleMode(in, saved);
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, "\r\n", 2, &count, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  if (ok) Password = line;
  return ok;
}
