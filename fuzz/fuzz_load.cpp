// Loader fuzz target: any bytes as a ZIP archive on a memory stream. Loading either succeeds or
// raises an exception of the class library; every entry it leaves behind must be findable by
// its own name and go through the extraction loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "archive/string_resource.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "zip/zip_archive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The message tables live for the whole process, as in the products.
  AbCreateStringResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryStream stream;
  if (size != 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);

  TAbZipArchive archive(stream, "fuzz.zip");
  int reports = 0;
  archive.OnArchiveProgress = [&](TObject&, uint8_t progress, bool&) {
    if (progress > 100) std::abort();
    ++reports;
  };
  try {
    archive.Load();
  } catch (const Exception&) {
    // Refused input; the entries read before stay and are checked below.
  }

  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    const TAbZipItem& item = *archive.GetItem(i);
    const std::string name = item.GetFileName();
    const int32_t found = archive.FindFile(name);
    if (found < 0 || CompareText(archive.GetItem(found)->GetFileName(), name) != 0) std::abort();
    (void)item.GetCompressionRatio();
    (void)item.GetDiskFileName();
    (void)item.GetExtraField();
    (void)item.GetFileComment();
    (void)item.MatchesStoredName("*.*");
  }
  (void)archive.GetZipFileComment();

  int extracted = 0;
  archive.ExtractHelper = [&](TObject&, TAbArchiveItem&, const std::string&) { ++extracted; };
  archive.TestHelper = [&](TObject&, TAbArchiveItem&) {};
  try {
    archive.SetBaseDirectory("");
    archive.ExtractFiles("*.*");
    archive.TagItems("*");
    archive.TestTaggedItems();
  } catch (const Exception&) {
    // An invalid archive refuses further work.
    if (archive.GetStatus() != asInvalid) std::abort();
  }
  return 0;
}
