// An output stream that discards what it is given: it counts every byte written and keeps
// only the most recent ones in a ring, so that a short seek backwards can read them again.
// Testing an entry decompresses into one.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

class TAbBitBucketStream : public TStream {
public:
  // BufSize 4096, 8192 or 32768 selects a ring of BufSize + 1024 bytes; anything else (0
  // included) the default of 32768 + 1024.
  explicit TAbBitBucketStream(uint32_t BufSize);
  // Retain false keeps nothing: writes are counted and the position stays at the end, and a
  // read of any byte, or a seek anywhere else, raises as for bytes no longer retained. For
  // writers that never read back (a test of a stored, shrunk or deflated entry).
  TAbBitBucketStream(uint32_t BufSize, bool Retain);

  // Served whole from the retained bytes or not at all (EAbBBSReadTooManyBytes).
  int32_t Read(void* Buffer, int32_t Count) override;
  // Always appends at the end, whatever the position, and leaves the position there (also for
  // a count of 0); more than the ring raises EAbBBSWriteTooManyBytes.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Seek(int32_t Offset, uint16_t Origin) override;
  int32_t Size() override { return size_; }

  int32_t Capacity() const { return capacity_; }

private:
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t capacity_;
  int32_t readIndex_ = 0;  // ring index of the byte at position_
  int32_t position_ = 0;
  int32_t size_ = 0;  // everything ever written
  int32_t tail_ = 0;  // ring index of the next byte written
};
