// Inflate fuzz target: any bytes as the data of a deflated entry, with and without a declared
// size, and once more behind traditional encryption. Every run must end without a fault and in
// bounded time, raise only the engine's own failures, stay within the declared size when there
// is one, and return the CRC-32 of exactly what it wrote.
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

// Discards what it is given but keeps the CRC-32 and the count.
class CheckingStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count > 0) AbUpdateCRCBuffer(crc, buffer, static_cast<uint32_t>(count));
    total += count;
    return count;
  }
  int32_t Seek(int32_t, uint16_t) override { return static_cast<int32_t>(total); }
  uint32_t crc = 0xFFFFFFFF;
  int64_t total = 0;
};

void RunOnce(const uint8_t* data, size_t size, bool declare, bool encrypt) {
  TMemoryStream input;
  if (size != 0) input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TStream* inputVar = &input;
  // A check value that the first header byte decides, so that some inputs pass the check.
  TAbZDecoder decoder("fuzz", inputVar, size > 0 ? int32_t{data[0]} << 24 : 0, true);
  CheckingStream output;
  // Deflate's densest output is about 1032 bytes per input byte.
  const int32_t declared = static_cast<int32_t>(size * 1100 + 1024);
  uint32_t crc = 0;
  try {
    TAbUnzipHelper helper(inputVar, output, encrypt ? &decoder : nullptr);
    helper.SetCompressionMethod(cmDeflated);
    helper.SetCompressedSize(static_cast<int32_t>(size));
    if (declare) helper.SetUncompressedSize(declared);
    crc = helper.Execute();
  } catch (const EAbZipInflateBlock&) {
    return;
  } catch (const EAbZipInvalidPassword&) {
    return;
  } catch (const EAbReadError&) {
    return;
  }
  if (declare && output.total > declared) std::abort();
  if (~output.crc != crc) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RunOnce(data, size, true, false);
  RunOnce(data, size, false, false);
  RunOnce(data, size, true, true);
  return 0;
}
