/*
 * Implements a byte sink whose recent output can be read back from a ring buffer. Write appends at
 * tail_ and sets the logical position and the read index to the end, so reading old bytes takes a
 * Seek back first. Read then moves forward from there towards tail_. Position and read index must
 * change together, since Read trusts the index alone.
 */
#include "zip/bit_bucket_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/exceptions.h"

namespace {

constexpr int32_t kRingSlack = 1024;
constexpr int32_t kDefaultBufSize = 32768;

int32_t RingCapacity(uint32_t bufSize) {
  if (bufSize == 4096 || bufSize == 8192 || bufSize == 32768)
    return static_cast<int32_t>(bufSize) + kRingSlack;
  return kDefaultBufSize + kRingSlack;
}

}  // namespace

TAbBitBucketStream::TAbBitBucketStream(uint32_t BufSize) : TAbBitBucketStream(BufSize, true) {}

// Only bytes written are ever read, so the ring starts uninitialised.
TAbBitBucketStream::TAbBitBucketStream(uint32_t BufSize, bool Retain)
    : buffer_(Retain ? std::make_unique_for_overwrite<uint8_t[]>(
                           static_cast<size_t>(RingCapacity(BufSize)))
                     : nullptr),
      capacity_(RingCapacity(BufSize)) {}

int32_t TAbBitBucketStream::Write(const void* Buffer, int32_t Count) {
  if (Count > capacity_) throw EAbBBSWriteTooManyBytes(Count);
  if (Count <= 0) {
    // Every write moves the position to the end, an empty one too.
    position_ = size_;
    readIndex_ = tail_;
    return 0;
  }
  if (!buffer_) {
    size_ += Count;
    position_ = size_;
    return Count;
  }
  const auto* src = static_cast<const uint8_t*>(Buffer);
  // A write that reaches the ring's end continues at index 0. With capacity 5120, tail_ 5000 and
  // Count 300, first is 120, second is 180 and tail_ ends at 180. The limit on Count means one
  // wrap is enough.
  const int32_t first = std::min(Count, capacity_ - tail_);
  const int32_t second = Count - first;
  std::memcpy(buffer_.get() + tail_, src, static_cast<size_t>(first));
  tail_ += first;
  if (second > 0) {
    std::memcpy(buffer_.get(), src + first, static_cast<size_t>(second));
    tail_ = second;
  }
  if (tail_ == capacity_) tail_ = 0;
  size_ += Count;
  position_ = size_;
  readIndex_ = tail_;
  return Count;
}

int32_t TAbBitBucketStream::Read(void* Buffer, int32_t Count) {
  if (Count > capacity_) throw EAbBBSReadTooManyBytes(Count);
  if (Count <= 0) return 0;
  if (!buffer_) throw EAbBBSReadTooManyBytes(Count);
  int32_t first;
  int32_t second = 0;
  // Equal indices mean nothing is left to read, not a full ring, which is why Seek refuses to go
  // back by the whole capacity.
  if (tail_ >= readIndex_) {
    first = std::min(Count, tail_ - readIndex_);
  } else {
    first = std::min(Count, capacity_ - readIndex_);
    if (first < Count) second = std::min(tail_, Count - first);
  }
  // Checked before any copying, so a failed read leaves the caller's buffer and the position
  // unchanged.
  if (first + second < Count) throw EAbBBSReadTooManyBytes(Count);

  auto* dst = static_cast<uint8_t*>(Buffer);
  std::memcpy(dst, buffer_.get() + readIndex_, static_cast<size_t>(first));
  readIndex_ += first;
  position_ += first;
  if (second > 0) {
    std::memcpy(dst + first, buffer_.get(), static_cast<size_t>(second));
    readIndex_ = second;
    position_ += second;
  }
  if (readIndex_ == capacity_) readIndex_ = 0;
  return Count;
}

int32_t TAbBitBucketStream::Seek(int32_t Offset, uint16_t Origin) {
  int64_t target;
  switch (Origin) {
    case soFromBeginning: target = Offset; break;
    // Added in 64 bits so that an extreme offset reaches the range check below without
    // overflowing.
    case soFromCurrent: target = int64_t{position_} + Offset; break;
    case soFromEnd:
      if (Offset == 0) {
        readIndex_ = tail_;
        position_ = size_;
        return size_;
      }
      target = int64_t{size_} + Offset;
      break;
    default: throw EAbBBSInvalidOrigin();
  }
  // Only the last capacity - 1 bytes are retained; a position before the first byte ever
  // written would read bytes that were never written.
  if (target > size_ || target <= int64_t{size_} - capacity_ || target < 0)
    throw EAbBBSSeekOutsideBuffer();
  if (!buffer_ && target != size_) throw EAbBBSSeekOutsideBuffer();
  position_ = static_cast<int32_t>(target);
  const int32_t back = size_ - position_;
  // Steps back from tail_, wrapping below index 0: with capacity 5120, tail_ 100 and back 300, the
  // index is 4920.
  readIndex_ = back <= tail_ ? tail_ - back : tail_ + capacity_ - back;
  return position_;
}
