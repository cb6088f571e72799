// Loader fuzz target: any bytes as a ZIP archive on a memory stream. Loading either succeeds or
// raises an exception of the class library, and ends the same with the directory read ahead;
// every entry it leaves behind must be findable by its own name and go through the extraction
// loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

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

// How a load ended and what it left: the failure, the progress, each entry and what its name
// finds, and where the stream stands.
std::string Outcome(TAbZipArchive& archive, TMemoryStream& stream, const std::string& failure,
                    const std::string& progress) {
  std::string out;
  auto put = [&out](const std::string& field) {
    out += field;
    out += '|';
  };
  put(failure);
  put(progress);
  put(std::to_string(stream.Position()));
  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    const TAbZipItem& item = *archive.GetItem(i);
    put(item.GetFileName());
    put(std::to_string(item.GetRelativeOffset()));
    put(std::to_string(item.GetCRC32()));
    put(std::to_string(item.GetCompressedSize()));
    put(item.GetExtraField());
    put(item.GetFileComment());
    put(std::to_string(archive.FindFile(item.GetFileName())));
  }
  return out;
}

// Loads the bytes, with or without helpers that read the directory ahead (here on this
// thread, the last part first); returns its outcome.
std::string LoadOnce(const uint8_t* data, size_t size, TMemoryStream& stream,
                     TAbZipArchive& archive, const TAbZipLoadHelpers& helpers) {
  if (size != 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
  stream.SetPosition(0);
  archive.SetLoadHelpers(helpers);
  std::string progress;
  archive.OnArchiveProgress = [&](TObject&, uint8_t percent, bool&) {
    if (percent > 100) std::abort();
    progress += std::to_string(percent) + ",";
  };
  std::string failure = "loaded";
  try {
    archive.Load();
  } catch (const Exception& e) {
    // Refused input; the entries read before stay and are checked below.
    failure = e.Message;
  }
  // The later work reports progress too, after this record of it is gone.
  archive.OnArchiveProgress = [](TObject&, uint8_t percent, bool&) {
    if (percent > 100) std::abort();
  };
  return Outcome(archive, stream, failure, progress);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TMemoryStream stream;
  TAbZipArchive archive(stream, "fuzz.zip");
  const std::string alone = LoadOnce(data, size, stream, archive, {});
  {
    // Reading ahead changes nothing that a load leaves.
    TMemoryStream again;
    TAbZipArchive helped(again, "fuzz.zip");
    const TAbZipLoadHelpers backwards = [](size_t count, const std::function<void(size_t)>& part) {
      for (size_t i = count; i-- > 0;) part(i);
    };
    if (LoadOnce(data, size, again, helped, backwards) != alone) std::abort();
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
