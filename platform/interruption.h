// What an interruption of a command-line run (Ctrl+C, SIGTERM or SIGHUP, the console closing)
// must undo before the process ends: the files being written that no verified entry stands
// behind yet. Extraction names each such file whether or not a handler is installed; only the
// command-line tools install one.
#pragma once

#include <cstdint>
#include <string>

// Installs the process's handlers. An interruption then deletes the named files (at once on
// POSIX; on Windows as soon as its last handle closes, which ending the process does) and ends
// the process as the interruption would have ended it.
void InstallInterruptionCleanup();

// Names a file that an interruption must delete, and answers its slot, or -1 when none is
// free (the file is then not covered). Several may be named at once, one per extracting
// thread. Safe against a handler running at any moment.
int32_t AddInterruptionCleanupFile(const std::string& fileName);
// The file of the slot no longer needs deleting; -1 does nothing.
void RemoveInterruptionCleanupFile(int32_t slot);

// Names a file for the life of a scope.
class TInterruptionCleanupScope {
public:
  explicit TInterruptionCleanupScope(const std::string& fileName)
      : slot_(AddInterruptionCleanupFile(fileName)) {}
  ~TInterruptionCleanupScope() { RemoveInterruptionCleanupFile(slot_); }
  TInterruptionCleanupScope(const TInterruptionCleanupScope&) = delete;
  TInterruptionCleanupScope& operator=(const TInterruptionCleanupScope&) = delete;

private:
  int32_t slot_;
};
