/*
 * Keeps the latest output in memory as a sliding run of chunks and passes older output to the
 * target stream. Write appends at the end only; when the last chunk is full, bsSlide writes out
 * the oldest one and moves the window up by one chunk. Seek and Read reach only what the window
 * still holds, as the target is never read back. windowStart is the stream position of chunk 0,
 * and the other positions are counted from it.
 */
#include "engine/sliding_window_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"

TabSlidingWindowStream::TabSlidingWindowStream(TStream& Target) : target(Target) {
  block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(BlockChunks) * ChunkSize +
                                                    AppendSlack);
  // What lies before the first byte reads as zeros.
  std::memset(block.get(), 0, static_cast<size_t>(ChunkCount) * ChunkSize);
  for (int32_t i = 0; i < ChunkCount; ++i)
    chunk[i] = block.get() + static_cast<size_t>(i) * ChunkSize;
  target.SetPosition(0);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
  try {
    if (hasUnwrittenData) Flush();
  } catch (...) {
    // A destructor cannot report; the engine flushes explicitly before it gets here.
  }
}

void TabSlidingWindowStream::bsWriteChunk(int32_t index) {
  const int32_t p = windowStart + ChunkSize * index;
  // Such a chunk lies before the first output byte and must not reach the target. With windowStart
  // at -2 * ChunkSize, chunks 0 and 1 are skipped and chunk 2 lands at position 0.
  if (p < 0) return;
  if (target.Seek(p, soFromBeginning) == -1)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: seek failed");
  const int32_t n = index == ChunkCount - 1 ? lastChunkFill : ChunkSize;
  if (target.Write(chunk[index], n) != n)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: write failed");
}

void TabSlidingWindowStream::bsSlide() {
  // This comes first, while chunk[0] and windowStart still describe the oldest chunk.
  bsWriteChunk(0);
  // Mostly only the pointers advance; the move back happens once in BlockChunks - ChunkCount + 1
  // slides.
  if (blockChunk + ChunkCount == BlockChunks) {
    // The chunks that stay go back to the block's start; the one to fill is never read beyond
    // what gets appended to it.
    std::memmove(block.get(), chunk[1], static_cast<size_t>(ChunkCount - 1) * ChunkSize);
    blockChunk = 0;
  } else {
    ++blockChunk;
  }
  for (int32_t i = 0; i < ChunkCount; ++i)
    chunk[i] = block.get() + static_cast<size_t>(blockChunk + i) * ChunkSize;
  windowStart += ChunkSize;
  readOffset = 0;
  windowOffset = WindowSize;
  lastChunkFill = 0;
}

void TabSlidingWindowStream::Flush() {
  if (!hasUnwrittenData) return;
  for (int32_t i = 0; i < ChunkCount; ++i) bsWriteChunk(i);
  hasUnwrittenData = false;
}

int32_t TabSlidingWindowStream::Write(const void* buffer, int32_t count) {
  // After a Seek back, the position must return to totalSize before more is appended.
  if (windowStart + windowOffset != totalSize)
    throw Exception("TabSlidingWindowStream.Write: Not at end of stream");
  // One call takes at most WindowSize bytes, so a caller with more must go by the returned count.
  count = std::clamp(count, 0, WindowSize);
  const auto* src = static_cast<const uint8_t*>(buffer);
  uint8_t* fill = chunk[ChunkCount - 1];
  int32_t m = std::min(count, ChunkSize - lastChunkFill);
  if (m == 1) {
    fill[lastChunkFill] = *src;
  } else if (m > 0) {
    std::memcpy(fill + lastChunkFill, src, static_cast<size_t>(m));
  }
  lastChunkFill += m;
  hasUnwrittenData = true;
  int32_t done = m;
  // Bytes left over mean that the last chunk is full. With 10 bytes free and 15 to write, 10 went
  // in above and 5 start the next chunk, which is looked up again because fill still points at the
  // old one.
  while (done < count) {
    bsSlide();
    m = std::min(count - done, ChunkSize);
    std::memcpy(chunk[ChunkCount - 1], src + done, static_cast<size_t>(m));
    lastChunkFill = m;
    done += m;
  }
  totalSize += count;
  readChunk = ChunkCount - 1;
  readOffset = lastChunkFill;
  windowOffset = WindowSize + lastChunkFill;
  // Sliding now leaves room in the last chunk for the next call.
  if (lastChunkFill == ChunkSize) bsSlide();
  return count;
}

int32_t TabSlidingWindowStream::Read(void* buffer, int32_t count) {
  count = std::min(count, WindowSize);
  const int32_t position = windowStart + windowOffset;
  if (static_cast<int64_t>(position) + count > totalSize) count = totalSize - position;
  if (count <= 0) return 0;
  auto* dst = static_cast<uint8_t*>(buffer);
  int32_t m = std::min(count, ChunkSize - readOffset);
  if (m == 1) {
    *dst = chunk[readChunk][readOffset];
  } else if (m > 0) {
    std::memcpy(dst, chunk[readChunk] + readOffset, static_cast<size_t>(m));
  }
  readOffset += m;
  int32_t done = m;
  // A read that ended on a chunk boundary left readOffset at ChunkSize; m is then 0 above, and the
  // copy starts here with the next chunk.
  while (done < count) {
    ++readChunk;
    m = std::min(count - done, ChunkSize);
    std::memcpy(dst + done, chunk[readChunk], static_cast<size_t>(m));
    readOffset = m;
    done += m;
  }
  windowOffset += count;
  return count;
}

int32_t TabSlidingWindowStream::Seek(int32_t offset, uint16_t origin) {
  int64_t target64;
  switch (origin) {
    case soFromBeginning: target64 = offset; break;
    case soFromCurrent: target64 = static_cast<int64_t>(windowStart) + windowOffset + offset; break;
    case soFromEnd: target64 = static_cast<int64_t>(totalSize) + offset; break;
    default: throw Exception("TabSlidingWindowStream.Seek: invalid origin");
  }
  if (target64 < windowStart || target64 > totalSize)
    throw Exception("TabSlidingWindowStream.Seek: invalid new position");
  windowOffset = static_cast<int32_t>(target64 - windowStart);
  readChunk = windowOffset / ChunkSize;
  readOffset = windowOffset % ChunkSize;
  return static_cast<int32_t>(target64);
}
