#include "platform/sync.h"

#include <exception>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/win32/win32_api.h"

struct TRTLCriticalSection::Impl {
  CRITICAL_SECTION section;
};

TRTLCriticalSection::TRTLCriticalSection() : impl_(std::make_unique<Impl>()) {
  InitializeCriticalSection(&impl_->section);
}

TRTLCriticalSection::~TRTLCriticalSection() { DeleteCriticalSection(&impl_->section); }

void TRTLCriticalSection::Enter() { EnterCriticalSection(&impl_->section); }

void TRTLCriticalSection::Leave() { LeaveCriticalSection(&impl_->section); }

struct TThreadHandle::Impl {
  std::function<void()> body;
  HANDLE thread = nullptr;
};

namespace {

DWORD WINAPI ThreadStart(LPVOID parameter) {
  auto* body = static_cast<std::function<void()>*>(parameter);
  // An exception must not unwind into the system's thread start; the body handles its own.
  try {
    (*body)();
  } catch (...) {
    std::terminate();
  }
  return 0;
}

}  // namespace

// Windows reserves each thread's stack as it creates the thread; nothing to gain here.
void ReserveThreadStacks(size_t, size_t) {}

TThreadHandle::TThreadHandle(std::function<void()> body, size_t stackSize)
    : impl_(std::make_unique<Impl>()) {
  impl_->body = std::move(body);
  // Set before the thread exists, so that locks taken by either thread already see it.
  IsMultiThread = true;
  DWORD threadId = 0;
  impl_->thread = CreateThread(nullptr, stackSize, ThreadStart, &impl_->body,
                               stackSize != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &threadId);
  if (impl_->thread == nullptr) {
    const auto code = static_cast<int32_t>(GetLastError());
    throw EInOutError(Format("I/O error %d", {code}), code);
  }
}

TThreadHandle::~TThreadHandle() {
  WaitForSingleObject(impl_->thread, INFINITE);
  CloseHandle(impl_->thread);
}

// A process that exits while a thread is still in its detach notifications can hang on the
// loader's lock: the handle keeps waiting.
void TThreadHandle::LetEnd() {}
