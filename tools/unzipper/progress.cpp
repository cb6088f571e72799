#include "tools/unzipper/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/terminal.h"
#include "tools/unzipper/cli.h"

namespace {

// About ten redraws a second: enough to look alive, too few to cost anything.
constexpr auto kDefaultInterval = std::chrono::milliseconds(100);

// Not for users: lets the terminal tests see every change without depending on time.
TProgressLine::TClock::duration RedrawInterval() {
  const char* knob = std::getenv("UNZIPPER_PROGRESS_INTERVAL_MS");
  if (knob == nullptr || *knob == '\0') return kDefaultInterval;
  char* end = nullptr;
  const long ms = std::strtol(knob, &end, 10);
  if (*end != '\0' || ms < 0) return kDefaultInterval;
  return std::chrono::milliseconds(ms);
}

std::string Bytes(uint64_t n) {
  char text[32];
  if (n < 1024) {
    std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(n));
    return text;
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(n) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string Duration(double seconds) {
  const uint64_t s = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(s / 3600),
                  static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(s / 60),
                  static_cast<unsigned>(s % 60));
  return text;
}

// " 42%  12.3 MiB/29.1 MiB  45.6 MiB/s  0:03 left  docs/guide.txt", at most Width columns: the
// name is cut at its front, where it matters least, and left out when too little room is left.
// ANSI text has one column per byte.
std::string Layout(uint64_t done, uint64_t total, double seconds, const std::string& name,
                   size_t width) {
  const unsigned percent =
      total == 0 ? 100u : static_cast<unsigned>(std::min<uint64_t>(done, total) * 100 / total);
  char head[16];
  std::snprintf(head, sizeof head, "%3u%%", percent);
  std::string line = std::string(head) + "  " + Bytes(done) + "/" + Bytes(total);
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  if (rate >= 1) {
    line += "  " + Bytes(static_cast<uint64_t>(rate)) + "/s";
    line += "  " + Duration(static_cast<double>(total - std::min(done, total)) / rate) + " left";
  } else {
    line += "  --/s  --:-- left";
  }
  constexpr size_t kMinName = 8;
  if (!name.empty() && line.size() + 2 + kMinName <= width) {
    const size_t room = width - line.size() - 2;
    const std::string shown = PrintableName(name);
    line += "  " + (shown.size() <= room ? shown : "..." + shown.substr(shown.size() - (room - 3)));
  }
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace

TProgressLine::TProgressLine(bool enabled, uint64_t totalBytes)
    : enabled_(enabled),
      total_(totalBytes),
      start_(TClock::now()),
      lastDraw_(start_),
      interval_(enabled ? RedrawInterval() : kDefaultInterval) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::BeginEntry(const std::string& name, uint64_t size) {
  EndEntry();
  name_ = name;
  entrySize_ = size;
  entryDone_ = 0;
  inEntry_ = true;
  Update();
}

void TProgressLine::SetEntryPercent(uint8_t percent) {
  if (!inEntry_) return;
  entryDone_ = entrySize_ * std::min<uint8_t>(percent, 100) / 100;
  Update();
}

void TProgressLine::EndEntry() {
  if (!inEntry_) return;
  finished_ += entrySize_;
  entryDone_ = 0;
  inEntry_ = false;
}

void TProgressLine::SetDone(uint64_t bytes, const std::string& name) {
  inEntry_ = false;
  entryDone_ = 0;
  finished_ = bytes;
  name_ = name;
  Update();
}

void TProgressLine::Clear() {
  if (shownWidth_ == 0) return;
  // Spaces rather than an escape sequence: every console understands them.
  std::string text(1, '\r');
  text.append(shownWidth_, ' ');
  text += '\r';
  ConsoleWrite(TConsoleStream::Error, text);
  ConsoleFlush(TConsoleStream::Error);
  shownWidth_ = 0;
}

void TProgressLine::Update() {
  if (!enabled_) return;
  const TClock::time_point now = TClock::now();
  if (now - lastDraw_ < interval_) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // One column short of the width, so that the terminal never wraps the line.
  const size_t width = static_cast<size_t>(std::max<int32_t>(TerminalWidth() - 1, 20));
  const std::string line = Layout(finished_ + entryDone_, total_, seconds, name_, width);
  const size_t pad = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
  std::string text(1, '\r');
  text += line;
  text.append(pad, ' ');
  ConsoleWrite(TConsoleStream::Error, text);
  ConsoleFlush(TConsoleStream::Error);
  shownWidth_ = line.size();
}
