// The archive lock: serialises item operations on one archive once the process has threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/object.h"
#include "platform/sync.h"

// Serialises item operations on an archive, but only once the process is multi-threaded.
// Re-entrant for the holding thread; each SetLocked(true) is matched by one SetLocked(false)
// from the same thread. An unlock from a thread that does not hold the lock does nothing.
class TAbPadLock : public TObject {
public:
  bool GetLocked() const { return count_.load(std::memory_order_relaxed) > 0; }
  void SetLocked(bool value);

private:
  TRTLCriticalSection section_;
  std::atomic<int32_t> count_{0};         // entries of the holder; changed only by it
  std::atomic<std::thread::id> owner_{};  // the holder, or no thread
};
