// Whole-road fuzz target: any bytes as a ZIP archive, every entry tested and extracted to
// memory through the real item procedures (records, decryption with a fixed password, every
// method, CRC check). Failures must be exceptions of the class library, output must never pass
// an entry's declared size, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/string_resource.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "zip/zip_archive.h"
#include "unzip/zip_extract.h"
#include "zip/zip_item.h"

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
    try {
      archive.ExtractToStream(item.GetFileName(), out);
    } catch (const Exception&) {
      // A refused entry; the bound below holds all the same.
    }
    // Only the first entry of a name is reached by name.
    if (archive.FindFile(item.GetFileName()) != i) continue;
    const int64_t declared = item.GetUncompressedSize();
    if (declared >= 0 && out.Size() > declared) std::abort();
  }
  return 0;
}
