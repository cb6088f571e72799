// A write-once output stream that keeps the most recent output readable, for the methods that
// copy matches by reading earlier output back (reduce and implode).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

class TabSlidingWindowStream : public TStream {
public:
  static constexpr int32_t ChunkSize = 8192;
  static constexpr int32_t ChunkCount = 5;
  // Bytes that precede the chunk being filled, and so can always be read back.
  static constexpr int32_t WindowSize = ChunkSize * (ChunkCount - 1);

  // Sets target's position to 0: output always starts there.
  explicit TabSlidingWindowStream(TStream& Target);
  // Writes what is still unwritten; a failure at this point is swallowed, so owners that care
  // call Flush first (the engine does).
  ~TabSlidingWindowStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  // Appends at the end only; takes at most 32768 bytes a call.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int32_t Size() override { return totalSize; }
  void SetSize(int32_t) override {}

  // Writes every chunk of the window to the target at its absolute position.
  void Flush();

private:
  void bsSlide();
  void bsWriteChunk(int32_t index);

  std::unique_ptr<uint8_t[]> chunk[ChunkCount];
  int32_t windowStart = -WindowSize;
  int32_t lastChunkFill = 0;
  int32_t readChunk = ChunkCount - 1;
  int32_t readOffset = 0;
  int32_t windowOffset = WindowSize;
  int32_t totalSize = 0;
  bool hasUnwrittenData = false;
  TStream& target;
};

// The house spelling of the same class.
using TAbSlidingWindowStream = TabSlidingWindowStream;
