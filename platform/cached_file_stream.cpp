#include "platform/cached_file_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"

TCachedFileStream::TCachedFileStream(const std::string& fileName, uint16_t mode)
    : TFileStream(fileName, mode) {
  for (TBlock& b : blocks_) b.data = std::make_unique_for_overwrite<uint8_t[]>(BlockSize);
  const int32_t end = FileSeek(handle_, 0, soFromEnd);
  size_ = end < 0 ? 0 : end;
  handlePos_ = FileSeek(handle_, 0, soFromBeginning) == 0 ? 0 : -1;
}

bool TCachedFileStream::SyncHandle() {
  if (handlePos_ == position_) return true;
  const int32_t at = FileSeek(handle_, Saturate(position_), soFromBeginning);
  handlePos_ = at < 0 ? -1 : at;
  return at >= 0 && at == position_;
}

int32_t TCachedFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    TBlock* held = nullptr;
    for (int32_t k : {recent_, 1 - recent_}) {
      TBlock& b = blocks_[k];
      if (position_ >= b.start && position_ < b.start + b.fill) {
        held = &b;
        recent_ = k;
        break;
      }
    }
    if (held != nullptr) {
      const auto at = static_cast<int32_t>(position_ - held->start);
      const int32_t n = std::min(count - done, held->fill - at);
      std::memcpy(out + done, held->data.get() + at, static_cast<size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    if (position_ >= INT32_MAX) break;
    const int32_t want = count - done;
    // A read on from the end of a short block, the last of the file when it was fetched, asks
    // only for what may have come after it instead of fetching the block again.
    TBlock& last = blocks_[recent_];
    if (last.fill > 0 && last.fill < BlockSize && position_ == last.start + last.fill) {
      if (!SyncHandle()) break;
      const int32_t n = FileRead(handle_, last.data.get() + last.fill, BlockSize - last.fill);
      if (n <= 0) break;
      last.fill += n;
      handlePos_ = position_ + n;
      if (last.start + last.fill > size_) size_ = last.start + last.fill;
      continue;
    }
    if (want >= BlockSize) {
      // A large request goes straight to the caller's buffer.
      if (!SyncHandle()) break;
      const int32_t n = FileRead(handle_, out + done, want);
      if (n <= 0) break;
      done += n;
      position_ += n;
      handlePos_ = position_;
      continue;
    }
    // Blocks sit on multiples of their size, so a scan backwards from the end (the end record
    // search) and one forwards both reuse what they fetched.
    const int64_t start = position_ - position_ % BlockSize;
    recent_ = 1 - recent_;
    TBlock& b = blocks_[recent_];
    b.fill = 0;
    const int64_t saved = position_;
    position_ = start;
    if (!SyncHandle()) {
      position_ = saved;
      break;
    }
    const int32_t n = FileRead(handle_, b.data.get(), BlockSize);
    position_ = saved;
    if (n <= 0) break;
    b.start = start;
    b.fill = n;
    handlePos_ = start + n;
    // The file grew behind our back: believe what the system handed over.
    if (b.start + b.fill > size_) size_ = b.start + b.fill;
    if (position_ >= b.start + b.fill) break;
  }
  return done;
}

int32_t TCachedFileStream::Write(const void* buffer, int32_t count) {
  DropBlocks();
  if (count <= 0 || !SyncHandle()) return 0;
  const int32_t n = FileWrite(handle_, buffer, count);
  if (n <= 0) return 0;
  position_ += n;
  handlePos_ = position_;
  size_ = std::max(size_, position_);
  return n;
}

int32_t TCachedFileStream::Seek(int32_t offset, uint16_t origin) {
  int64_t target = 0;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position_ + offset; break;
    case soFromEnd: target = size_ + offset; break;
    default: {
      // Whatever the system makes of an unknown origin, from where the stream really is.
      if (!SyncHandle()) return -1;
      const int32_t at = FileSeek(handle_, offset, origin);
      handlePos_ = at < 0 ? -1 : at;
      if (at >= 0) position_ = at;
      return at;
    }
  }
  if (target < 0) {
    // Let the system refuse it, so the reason is recorded as for any other failed seek.
    const int32_t at = FileSeek(handle_, Saturate(target), soFromBeginning);
    handlePos_ = at < 0 ? -1 : at;
    if (at >= 0) position_ = at;
    return at;
  }
  position_ = target;
  return Saturate(position_);
}

void TCachedFileStream::SetSize(int32_t newSize) {
  DropBlocks();
  Seek(newSize, soFromBeginning);
  const bool synced = SyncHandle();
  if (!synced || !FileTruncate(handle_)) throw EWriteError(SWriteError);
  size_ = position_;
}
