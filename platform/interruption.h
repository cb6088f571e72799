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

// Names a file in two steps, for a file about to be created: the name is written into a slot
// that the handler passes by, and CoverInterruptionCleanupFile shows it in one step once the
// file exists. Reserve answers the slot, or -1 when none is free (the file is then not
// covered); several may be in use at once, one per extracting thread. The file is covered
// from the moment its creation returns, a name that turned out to be someone else's file (the
// creation failed) is never shown, neither step makes a system call, and both are safe
// against a handler running at any moment. Cover of -1 does nothing.
int32_t ReserveInterruptionCleanupFile(const std::string& fileName);
void CoverInterruptionCleanupFile(int32_t slot);
// The file of the slot no longer needs deleting (in either state); -1 does nothing.
void RemoveInterruptionCleanupFile(int32_t slot);

// Names a file that exists: both steps at once.
inline int32_t AddInterruptionCleanupFile(const std::string& fileName) {
  const int32_t slot = ReserveInterruptionCleanupFile(fileName);
  CoverInterruptionCleanupFile(slot);
  return slot;
}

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
