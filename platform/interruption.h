// What an interruption of a command-line run (Ctrl+C, SIGTERM or SIGHUP, the console closing)
// must undo before the process ends: the one file being written that no verified entry stands
// behind yet. Extraction names that file whether or not a handler is installed; only the
// command-line tools install one.
#pragma once

#include <string>

// Installs the process's handlers. An interruption then deletes the named file (at once on
// POSIX; on Windows as soon as its last handle closes, which ending the process does) and ends
// the process as the interruption would have ended it.
void InstallInterruptionCleanup();

// The file that an interruption must delete, or the empty name for none. Safe against a
// handler running at any moment.
void SetInterruptionCleanupFile(const std::string& fileName);

// Names a file for the life of a scope.
class TInterruptionCleanupScope {
public:
  explicit TInterruptionCleanupScope(const std::string& fileName) {
    SetInterruptionCleanupFile(fileName);
  }
  ~TInterruptionCleanupScope() { SetInterruptionCleanupFile(std::string()); }
  TInterruptionCleanupScope(const TInterruptionCleanupScope&) = delete;
  TInterruptionCleanupScope& operator=(const TInterruptionCleanupScope&) = delete;
};
