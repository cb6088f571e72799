#include "engine/unzip_helper.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/crc.h"
#include "archive/exceptions.h"
#include "engine/legacy_copy.h"
#include "engine/sliding_window_stream.h"
#include "zip/zip_decoder.h"

TAbUnzipHelper::TAbUnzipHelper(TStream*& InputStream, TStream& OutputStream, TAbZDecoder* Decoder)
    : outputTarget(&OutputStream),
      outputStream(&OutputStream),
      CompressedSize(InputStream->Size()),
      decoder(Decoder),
      outputBuffer(TakeSpareBuffer(TSpare::Output, OutputBufferSize)),
      outputData_(outputBuffer.get()),
      inputStreamRef(InputStream) {}

TAbUnzipHelper::~TAbUnzipHelper() {
  KeepSpareBuffer(TSpare::Output, std::move(outputBuffer));
  if (inflateWindow) KeepSpareBuffer(TSpare::Window, std::move(inflateWindow));
}

namespace {

// One buffer of each kind a thread; an engine that finds none allocates its own.
struct TSpareBuffers {
  std::unique_ptr<uint8_t[]> output;
  std::unique_ptr<uint8_t[]> window;
};
thread_local TSpareBuffers spareBuffers;

}  // namespace

std::unique_ptr<uint8_t[]> TAbUnzipHelper::TakeSpareBuffer(TSpare which, size_t size) {
  std::unique_ptr<uint8_t[]>& slot =
      which == TSpare::Output ? spareBuffers.output : spareBuffers.window;
  if (slot) return std::move(slot);
  return std::make_unique_for_overwrite<uint8_t[]>(size);
}

void TAbUnzipHelper::KeepSpareBuffer(TSpare which, std::unique_ptr<uint8_t[]> buffer) {
  std::unique_ptr<uint8_t[]>& slot =
      which == TSpare::Output ? spareBuffers.output : spareBuffers.window;
  if (!slot) slot = std::move(buffer);
}

void TAbUnzipHelper::SetUncompressedSize(int32_t value) {
  UncompressedSize = value;
  outputLimited_ = true;
}

void TAbUnzipHelper::DoProgress(uint8_t Progress, bool& Abort) {
  if (Progress == lastPercent) return;
  lastPercent = Progress;
  if (OnProgress) OnProgress(Progress, Abort);
}

