#include "platform/sync.h"

#include <mutex>
#include <thread>

struct TRTLCriticalSection::Impl {
  std::recursive_mutex mutex;
};

TRTLCriticalSection::TRTLCriticalSection() : impl_(std::make_unique<Impl>()) {}
TRTLCriticalSection::~TRTLCriticalSection() = default;
void TRTLCriticalSection::Enter() { impl_->mutex.lock(); }
void TRTLCriticalSection::Leave() { impl_->mutex.unlock(); }

struct TThreadHandle::Impl {
  std::thread thread;
};

TThreadHandle::TThreadHandle(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
  IsMultiThread = true;
  impl_->thread = std::thread(std::move(body));
}

TThreadHandle::~TThreadHandle() {
  if (impl_->thread.joinable()) impl_->thread.join();
}
