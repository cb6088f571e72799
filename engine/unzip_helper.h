// The decompression engine: one instance decodes the data of one ZIP entry.
//
// Caller's view:
//   TStream* input = ...;                 // positioned at the entry's data (encryption header
//   first) TAbUnzipHelper helper(input, output, decoder /* or nullptr */);
//   helper.SetCompressionMethod(...);     // default cmDeflated
//   helper.SetCompressedSize(...);        // default: input->Size() at construction
//   helper.SetUncompressedSize(...);      // see below
//   helper.SetDictionarySize(...);        // implode only
//   helper.SetShannonFanoTreeCount(...);  // implode only
//   helper.OnProgress = ...;
//   uint32_t crc = helper.Execute();      // once per instance; raises on failure
//
// The engine reads the input through the caller's variable at every refill, so it always uses
// the stream that the variable holds at that moment. Neither stream nor the decoder is owned.
//
// Bounded output: once SetUncompressedSize has been called, no method produces more than that
// many bytes. When the data would pass the declared size the run just stops, Execute returns the
// CRC-32 of what was written, and the caller's CRC check reports the entry as damaged. A caller
// that never calls SetUncompressedSize keeps the unbounded behaviour (the 32-bit output counters
// still cap a run at 2^31 - 1 bytes, and so does a negative declared size).
//
// The legacy methods uzUnShrink, uzUnReduce and uzUnImplode (with ReadShannonFanoTree and
// DecodeShannonFano) live in engine/unshrink.cpp, engine/unreduce.cpp and engine/unimplode.cpp.
// They read bits with uzReadBits, write with uzWriteByte, fetch match bytes with uzReadBackByte
// and test inputExhausted, bytesWritten + outputFill and UncompressedSize. The size limit above
// needs nothing from them: uzWriteByte ends the run by itself, by an internal unwind that Execute
// absorbs, so whatever they allocate must be released by RAII on every exit.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "platform/stream.h"
#include "zip/zip_types.h"

class TAbZDecoder;
class TabSlidingWindowStream;
struct TAbHuft;
struct TAbInflateCodes;

// Progress of one entry: a whole percentage, and Abort (in-out) to stop the run.
using TAbProgressEvent = std::function<void(uint8_t Progress, bool& Abort)>;

// One Shannon-Fano tree entry of the implode method.
struct TAbSfEntry {
  uint16_t code;      // left-aligned, then bit-reversed
  uint8_t value;      // the symbol
  uint8_t bitLength;  // 1 to 16; 0 for an entry the description does not cover
};

class TAbUnzipHelper {
public:
  static constexpr int32_t InputBufferSize = 4096;
  static constexpr int32_t OutputBufferSize = 32768;

  // InputStream: the caller's variable holding the input stream (must stay valid and non-null
  // for the engine's lifetime). Decoder: the entry's traditional decoder, or nullptr.
  TAbUnzipHelper(TStream*& InputStream, TStream& OutputStream, TAbZDecoder* Decoder);
  virtual ~TAbUnzipHelper();
  TAbUnzipHelper(const TAbUnzipHelper&) = delete;
  TAbUnzipHelper& operator=(const TAbUnzipHelper&) = delete;

  // Decodes the entry and returns the CRC-32 of every byte written.
  uint32_t Execute();

  // Whether a run of the method reads back what it has written to the output stream (reduce
  // and implode do, through a sliding window over it); the others only write.
  static bool ReadsOutputBack(TAbZipCompressionMethod Method) {
    return Method == cmReduced1 || Method == cmReduced2 || Method == cmReduced3 ||
           Method == cmReduced4 || Method == cmImploded;
  }

  TAbZipCompressionMethod GetCompressionMethod() const { return CompressionMethod; }
  void SetCompressionMethod(TAbZipCompressionMethod value) { CompressionMethod = value; }
  // Bytes of entry data in the input, the 12-byte encryption header included. Execute raises
  // EAbReadError when it is below 0, or below 12 with a decoder.
  int32_t GetCompressedSize() const { return CompressedSize; }
  void SetCompressedSize(int32_t value) { CompressedSize = value; }
  // The declared size: drives the progress percentage and the flush at the exact size, and
  // from this call on also bounds the output (see above).
  int32_t GetUncompressedSize() const { return UncompressedSize; }
  void SetUncompressedSize(int32_t value);
  TAbZipDictionarySize GetDictionarySize() const { return DictionarySize; }
  void SetDictionarySize(TAbZipDictionarySize value) { DictionarySize = value; }
  uint8_t GetShannonFanoTreeCount() const { return ShannonFanoTreeCount; }
  void SetShannonFanoTreeCount(uint8_t value) { ShannonFanoTreeCount = value; }

