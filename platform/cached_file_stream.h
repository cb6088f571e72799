// A file stream that reads through a block cache of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

// Answers Position and Size from what it knows and serves reads and seeks inside the block it
// holds, so a reader that asks where it is before every small read (as the unzip engine does)
// costs one system call per block instead of several per read. The size is taken when the
// file is opened; writes go straight through, keep the size and position true and drop the
// block, so the stream stays exact for any mode.
class TCachedFileStream : public TFileStream {
public:
  static constexpr int32_t BlockSize = 128 * 1024;

  // Raises EFOpenError (or EFCreateError for fmCreate) as TFileStream does.
  TCachedFileStream(const std::string& fileName, uint16_t mode);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int32_t Size() override { return Saturate(size_); }
  void SetSize(int32_t newSize) override;

private:
  // Positions past 2 GiB are beyond the 32-bit format; they saturate as the backends do.
  static int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
  // Moves the handle to position_ when it is elsewhere; false when the system refuses.
  bool SyncHandle();
  void DropBlock() { blockFill_ = 0; }

  std::unique_ptr<uint8_t[]> block_;
  int64_t blockStart_ = 0;
  int32_t blockFill_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  // Where the handle's own file pointer stands.
  int64_t handlePos_ = 0;
};
