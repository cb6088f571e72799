// Whole-road fuzz target: any bytes as a ZIP archive, every entry tested and extracted to
// memory through the real item procedures (records, decryption with a fixed password, every
// method, CRC check). Failures must be exceptions of the class library, output must never pass
// an entry's declared size, an entry that succeeds must hold the CRC-32 it declares, and nothing
// may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/string_resource.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "unzip/zip_extract.h"
#include "zip/zip_archive.h"
#include "zip/zip_item.h"

namespace {

uint32_t BitwiseCrc(TMemoryStream& data) {
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = data.Memory();
  for (int32_t i = 0; i < data.Size(); ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryStream stream;
  if (size != 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);

  TAbZipArchive archive(stream, "fuzz.zip");
  archive.SetPassword("password");
  archive.TestHelper = [](TObject& sender, TAbArchiveItem& item) {
    AbTestZipItem(sender, static_cast<TAbZipItem&>(item));
  };
  archive.ExtractToStreamHelper = [](TObject& sender, TAbArchiveItem& item, TStream& out) {
    AbUnzipToStream(sender, static_cast<TAbZipItem&>(item), &out);
  };
  try {
    archive.Load();
  } catch (const Exception&) {
    return 0;
  }
  try {
    archive.TagItems("*");
    archive.TestTaggedItems();
  } catch (const Exception&) {
    // The first damaged entry ends a test run.
  }
  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    TAbZipItem& item = *archive.GetItem(i);
    TMemoryStream out;
    // A failed entry is reported through the failure event, not raised.
    bool extracted = false;
    bool failed = false;
    archive.OnProcessItemFailure = [&failed](TObject&, TAbArchiveItem&, TAbProcessType,
                                             TAbErrorClass, int32_t) { failed = true; };
    try {
      archive.ExtractToStream(item.GetFileName(), out);
      extracted = !failed;
    } catch (const Exception&) {
      // A refused entry; the bound below holds all the same.
    }
    // Only the first entry of a name is reached by name.
    if (archive.FindFile(item.GetFileName()) != i) continue;
    const int64_t declared = item.GetUncompressedSize();
    if (declared >= 0 && out.Size() > declared) std::abort();
    // Success only for data that passed its check, by a CRC-32 computed here.
    if (extracted && BitwiseCrc(out) != static_cast<uint32_t>(item.GetCRC32())) std::abort();
  }
  return 0;
}
