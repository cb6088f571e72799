// A file stream that reads through a block cache of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

// Answers Position and Size from what it knows and serves reads and seeks inside the blocks it
// holds, so a reader that asks where it is before every small read (as the unzip engine does)
// costs one system call per block instead of several per read. Two blocks, so that reads that
// go back and forth across a block boundary (record by record through a directory) do not
// fetch both again each time. The size is taken when the file is opened; writes go straight
// through, keep the size and position true and drop the blocks, so the stream stays exact for
// any mode.
class TCachedFileStream : public TFileStream {
public:
  static constexpr int32_t BlockSize = 32 * 1024;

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
  void DropBlocks() {
    for (TBlock& b : blocks_) b.fill = 0;
  }

  struct TBlock {
    std::unique_ptr<uint8_t[]> data;
    int64_t start = 0;
    int32_t fill = 0;
  };
  TBlock blocks_[2];
  // The block used last; a fetch replaces the other one.
  int32_t recent_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  // Where the handle's own file pointer stands.
  int64_t handlePos_ = 0;
};
