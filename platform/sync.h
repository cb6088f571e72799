// Critical sections and threads of the run time.
#pragma once

#include <atomic>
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

// Starts a thread running body, sets IsMultiThread, and returns a joiner.
class TThreadHandle {
public:
  explicit TThreadHandle(std::function<void()> body);
  ~TThreadHandle();  // waits for the thread
  TThreadHandle(const TThreadHandle&) = delete;
  TThreadHandle& operator=(const TThreadHandle&) = delete;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
