#include "platform/write_behind_stream.h"

#include <cstring>

#include "platform/exception.h"

TWriteBehindStream::TWriteBehindStream(THandle handle) : THandleStream(handle) {}

TWriteBehindStream::~TWriteBehindStream() = default;

bool TWriteBehindStream::SyncHandle() {
  if (handlePos_ == position_) return true;
  const int32_t at = FileSeek(handle_, Saturate(position_), soFromBeginning);
  handlePos_ = at;
  return at >= 0 && at == position_;
}

bool TWriteBehindStream::Flush() {
  if (fill_ == 0) return true;
  const int32_t n = fill_;
  fill_ = 0;
  position_ -= n;
  if (!SyncHandle()) return false;
  const int32_t written = FileWrite(handle_, buffer_.get(), n);
  if (written > 0) position_ += written;
  // A failed call may have moved the pointer by any part of the block.
  handlePos_ = written == n ? position_ : -1;
  return written == n;
}

int32_t TWriteBehindStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (fill_ > 0 && count > BufferSize - fill_ && !Flush()) return 0;
  if (fill_ == 0 && count >= BufferSize) {
    if (!SyncHandle()) return 0;
    const int32_t written = FileWrite(handle_, buffer, count);
    if (written <= 0) {
      handlePos_ = -1;
      return 0;
    }
    position_ += written;
    handlePos_ = position_;
    return written;
  }
  // Taken when first needed and never cleared: the heap hands the same block to the next
  // file's stream.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
  std::memcpy(buffer_.get() + fill_, buffer, static_cast<size_t>(count));
  fill_ += count;
  position_ += count;
  return count;
}

int32_t TWriteBehindStream::Read(void* buffer, int32_t count) {
  if (!Flush() || !SyncHandle()) return 0;
  const int32_t n = FileRead(handle_, buffer, count);
  if (n <= 0) {
    if (n < 0) handlePos_ = -1;
    return 0;
  }
  position_ += n;
  handlePos_ = position_;
  return n;
}

int32_t TWriteBehindStream::Seek(int32_t offset, uint16_t origin) {
  // Asking where the stream stands, or going where it stands, moves nothing.
  if ((origin == soFromCurrent && offset == 0) ||
      (origin == soFromBeginning && offset == position_))
    return Saturate(position_);
  if (!Flush()) return -1;
  // A move relative to the pointer needs the pointer where the stream stands.
  if (origin == soFromCurrent && !SyncHandle()) return -1;
  const int32_t at = FileSeek(handle_, offset, origin);
  if (at >= 0) {
    position_ = at;
    handlePos_ = at;
  }
  return at;
}

void TWriteBehindStream::SetSize(int32_t newSize) {
  if (!Flush() || !SyncHandle()) throw EWriteError(SWriteError);
  // As the plain stream does: the file ends where the seek put the pointer, which stays where
  // it was when the seek fails.
  const int32_t at = FileSeek(handle_, newSize, soFromBeginning);
  if (at >= 0) {
    position_ = at;
    handlePos_ = at;
  }
  if (!FileTruncate(handle_)) throw EWriteError(SWriteError);
}
