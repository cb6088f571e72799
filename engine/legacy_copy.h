// The one-step match copy of reduce and implode, inline in their decoding loops.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/sliding_window_stream.h"
#include "engine/unzip_helper.h"

namespace legacy_copy {

// A match copy inside one buffer: out[k] = out[k - distance] in order, so that a distance below
// the length repeats what the copy has just made. Wide, it moves 8 bytes a step and may write up
// to 7 bytes past the end.
inline void CopyWithin(uint8_t* out, int32_t distance, int32_t length, bool wide) {
  if (!wide) {
    for (int32_t k = 0; k < length; ++k) out[k] = out[k - distance];
    return;
  }
  if (distance >= 8) {
    for (int32_t k = 0; k < length; k += 8) std::memcpy(out + k, out + k - distance, 8);
    return;
  }
  // A short distance repeats a pattern: once a whole multiple of it of 8 or more is made, the
  // rest copies from that far back in 8-byte steps.
  const int32_t period = distance * ((8 + distance - 1) / distance);
  int32_t k = 0;
  for (; k < length && k < period; ++k) out[k] = out[k - distance];
  for (; k < length; k += 8) std::memcpy(out + k, out + k - period, 8);
}

}  // namespace legacy_copy

inline void TAbUnzipHelper::uzCopyMatchAtOnce(int32_t From, uint32_t Length, bool PendingInWindow) {
  TabSlidingWindowStream& window = *windowStream_;
  // Straight into the window's chunk: the pending bytes, then the match, read back from older
  // chunks up to this one and from this one after that. All but the match's last byte count
  // as appended; that byte stays in the buffer, as after the byte-wise copy.
  uint8_t* const data = outputData_;
  const int32_t pending = outputFill;
  const int32_t written = bytesWritten;
  const auto length = static_cast<int32_t>(Length);
  uint8_t* const dst = window.AppendPointer();
  // Room for a wide copy's overrun inside the chunk.
  const bool wide = window.AppendRoom() - pending - length >= 8;
  if (!PendingInWindow) std::memcpy(dst, data, static_cast<size_t>(pending));
  uint8_t* const out = dst + pending;
  const int32_t distance = written + pending - From;
  int32_t i = 0;
  if (From < window.FillingChunkStart()) {
    i = std::min(length, written - From);
    int32_t contiguous = 0;
    const uint8_t* const src = window.At(From, contiguous);
    if (wide && contiguous - i >= 8) {
      // One chunk holds them, with room for the overrun of 8-byte steps.
      for (int32_t k = 0; k < i; k += 8) std::memcpy(out + k, src + k, 8);
    } else {
      window.ReadBack(From, out, i);
    }
  }
  legacy_copy::CopyWithin(out + i, distance, length - i, wide);
  data[0] = out[length - 1];
  const int32_t n = pending + length - 1;
  window.Appended(n);
  windowCrcPending_ += n;
  bytesWritten += n;
  outputFill = 1;
  uzSetOutputMark();
}