uint32_t TAbUnzipHelper::Execute() {
  bitsLeft = 0;
  currentByte = 0;
  inputCount = 0;
  bytesWritten = 0;
  outputFill = 0;
  inputExhausted = false;
  // Untrusted sizes from the directory: the count of bytes still to read must never start
  // below zero.
  if (CompressedSize < 0 || (decoder != nullptr && CompressedSize < Ab_ZipEncryptionHeaderSize))
    throw EAbReadError();

  if (ReadsOutputBack(CompressionMethod)) {
    windowStream_ = std::make_unique<TabSlidingWindowStream>(*outputStream);
    outputTarget = windowStream_.get();
  } else {
    outputTarget = outputStream;
  }
  bytesRemaining = CompressedSize;
  inputIndex = 0;  // == inputCount: the first byte request refills
  outputData_ = outputBuffer.get();
  uzSetOutputMark();

  // Whatever ends the run, the output decoded so far reaches the output stream; an exception
  // raised on the way out replaces the one that ended the run.
  auto finish = [this] {
    try {
      uzFlushOutBuf();
    } catch (...) {
      if (windowStream_) {
        try {
          windowStream_->Flush();
        } catch (...) {
          // The first failure is the one reported.
        }
        windowStream_.reset();
        outputTarget = outputStream;
      }
      throw;
    }
    if (windowStream_) {
      std::unique_ptr<TabSlidingWindowStream> window = std::move(windowStream_);
      outputTarget = outputStream;
      window->Flush();
    }
  };

  try {
    if (decoder != nullptr) {
      decoder->ReadEncryptionHeader();
      bytesRemaining -= Ab_ZipEncryptionHeaderSize;
    }
    switch (CompressionMethod) {
      case cmStored: uzUnStore(); break;
      case cmShrunk: uzUnShrink(); break;
      case cmReduced1:
      case cmReduced2:
      case cmReduced3:
      case cmReduced4: uzUnReduce(); break;
      case cmImploded: uzUnImplode(); break;
      case cmDeflated: uzInflateFile(); break;
      default: throw EAbZipInvalidMethod();
    }
  } catch (const TAbOutputLimitReached&) {
    // The declared size is reached: the run ends like one whose data ran out.
    outputLimitReached_ = true;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return ~crcRegister;
}

// ---- input ----

void TAbUnzipHelper::uzReadBlock() {
  TStream& input = *inputStreamRef;
  int32_t n = std::min(bytesRemaining, InputBufferSize);
  const int32_t available = input.Size() - input.Position();
  if (n >= available) n = available;
  inputCount = n > 0 ? input.Read(inputBuffer, n) : 0;
  // A stream that answers more than it was asked for is as broken as one that answers nothing.
  if (inputCount <= 0 || inputCount > n) {
    inputCount = 0;
    inputIndex = 0;
    throw EAbReadError();
  }
  if (decoder != nullptr) decoder->DecodeBuffer(inputBuffer, inputCount);
  bytesRemaining -= inputCount;
}

void TAbUnzipHelper::uzReadNextPrim() {
  if (bytesRemaining == 0) {
    // currentByte keeps its value: the readers receive it again.
    inputExhausted = true;
    inputIndex = inputCount;
    return;
  }
  uzReadBlock();
  inputExhausted = false;
  currentByte = inputBuffer[0];
  inputIndex = 1;
}

void TAbUnzipHelper::uzReadNext() {
  if (inputIndex >= inputCount) {
    uzReadNextPrim();
  } else {
    currentByte = inputBuffer[inputIndex++];
  }
}

uint8_t TAbUnzipHelper::uzInflateFetch() {
  if (inputIndex < inputCount) return currentByte = inputBuffer[inputIndex++];
  // The inflate loops take bytes straight from inputBuffer; the last one they took is the one
  // a byte-wise reader would hold when the input runs out.
  if (inputCount > 0) currentByte = inputBuffer[inputCount - 1];
  uzReadNextPrim();
  return currentByte;
}

// Bits above bitCount in bitBuffer_ are either zero or the very bits of the bytes that follow in
// inputBuffer, so OR-ing a fetched byte in at bitCount is always exact.
void TAbUnzipHelper::uzNeedBits(uint32_t n) {
  while (bitCount < n) {
    bitBuffer_ |= static_cast<uint64_t>(uzInflateFetch()) << bitCount;
    bitCount = static_cast<uint8_t>(bitCount + 8);
  }
}

void TAbUnzipHelper::DumpBits(uint32_t n) {
  bitBuffer_ >>= n;
  bitCount = static_cast<uint8_t>(bitCount - n);
}

uint32_t TAbUnzipHelper::uzReadBits(uint32_t n) {
  uint32_t result = 0;
  uint32_t shift = 0;
  for (;;) {
    if (bitsLeft == 0) {
      uzReadNext();
      bitsLeft = 8;
    }
    if (n < bitsLeft) {
      result |= (currentByte & ((1u << n) - 1)) << shift;
      currentByte = static_cast<uint8_t>(currentByte >> n);
      bitsLeft = static_cast<uint8_t>(bitsLeft - n);
      return result;
    }
    if (n == bitsLeft) {
      result |= static_cast<uint32_t>(currentByte) << shift;
      currentByte = 0;
      bitsLeft = 0;
      return result;
    }
    // More than this byte holds: take all of it, then continue in the next one.
    result |= static_cast<uint32_t>(currentByte) << shift;
    shift += bitsLeft;
    n -= bitsLeft;
    uzReadNext();
    bitsLeft = 8;
  }
}

// ---- output ----

void TAbUnzipHelper::uzSettleWindowCrc() {
  const int32_t n = windowCrcPending_;
  if (n == 0) return;
  windowCrcPending_ = 0;
  AbUpdateCRCBuffer(crcRegister, windowStream_->AppendPointer() - n, static_cast<uint32_t>(n));
}

void TAbUnzipHelper::uzOutputMark() {
  const int64_t room = uzOutputRoom();
  if (outputFill > room) {
    outputFill = static_cast<int32_t>(std::max<int64_t>(room, 0));
    throw TAbOutputLimitReached{};
  }
  uzFlushOutBuf();
}

void TAbUnzipHelper::uzFlushOutBuf() {
  if (windowCrcPending_ != 0) uzSettleWindowCrc();
  if (outputFill > 0) {
    const int32_t n = outputFill;
    // The window stream is written without the virtual call: reduce and implode flush before
    // every byte of a match they read back.
    const int32_t written = windowStream_ && outputTarget == windowStream_.get()
                                ? windowStream_->Append(outputData_, n)
                                : outputTarget->Write(outputData_, n);
    if (written != n) {
      // A full disk is a failure; the bytes are not offered a second time.
      outputFill = 0;
      throw EAbZipStreamFull();
    }
    bytesWritten += n;
    if (n <= 16) {
      for (int32_t i = 0; i < n; ++i) crcRegister = AbUpdateCRC32(outputData_[i], crcRegister);
    } else {
      AbUpdateCRCBuffer(crcRegister, outputData_, static_cast<uint32_t>(n));
    }
    outputFill = 0;
  }
  uzSetOutputMark();
  bool abort = false;
  const uint8_t p = AbPercentage(bytesWritten, UncompressedSize);
  if (p != lastPercent) DoProgress(p, abort);
  if (abort) throw EAbUserAbort();
  if (windowStream_) uzSetFastMatchBounds();
}

uint8_t TAbUnzipHelper::uzReadBackByte(int32_t Position) {
  if (Position < 0) return 0;
  uzFlushOutBuf();
  // The window stream answers the save-seek-read-restore sequence from memory in one step.
  if (windowStream_ && outputTarget == windowStream_.get())
    return windowStream_->ReadBackByte(Position);
  const int32_t saved = outputTarget->Position();
  outputTarget->SetPosition(Position);
  uint8_t b = 0;
  outputTarget->Read(&b, 1);
  outputTarget->SetPosition(saved);
  return b;
}

void TAbUnzipHelper::uzSetFastMatchBounds() {
  fastMatchFrom_ = std::numeric_limits<int32_t>::max();
  fastMatchEnd_ = 0;
  TabSlidingWindowStream* const window =
      windowStream_ && outputTarget == windowStream_.get() ? windowStream_.get() : nullptr;
  if (!fastPaths_ || window == nullptr || !window->AppendsInline(1)) return;
  if (!percentKnown_ || percentFor_ != lastPercent || percentWhole_ != UncompressedSize) {
    // The percentage never falls as the count grows: the counts that give lastPercent are one
    // range, found by two searches over the counters' range.
    const uint8_t p = lastPercent;
    const int32_t whole = UncompressedSize;
    const auto lowest = [whole](auto above) {
      int64_t lo = 0;
      int64_t hi = std::numeric_limits<int32_t>::max();
      if (!above(static_cast<int32_t>(hi), whole)) return hi + 1;
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (above(static_cast<int32_t>(mid), whole)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return lo;
    };
    percentFrom_ = lowest([p](int32_t w, int32_t n) { return AbPercentage(w, n) >= p; });
    percentTo_ = lowest([p](int32_t w, int32_t n) { return AbPercentage(w, n) > p; });
    percentFor_ = p;
    percentWhole_ = whole;
    percentKnown_ = true;
  }
  // A handler that is told every flush (lastPercent not the percentage of this count) keeps
  // every match byte-wise.
  if (bytesWritten < percentFrom_ || bytesWritten >= percentTo_) return;
  // A match of Length bytes that starts after `first` bytes (flushed or pending) has the byte-wise
  // copy flush at the counts first to end - 1, end = first + Length, appending all but its last
  // byte. So: end - 1 below the count at which the chunk fills, and below percentTo_; end below
  // the bound (the mark is 1 one byte before it) and, while the declared size is ahead, below it.
  int64_t end = static_cast<int64_t>(bytesWritten) + window->AppendRoom();
  end = std::min(end, percentTo_);
  end = std::min(end, uzOutputRoom() + bytesWritten - 1);
  if (UncompressedSize > bytesWritten) end = std::min<int64_t>(end, UncompressedSize - 1);
  fastMatchEnd_ = end;
  fastMatchFrom_ = std::max(window->Start(), 0);
}

void TAbUnzipHelper::uzCopyMatchInRuns(int32_t From, uint32_t Length) {
  if (windowCrcPending_ != 0) uzSettleWindowCrc();
  TabSlidingWindowStream* const window =
      windowStream_ && outputTarget == windowStream_.get() ? windowStream_.get() : nullptr;
  while (Length > 0) {
    if (From < 0 || window == nullptr || !fastPaths_) {
      uzWriteByte(uzReadBackByte(From++));
      --Length;
      continue;
    }
    // The read-back's flush: from here on every byte produced is in the window.
    uzFlushOutBuf();
    const int32_t written = bytesWritten;
    // A run of g bytes: the first g - 1 are written and flushed together, which nobody can tell
    // from one by one while none of those flushes fills the window's chunk, reports a new
    // percentage or meets the output mark; the last goes the ordinary way.
    int64_t g = std::min<int64_t>({Length, OutputBufferSize, window->AppendRoom()});
    const int64_t toDeclared = static_cast<int64_t>(UncompressedSize) - written;
    if (toDeclared >= 1) g = std::min(g, toDeclared);
    g = std::min(g, std::max<int64_t>(uzOutputRoom(), 1));
    if (AbPercentage(written, UncompressedSize) != lastPercent) {
      g = 1;  // every flush reports, as for a progress handler that keeps no record
    } else if (g > 1 &&
               AbPercentage(static_cast<int32_t>(written + g - 1), UncompressedSize) != lastPercent) {
      // The percentage grows with the count: the longest run that keeps it.
      int64_t lo = 1;
      int64_t hi = g - 1;  // lo keeps it, hi + 1 changes it: find the last that keeps it
      while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (AbPercentage(static_cast<int32_t>(written + mid - 1), UncompressedSize) == lastPercent)
          lo = mid;
        else
          hi = mid - 1;
      }
      g = lo;
    }
    const auto run = static_cast<int32_t>(g);
    uint8_t* const out = outputData_;
    const int32_t fromWindow = std::min(run, written - From);
    if (!window->ReadBack(From, out, fromWindow)) {
      // Out of the window: the byte-wise way raises as the window stream does.
      uzWriteByte(uzReadBackByte(From++));
      --Length;
      continue;
    }
    // A match longer than its distance repeats what it has just produced.
    for (int32_t i = fromWindow; i < run; ++i) out[i] = out[From + i - written];
    if (run > 1) {
      window->Append(out, run - 1);
      AbUpdateCRCBuffer(crcRegister, out, static_cast<uint32_t>(run - 1));
      bytesWritten += run - 1;
      uzSetOutputMark();
    }
    const uint8_t last = out[run - 1];
    outputFill = 0;
    uzWriteByte(last);
    From += run;
    Length -= static_cast<uint32_t>(run);
  }
  uzSetFastMatchBounds();
}

// ---- stored ----

void TAbUnzipHelper::uzUnStore() {
  while (bytesRemaining > 0) {
    const int64_t room = uzOutputRoom();
    if (room <= 0) throw TAbOutputLimitReached{};
    uzReadBlock();
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(inputCount, room));
    AbUpdateCRCBuffer(crcRegister, inputBuffer, static_cast<uint32_t>(take));
    if (outputTarget->Write(inputBuffer, take) != take) throw EAbZipStreamFull();
    bytesWritten += take;
    bool abort = false;
    DoProgress(AbPercentage(bytesWritten, UncompressedSize), abort);
    if (abort) throw EAbUserAbort();
    if (take < inputCount) throw TAbOutputLimitReached{};
  }
  outputFill = 0;
}
