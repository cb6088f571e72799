/*
 * Keeps the one desktop that the POSIX backend writes to and that tests script and read back.
 */
#include "platform/posix/headless_desktop.h"

#include "platform/controls.h"

namespace {

THeadlessDesktop& Instance() {
  static THeadlessDesktop desktop;
  return desktop;
}

}  // namespace

THeadlessDesktop& HeadlessDesktop() { return Instance(); }

// Assigned in place, so references taken earlier stay valid and see the fresh state.
void ResetHeadlessDesktop() { Instance() = THeadlessDesktop{}; }

const THeadlessWindow* THeadlessDesktop::FindControl(const std::string& name) const {
  // Destroyed windows may still be listed; their flag is tested before owner is touched.
  for (const THeadlessWindow& w : windows)
    if (!w.destroyed && w.owner != nullptr && w.owner->GetName() == name) return &w;
  return nullptr;
}

std::vector<std::string> THeadlessDesktop::Lines(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : log)
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}
