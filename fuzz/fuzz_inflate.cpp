// Inflate fuzz target: any bytes as the data of a deflated entry, with and without a declared
// size, and once more behind traditional encryption. Every run must end without a fault and in
// bounded time, raise only the engine's own failures, stay within the declared size when there
// is one, and return the CRC-32 of exactly what it wrote; and the fast loops must give what the
// plain ones give: the same writes, the same CRC-32, the same failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/crc.h"
#include "archive/exceptions.h"
#include "archive/string_resource.h"
#include "engine/unzip_helper.h"
#include "platform/stream.h"
#include "zip/zip_decoder.h"

namespace {

// Discards what it is given but keeps the CRC-32, the count and a digest of the write sizes.
class CheckingStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count > 0) AbUpdateCRCBuffer(crc, buffer, static_cast<uint32_t>(count));
    total += count;
    writes = writes * 1000003 + static_cast<uint64_t>(count);
    return count;
  }
  int32_t Seek(int32_t, uint16_t) override { return static_cast<int32_t>(total); }
  uint32_t crc = 0xFFFFFFFF;
  int64_t total = 0;
  uint64_t writes = 0;
};

struct Outcome {
  uint32_t crc = 0;      // what Execute returned
  uint32_t written = 0;  // the CRC-32 of what reached the stream
  int64_t total = 0;
  uint64_t writes = 0;
  int failure = 0;  // 0 none, then one number per engine failure
  bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(const uint8_t* data, size_t size, bool declare, bool encrypt, bool fast) {
  TMemoryStream input;
  if (size != 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TStream* inputVar = &input;
  // A check value that the first header byte decides, so that some inputs pass the check.
  TAbZDecoder decoder("fuzz", inputVar, size > 0 ? int32_t{data[0]} << 24 : 0, true);
  CheckingStream output;
  // Deflate's densest output is about 1032 bytes per input byte.
  const int32_t declared = static_cast<int32_t>(size * 1100 + 1024);
  Outcome o;
  try {
    TAbUnzipHelper helper(inputVar, output, encrypt ? &decoder : nullptr);
    helper.SetFastPaths(fast);
    helper.SetCompressionMethod(cmDeflated);
    helper.SetCompressedSize(static_cast<int32_t>(size));
    if (declare) helper.SetUncompressedSize(declared);
    o.crc = helper.Execute();
    if (~output.crc != o.crc) std::abort();
  } catch (const EAbZipInflateBlock&) {
    o.failure = 1;
  } catch (const EAbZipInvalidPassword&) {
    o.failure = 2;
  } catch (const EAbReadError&) {
    o.failure = 3;
  }
  if (declare && output.total > declared) std::abort();
  o.total = output.total;
  o.writes = output.writes;
  o.written = ~output.crc;
  return o;
}

void RunBoth(const uint8_t* data, size_t size, bool declare, bool encrypt) {
  if (!(RunOnce(data, size, declare, encrypt, true) ==
        RunOnce(data, size, declare, encrypt, false)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RunBoth(data, size, true, false);
  RunBoth(data, size, false, false);
  RunBoth(data, size, true, true);
  return 0;
}