  // True after a run that stopped because its data would have passed the declared size: the
  // entry's data is damaged whatever the CRC-32 of the bytes written says.
  bool GetOutputLimitReached() const { return outputLimitReached_; }

  // The fast decoding loops are on by default; off, the plain loops alone run, the reference
  // that tests hold the fast ones to.
  void SetFastPaths(bool value) { fastPaths_ = value; }
  // Where the fast inflate loop has a second build for the processor's BMI2 instructions, it
  // runs when the processor has them, unless this turns it off (for every engine of the
  // process): tests hold both builds to the plain loop.
  static void AllowBmi2Inflate(bool allowed);

  // Fired from the flushes when the whole-number percentage changes.
  TAbProgressEvent OnProgress;

protected:
  virtual void DoProgress(uint8_t Progress, bool& Abort);

private:
  // Thrown by the output path when the declared size would be passed; Execute absorbs it.
  struct TAbOutputLimitReached {};

  // The engine's two big buffers come from, and go back to, a spare of the calling thread:
  // entries come one after another, and a heap that workers share is a lock for each of them.
  enum class TSpare { Output, Window };
  static std::unique_ptr<uint8_t[]> TakeSpareBuffer(TSpare which, size_t size);
  static void KeepSpareBuffer(TSpare which, std::unique_ptr<uint8_t[]> buffer);

  // Input: the next block of at most InputBufferSize compressed bytes into inputBuffer, no
  // further than the stream holds, decrypted, and counted off bytesRemaining; EAbReadError when
  // the stream yields nothing. The refill and the stored copy both read through it.
  void uzReadBlock();
  // One refill of inputBuffer, and the next byte into currentByte.
  void uzReadNextPrim();
  void uzReadNext();
  // The inflate bit reader (LSB first, at most 16 bits a request, nothing read ahead).
  void uzNeedBits(uint32_t n);
  void DumpBits(uint32_t n);
  // The legacy bit reader of shrink, reduce and implode; 1 <= n <= 16.
  uint32_t uzReadBits(uint32_t n);

  // Output. uzWriteByte appends one byte; it flushes at a full buffer and at the exact declared
  // size, and ends the run when the size limit would be passed.
  void uzWriteByte(uint8_t b) {
    outputData_[outputFill] = b;
    if (++outputFill == outputMark_) uzOutputMark();
  }
  void uzFlushOutBuf();
  // The byte at absolute output position Position of this entry (0 before the start), read back
  // from outputTarget after a flush; the position of outputTarget is restored.
  uint8_t uzReadBackByte(int32_t Position);
  // Appends the Length bytes read back from From on, exactly as that many
  // uzWriteByte(uzReadBackByte(From++)) would: in runs between the points where one of those
  // flushes could be seen (a new percentage, a chunk leaving the window, the output mark).
  void uzCopyMatch(int32_t From, uint32_t Length) {
    if (From >= fastMatchFrom_ && Length != 0 &&
        static_cast<int64_t>(bytesWritten) + outputFill + Length <= fastMatchEnd_) {
      uzCopyMatchAtOnce(From, Length, false);
    } else {
      uzCopyMatchInRuns(From, Length);
    }
  }
  void uzCopyMatchInRuns(int32_t From, uint32_t Length);
  // uzCopyMatch in one step, for a match that the bounds below admit: none of the flushes of the
  // byte-wise copy can be seen then. PendingInWindow: the pending bytes stand already where the
  // window's next appended bytes go (a caller that writes them there too); the match's last
  // byte is left there as well as in the buffer.
  void uzCopyMatchAtOnce(int32_t From, uint32_t Length, bool PendingInWindow);
  // Finds the bounds again after a flush (the only place where the window slides, a percentage
  // is reported or the output mark is met).
  void uzSetFastMatchBounds();
  // Reached when outputFill hits outputMark_: a flush, or the end of a size-limited run.
  void uzOutputMark();
  // Recomputes outputMark_ after bytesWritten changed (outputFill is 0 then).
  void uzSetOutputMark() {
    int64_t mark = OutputBufferSize;
    // The flush at the exact declared size.
    const int64_t toDeclared = static_cast<int64_t>(UncompressedSize) - bytesWritten;
    if (toDeclared > 0 && toDeclared < mark) mark = toDeclared;
    // The bound: past it the very next byte ends the run.
    const int64_t room = uzOutputRoom();
    if (room <= 0) {
      mark = 1;
    } else if (room < mark) {
      mark = room;
    }
    outputMark_ = static_cast<int32_t>(mark);
  }
  // The most bytes the entry may still produce beyond those already flushed.
  int64_t uzOutputRoom() const {
    const int64_t limit = outputLimited_ && UncompressedSize >= 0
                              ? UncompressedSize
                              : std::numeric_limits<int32_t>::max();
    return limit - bytesWritten;
  }
  // Feeds the bytes that matches put into the window since the last flush through the CRC.
  void uzSettleWindowCrc();

