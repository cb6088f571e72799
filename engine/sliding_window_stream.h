// A write-once output stream that keeps the most recent output readable, for the methods that
// copy matches by reading earlier output back (reduce and implode).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/exception.h"
#include "platform/stream.h"

class TabSlidingWindowStream : public TStream {
public:
  static constexpr int32_t ChunkSize = 8192;
  static constexpr int32_t ChunkCount = 5;
  // Bytes that precede the chunk being filled, and so can always be read back.
  static constexpr int32_t WindowSize = ChunkSize * (ChunkCount - 1);
  // Chunks in the block that holds the window: a move back to its start every
  // BlockChunks - ChunkCount + 1 slides.
  static constexpr int32_t BlockChunks = 12;
  // Bytes past the end of the chunk being filled that a copy in 8-byte steps may write: the
  // block's next chunk or its spare end, never read before they are appended.
  static constexpr int32_t AppendSlack = 8;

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

  // What Write does, with the common case (no chunk boundary reached) inline.
  int32_t Append(const void* buffer, int32_t count) {
    if (count > 0 && count < ChunkSize - lastChunkFill && windowStart + windowOffset == totalSize) {
      std::memcpy(chunk[ChunkCount - 1] + lastChunkFill, buffer, static_cast<size_t>(count));
      lastChunkFill += count;
      hasUnwrittenData = true;
      totalSize += count;
      readChunk = ChunkCount - 1;
      readOffset = lastChunkFill;
      windowOffset = WindowSize + lastChunkFill;
      return count;
    }
    return Write(buffer, count);
  }
  // The byte at Position, read back without moving the stream: what saving the position,
  // seeking there, reading one byte and seeking back gives, the same exception included.
  uint8_t ReadBackByte(int32_t Position) {
    if (Position < windowStart || Position > totalSize)
      throw Exception("TabSlidingWindowStream.Seek: invalid new position");
    if (Position == totalSize) return 0;  // Read delivers nothing there
    const int32_t offset = Position - windowStart;
    return chunk[offset / ChunkSize][offset % ChunkSize];
  }

  // Bytes that Append takes before the chunk being filled is full and slides out.
  int32_t AppendRoom() const { return ChunkSize - lastChunkFill; }
  // True when Append takes count bytes (1 or more) inline: at the end, and no chunk fills.
  bool AppendsInline(int32_t count) const {
    return count < ChunkSize - lastChunkFill && windowStart + windowOffset == totalSize;
  }
  // The first position that can be read back (negative before the first chunk slides out).
  int32_t Start() const { return windowStart; }
  // The byte at Position (in the window, before the end) and how many follow it in the same
  // chunk, itself included.
  const uint8_t* At(int32_t Position, int32_t& contiguous) const {
    const int32_t offset = Position - windowStart;
    contiguous = ChunkSize - offset % ChunkSize;
    return chunk[offset / ChunkSize] + offset % ChunkSize;
  }
  // The byte at Position, for any position from Start() up to the end and the bytes appended
  // after it: the window is one run of memory.
  const uint8_t* Contiguous(int32_t Position) const { return chunk[0] + (Position - windowStart); }
  // The position of the first byte of the chunk being filled.
  int32_t FillingChunkStart() const { return totalSize - lastChunkFill; }
  // Where the next byte appended goes, and the room after it in the chunk; bytes written there
  // count once Appended says so (what lies beyond is never read or written out).
  uint8_t* AppendPointer() { return chunk[ChunkCount - 1] + lastChunkFill; }
  // What Append(AppendPointer(), count) does when AppendsInline(count).
  void Appended(int32_t count) {
    lastChunkFill += count;
    hasUnwrittenData = true;
    totalSize += count;
    readChunk = ChunkCount - 1;
    readOffset = lastChunkFill;
    windowOffset = WindowSize + lastChunkFill;
  }
  // count bytes from Position on, as ReadBackByte gives them one by one, when all of them lie
  // in the window; false, with nothing copied, when any does not.
  bool ReadBack(int32_t Position, uint8_t* buffer, int32_t count) const {
    if (count < 0 || Position < windowStart || Position > totalSize - count) return false;
    int32_t offset = Position - windowStart;
    while (count > 0) {
      const int32_t within = offset % ChunkSize;
      const int32_t n = count < ChunkSize - within ? count : ChunkSize - within;
      std::memcpy(buffer, chunk[offset / ChunkSize] + within, static_cast<size_t>(n));
      buffer += n;
      offset += n;
      count -= n;
    }
    return true;
  }

private:
  void bsSlide();
  void bsWriteChunk(int32_t index);

  // The chunks lie one after another in one block, the window moving along it: a slide that
  // would run past its end moves the window back to the start.
  std::unique_ptr<uint8_t[]> block;
  int32_t blockChunk = 0;  // the chunk of the block that chunk[0] is
  uint8_t* chunk[ChunkCount];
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
