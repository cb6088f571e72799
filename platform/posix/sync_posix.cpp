#include "platform/sync.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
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

// The room of ReserveThreadStacks: slots of a guard page under a stack, the lowest first.
struct TStackRoom {
  std::mutex making;
  std::atomic<bool> ready{false};
  size_t asked = 0;
  char* base = nullptr;
  size_t guard = 0;
  size_t stack = 0;
  size_t count = 0;
  std::atomic<size_t> next{0};
};

TStackRoom& StackRoom() {
  static TStackRoom room;
  return room;
}

// The top of a stack, where the C library puts the thread's own record as it starts it.
constexpr size_t kStackTopPages = 4;

}  // namespace

void ReserveThreadStacks(size_t count, size_t stackSize) {
  TStackRoom& room = StackRoom();
  std::lock_guard<std::mutex> lock(room.making);
  if (room.ready.load() || count == 0 || stackSize == 0) return;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t least = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
  const size_t stack = (least + page - 1) / page * page;
  const size_t slot = stack + page;
  if (stack < kStackTopPages * page || count > SIZE_MAX / slot) return;
  void* mapped = mmap(nullptr, count * slot, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return;
  auto* base = static_cast<char*>(mapped);
  for (size_t k = 0; k < count; ++k) {
    if (mprotect(base + k * slot, page, PROT_NONE) != 0) {
      munmap(mapped, count * slot);
      return;
    }
    // Mapped now, while nothing else runs, not as each thread starts.
    for (size_t at = slot - kStackTopPages * page; at < slot; at += page) base[k * slot + at] = 0;
  }
  room.asked = stackSize;
  room.base = base;
  room.guard = page;
  room.stack = stack;
  room.count = count;
  room.ready.store(true);
}

TThreadHandle::TThreadHandle(std::function<void()> body, size_t stackSize)
    : impl_(std::make_unique<Impl>()) {
  IsMultiThread = true;
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  TStackRoom& room = StackRoom();
  size_t k = SIZE_MAX;
  if (stackSize != 0 && room.ready.load() && stackSize == room.asked) k = room.next.fetch_add(1);
  if (k < room.count) {
    // The guard page below is the room's; the C library adds none to a stack it is given.
    pthread_attr_setstack(&attr, room.base + k * (room.guard + room.stack) + room.guard,
                          room.stack);
  } else if (stackSize != 0) {
    pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
  }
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
