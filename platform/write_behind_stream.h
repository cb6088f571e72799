// A stream over a new file that gathers what is appended and hands it to the system in large
// blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

// The decoders write 4 KiB (stored) to 32 KiB (inflate) at a time; a file system takes a few
// large writes much more cheaply than many small ones, and a small file then costs one write.
// The handle, which the stream does not own, must be that of an empty file at position 0, so
// that the position is known without asking the system. Writes at the stream's position go to
// the buffer, a full buffer goes to the file, and a write at least as large as the buffer goes
// straight through when nothing waits. Anything else (a seek elsewhere, a read, a size change)
// hands the buffer over first, so the stream reads and writes as a plain handle stream over
// the same file would, only later. What is still buffered when the stream goes is dropped:
// call Flush before the file is closed, timed or kept.
class TWriteBehindStream : public THandleStream {
public:
  static constexpr int32_t BufferSize = 256 * 1024;

  explicit TWriteBehindStream(THandle handle);
  ~TWriteBehindStream() override;
  TWriteBehindStream(const TWriteBehindStream&) = delete;
  TWriteBehindStream& operator=(const TWriteBehindStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  // Answers count when the bytes are buffered or written. A buffer that the file would not take
  // whole fails the call that needed the room: it answers 0 and the buffered bytes are gone.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;

  // Writes what is buffered; false when the file took less (the rest is then dropped).
  bool Flush();

private:
  // Positions past 2 GiB are beyond the 32-bit format; they saturate as the backends do.
  static int32_t Saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }
  // Moves the handle to position_ when it stands elsewhere; false when the system refuses.
  bool SyncHandle();

  // The buffer holds the file's bytes from position_ - fill_ up to position_.
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t fill_ = 0;
  int64_t position_ = 0;
  // Where the handle's own file pointer stands; -1 when a failure left it unknown.
  int64_t handlePos_ = 0;
};
