#include "platform/sync.h"

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <system_error>

struct TRTLCriticalSection::Impl {
  std::recursive_mutex mutex;
};

TRTLCriticalSection::TRTLCriticalSection() : impl_(std::make_unique<Impl>()) {}
TRTLCriticalSection::~TRTLCriticalSection() = default;
void TRTLCriticalSection::Enter() { impl_->mutex.lock(); }
void TRTLCriticalSection::Leave() { impl_->mutex.unlock(); }

struct TThreadHandle::Impl {
  pthread_t thread{};
  bool joinable = true;
};

namespace {

void* ThreadStart(void* parameter) {
  // The body's own state ends with the thread, whoever holds the handle.
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  // An exception must not unwind into the system's thread start; the body handles its own.
  try {
    (*body)();
  } catch (...) {
    std::terminate();
  }
  return nullptr;
}

}  // namespace

TThreadHandle::TThreadHandle(std::function<void()> body, size_t stackSize)
    : impl_(std::make_unique<Impl>()) {
  IsMultiThread = true;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize != 0)
    pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
  const int rc = pthread_create(&impl_->thread, &attr, ThreadStart, owned.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread");
  owned.release();
}

TThreadHandle::~TThreadHandle() {
  if (impl_->joinable) pthread_join(impl_->thread, nullptr);
}

// A thread's way out gives its stack back to the system, which on a busy machine takes
// milliseconds; nobody needs to wait for that.
void TThreadHandle::LetEnd() {
  if (!impl_->joinable) return;
  impl_->joinable = false;
  pthread_detach(impl_->thread);
}
