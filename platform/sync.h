// Critical sections and threads of the run time.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

// True once a thread has been started through BeginThread. Atomic: threads already running
// read it while the next one is being started.
extern std::atomic<bool> IsMultiThread;

// A re-entrant critical section (a Windows critical section on Windows).
class TRTLCriticalSection {
public:
  TRTLCriticalSection();
  ~TRTLCriticalSection();
  TRTLCriticalSection(const TRTLCriticalSection&) = delete;
  TRTLCriticalSection& operator=(const TRTLCriticalSection&) = delete;
  void Enter();
  void Leave();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Room for the stacks of the next `count` threads started with stackSize, made in one piece
// now: a thread started from it needs no mapping of its own, which the system would otherwise
// make as it starts the thread, while the threads started before it run, holding up their
// page faults and their heaps' growth until it is done. Once for the process, and never given
// back: a thread let end may still be on its way out on its stack. Threads beyond the room, or
// of another size, get stacks of their own; on Windows every thread does.
void ReserveThreadStacks(size_t count, size_t stackSize);

// Starts a thread running body, sets IsMultiThread, and returns a joiner. A stack size of 0
// is the system's default.
class TThreadHandle {
public:
  explicit TThreadHandle(std::function<void()> body, size_t stackSize = 0);
  ~TThreadHandle();  // waits for the thread, unless LetEnd came first
  // For a thread that touches nothing of the caller's any more: the handle no longer waits
  // for it, and it ends on its own or with the process. Where a process cannot safely end
  // while one of its threads is still on its way out (Windows), the handle still waits.
  void LetEnd();
  TThreadHandle(const TThreadHandle&) = delete;
  TThreadHandle& operator=(const TThreadHandle&) = delete;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
