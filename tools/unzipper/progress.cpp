#include "tools/unzipper/progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/terminal.h"

namespace {

constexpr int32_t kBarWidth = 20;

}  // namespace

TProgressBar::TProgressBar(bool enabled) : enabled_(enabled) {}

TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::SetOverall(uint8_t percent) {
  overall_ = std::min<uint8_t>(percent, 100);
  Draw();
}

void TProgressBar::SetItem(const std::string& name, uint8_t percent) {
  name_ = name;
  item_ = std::min<uint8_t>(percent, 100);
  Draw();
}

void TProgressBar::Clear() {
  if (!shown_) return;
  // Spaces rather than an escape sequence: every console understands them.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(lastLine_.size()), "");
  std::fflush(stderr);
  shown_ = false;
  lastLine_.clear();
}

void TProgressBar::Draw() {
  if (!enabled_) return;
  const int32_t filled = overall_ * kBarWidth / 100;
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3u%% ", unsigned{overall_});
  line += percent;
  if (!name_.empty()) {
    std::snprintf(percent, sizeof percent, " (%u%%)", unsigned{item_});
    line += name_ + percent;
  }
  // One column short of the width, so that the terminal never wraps the line.
  const size_t room = static_cast<size_t>(std::max<int32_t>(TerminalWidth() - 1, 10));
  if (line.size() > room) line.resize(room);
  if (shown_ && line == lastLine_) return;
  const size_t pad = lastLine_.size() > line.size() ? lastLine_.size() - line.size() : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  shown_ = true;
  lastLine_ = line;
}
