#include "platform/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/native_path.h"

namespace {

// The native path of the file to delete, written only with the handled signals blocked, so
// that the handler never sees half a name. Fixed storage: a handler may not allocate.
constexpr size_t kMaxPath = 4096;
char cleanupPath[kMaxPath];
volatile sig_atomic_t hasCleanupPath = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterruption(int signal) {
  if (hasCleanupPath != 0) unlink(cleanupPath);
  // Ended by the signal itself, so that the parent sees why.
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(signal, &deflt, nullptr);
  raise(signal);
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallInterruptionCleanup() {
  struct sigaction action {};
  action.sa_handler = OnInterruption;
  action.sa_mask = HandledSignals();
  for (int s : kSignals) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    // A signal ignored by whoever started us stays ignored (nohup, a shell's background job).
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void SetInterruptionCleanupFile(const std::string& fileName) {
  const std::string native = fileName.empty() ? std::string() : ToNativePath(fileName);
  const sigset_t handled = HandledSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &handled, &old);
  hasCleanupPath = 0;
  if (!native.empty() && native.size() < kMaxPath) {
    std::memcpy(cleanupPath, native.data(), native.size());
    cleanupPath[native.size()] = '\0';
    hasCleanupPath = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}
