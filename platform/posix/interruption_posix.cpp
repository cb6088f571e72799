#include "platform/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/posix/native_path.h"

namespace {

// Fixed storage: a handler may not allocate. A slot's name is written while the slot is
// claimed and only then published, so the handler never reads half a name.
constexpr size_t kMaxPath = 4096;
constexpr int32_t kSlots = 128;
enum : int { kFree = 0, kWriting = 1, kNamed = 2 };
struct TCleanupSlot {
  std::atomic<int> state{kFree};
  char path[kMaxPath] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the state");
// Constant-initialised, so it lies in zeroed pages that no start-up code touches: a slot is
// a page apart from the next, and a table written at start-up costs half a megabyte of memory.
constinit TCleanupSlot slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterruption(int signal) {
  for (TCleanupSlot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kNamed) unlink(slot.path);
  }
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

int32_t ReserveInterruptionCleanupFile(const std::string& fileName) {
  if (fileName.empty()) return -1;
  const std::string native = ToNativePath(fileName);
  if (native.empty() || native.size() >= kMaxPath) return -1;
  // The handler reads only named slots: one still being written, or written and waiting for
  // its file, is no concern of a handler that runs meanwhile.
  for (int32_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kWriting)) continue;
    std::memcpy(slots[i].path, native.data(), native.size());
    slots[i].path[native.size()] = '\0';
    return i;
  }
  return -1;
}

void CoverInterruptionCleanupFile(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kNamed, std::memory_order_release);
}

void RemoveInterruptionCleanupFile(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}
