/*
 * Connects a tool's ANSI text to a UTF-8 terminal, with C stdio for output and termios and ioctl
 * for the terminal itself. ConsoleWrite drops the count written, so a failed write shows only in
 * ConsoleFlush, through the stream's error flag, which stays set. ReadTerminalPassword goes around
 * both streams and opens the terminal for itself.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"

namespace {

std::FILE* FileOf(TConsoleStream stream) {
  return stream == TConsoleStream::Output ? stdout : stderr;
}

}  // namespace

void ConsoleWrite(TConsoleStream Stream, std::string_view Text) {
  const std::string utf8 = AnsiToUtf8(Text);
  std::fwrite(utf8.data(), 1, utf8.size(), FileOf(Stream));
}

bool ConsoleFlush(TConsoleStream Stream) {
  std::FILE* file = FileOf(Stream);
  return std::fflush(file) == 0 && std::ferror(file) == 0;
}

std::string ArgumentToAnsi(std::string_view Argument) { return Utf8ToAnsi(Argument); }

std::string UserPath(std::string_view WindowsPath) {
  std::string path(WindowsPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool IsTerminal(TConsoleStream Stream) {
  return isatty(Stream == TConsoleStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int32_t TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ReadTerminalPassword(const std::string& Prompt, std::string& Password) {
  // The controlling terminal, not standard input, which may carry data.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  termios saved{};
  const bool canHide = tcgetattr(tty, &saved) == 0;
  if (canHide) {
    termios quiet = saved;
    // ECHONL must go too: in canonical mode it echoes the newline even with ECHO off.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    // TCSAFLUSH also discards whatever was typed before the prompt appeared.
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const std::string prompt = AnsiToUtf8(Prompt);
  [[maybe_unused]] ssize_t ignored = write(tty, prompt.data(), prompt.size());
  std::string line;
  bool ok = true;
  for (;;) {
    char c = 0;
    const ssize_t n = read(tty, &c, 1);
    // End of input or a read error after some characters still counts as an answer; with none it
    // fails and Password stays as it was. A bare Enter is different: it succeeds with an empty
    // password.
    if (n <= 0) {
      ok = !line.empty();
      break;
    }
    if (c == '\n' || c == '\r') break;
    line += c;
  }
  if (canHide) tcsetattr(tty, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so the cursor is moved to the next line here.
  ignored = write(tty, "\n", 1);
  close(tty);
  if (ok) Password = line;
  return ok;
}
