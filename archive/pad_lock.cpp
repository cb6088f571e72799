#include "archive/pad_lock.h"

void TAbPadLock::SetLocked(bool value) {
  const std::thread::id self = std::this_thread::get_id();
  if (value) {
    // A single-threaded process has nobody to keep out.
    if (!IsMultiThread) return;
    section_.Enter();
    owner_.store(self, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Only the holder leaves. An unlock whose lock fell in the single-threaded time entered
  // nothing, so it must not leave a section that another thread has entered since.
  if (owner_.load(std::memory_order_relaxed) != self) return;
  if (count_.fetch_sub(1, std::memory_order_relaxed) == 1)
    owner_.store(std::thread::id(), std::memory_order_relaxed);
  section_.Leave();
}
