// Legacy methods fuzz target: any bytes as the data of a shrunk entry, of a reduced entry of
// each factor, and of an imploded entry of each dictionary and tree count. Every run must end
// without a fault, within the declared size, and return the CRC-32 of exactly what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/crc.h"
#include "archive/string_resource.h"
#include "engine/unzip_helper.h"
#include "platform/stream.h"

namespace {

struct Setting {
  TAbZipCompressionMethod method;
  TAbZipDictionarySize dictionary;
  uint8_t trees;
};

constexpr Setting kSettings[] = {
    {cmShrunk, dsInvalid, 0},   {cmReduced1, dsInvalid, 0}, {cmReduced2, dsInvalid, 0},
    {cmReduced3, dsInvalid, 0}, {cmReduced4, dsInvalid, 0}, {cmImploded, ds4K, 2},
    {cmImploded, ds4K, 3},      {cmImploded, ds8K, 2},      {cmImploded, ds8K, 3},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The message tables live for the whole process, as in the products.
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // Room for real expansion, and a bound that a runaway stream meets soon.
  const int32_t declared = static_cast<int32_t>(size * 8 + 256);
  for (const Setting& s : kSettings) {
    TMemoryStream input;
    if (size != 0) input.WriteBuffer(data, static_cast<int32_t>(size));
    input.SetPosition(0);
    TStream* inputVar = &input;
    TMemoryStream output;
    uint32_t crc;
    {
      TAbUnzipHelper helper(inputVar, output, nullptr);
      helper.SetCompressionMethod(s.method);
      helper.SetCompressedSize(static_cast<int32_t>(size));
      helper.SetUncompressedSize(declared);
      helper.SetDictionarySize(s.dictionary);
      helper.SetShannonFanoTreeCount(s.trees);
      // Damage is never an exception of its own: the run stops and the CRC tells.
      crc = helper.Execute();
    }
    if (output.Size() > declared) std::abort();
    uint32_t check = 0xFFFFFFFF;
    if (output.Size() > 0)
      AbUpdateCRCBuffer(check, output.Memory(), static_cast<uint32_t>(output.Size()));
    if (~check != crc) std::abort();
  }
  return 0;
}