  // Stored method.
  void uzUnStore();

  // Legacy methods (engine/unshrink.cpp, engine/unreduce.cpp, engine/unimplode.cpp).
  void uzUnShrink();
  void uzUnReduce();
  void uzUnImplode();
  void ReadShannonFanoTree(TAbSfEntry* Tree, int32_t Count);
  uint8_t DecodeShannonFano(const TAbSfEntry* Tree, int32_t Count);

  // Deflate (engine/inflate.cpp).
  void uzInflateFile();
  bool uzInflateBlock(int32_t& Last);
  bool uzInflateStored();
  bool uzInflateFixed();
  bool uzInflateDynamic();
  // One block's codes: the plain loop's tables and the fast loop's (see inflate_tables.h).
  bool uzInflateCodes(TAbInflateCodes& Codes);
  // Builds the plain tables of a dynamic block that has fast ones, when a symbol needs them.
  bool uzInflateBuildPlain(TAbInflateCodes& Codes);
  // Hands the output buffer to the deflate window after a flush (see inflate.cpp).
  void uzInflateSlide(int32_t flushed);
  // Makes the move that a flush of the codes loop left owing (inflateSlidePending_ bytes).
  void uzInflateSettle();
  // Writes the zeros that the history holds before the entry's first byte (once per entry).
  void uzInflateZeroHistory();
  // One byte for the inflate reader: from inputBuffer, by a refill, or the last byte again
  // once the input is exhausted.
  uint8_t uzInflateFetch();

  TStream* outputTarget;
  TStream* outputStream;
  int32_t UncompressedSize = 0;
  uint32_t crcRegister = 0xFFFFFFFF;
  int32_t CompressedSize;
  TAbZipCompressionMethod CompressionMethod = cmDeflated;
  TAbZDecoder* decoder;
  TAbZipDictionarySize DictionarySize = dsInvalid;
  uint8_t ShannonFanoTreeCount = 0;
  uint8_t lastPercent = 0;
  std::unique_ptr<uint8_t[]> outputBuffer;
  // Where uzWriteByte stores: outputBuffer, or the output area of the deflate window.
  uint8_t* outputData_;
  int32_t bytesWritten = 0;
  int32_t outputFill = 0;
  // outputFill value at which uzOutputMark must run; 1 to OutputBufferSize.
  int32_t outputMark_ = OutputBufferSize;
  // Set by SetUncompressedSize; the bound is then UncompressedSize (or the counters' range).
  bool outputLimited_ = false;
  bool outputLimitReached_ = false;
  bool fastPaths_ = true;
  // A match from fastMatchFrom_ on (the window's start) that ends at or before fastMatchEnd_
  // (absolute counts) goes in one step: to there no chunk fills, the percentage stays the one
  // reported and the output mark is never 1. 0 turns it off.
  int32_t fastMatchFrom_ = std::numeric_limits<int32_t>::max();
  int64_t fastMatchEnd_ = 0;
  // Bytes the one-step matches appended to the window (the last ones it holds) whose CRC is
  // still to be taken; taken before any other output or the end.
  int32_t windowCrcPending_ = 0;
  // The byte counts [percentFrom_, percentTo_) that give percentFor_ of percentWhole_; found
  // again when either changes.
  bool percentKnown_ = false;
  uint8_t percentFor_ = 0;
  int32_t percentWhole_ = 0;
  int64_t percentFrom_ = 0;
  int64_t percentTo_ = 0;
  uint8_t bitCount = 0;
  // Untrusted input, in 0-based positions: inputBuffer[inputIndex] is the next unread byte,
  // inputIndex == inputCount means the buffer is used up.
  uint8_t inputBuffer[InputBufferSize];
  int32_t inputIndex = 0;
  int32_t inputCount = 0;
  int32_t bytesRemaining = 0;
  bool inputExhausted = false;
  uint8_t currentByte = 0;
  uint8_t bitsLeft = 0;
  // The inflate accumulator: bitCount valid bits, oldest in bit 0 (the word and the overflow
  // kept as one wider register).
  uint64_t bitBuffer_ = 0;
  // Deflate history followed by the output area; taken for a deflate run, given back with the
  // engine (the last output is flushed from it).
  std::unique_ptr<uint8_t[]> inflateWindow;
  bool inflateHistoryZeroed_ = false;
  int32_t inflateSlidePending_ = 0;
  TStream*& inputStreamRef;
  std::unique_ptr<TabSlidingWindowStream> windowStream_;
};
