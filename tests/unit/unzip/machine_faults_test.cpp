// Faults of the machine rather than of the archive, met in the middle of an extraction run: a
// read that fails half-way through an entry, an archive that shrinks under the reader, a target
// directory that vanishes between entries. Each must fail only the entries it touches, with the
// message of its kind, leave no partial file and let the run go on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "platform/stream.h"
#include "tests/unit/zip/extract_test_support.h"
#include "tests/unit/zip/zip_test_writer.h"
#include "unzip/zip_extract.h"
#include "zip/zip_archive.h"

namespace {

using namespace extract_test;
using zip_test::Entry;

constexpr size_t kLocalHeaderSize = 30;

// A memory stream with a bad region: a read that touches [badFrom, badTo) moves only the bytes
// before it, and one that starts inside it moves nothing, as a failing disk answers.
class TFaultyStream : public TMemoryStream {
public:
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t at = Position();
    if (count > 0 && at < badTo && at + count > badFrom) {
      if (at >= badFrom) return 0;
      count = badFrom - at;
    }
    return TMemoryStream::Read(buffer, count);
  }

  int32_t badFrom = INT32_MAX;
  int32_t badTo = INT32_MAX;
};

struct Fault {
  const char* what;
  bool deflated;  // the middle entry deflated rather than stored
  // Called when the middle entry is about to be extracted.
  std::function<void(TFaultyStream& archive, int32_t dataStart, int32_t dataEnd,
                     const fs::path& out)>
      strike;
  // The failed entries with the message-table code of their failure.
  std::vector<std::pair<std::string, int32_t>> failed;
  std::set<std::string> left;  // files in the target afterwards
};

// The literal text of the middle entry: long enough for several input blocks.
std::string MiddleText() {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(MachineFaults, EachFailsOnlyTheEntriesItTouchesAndLeavesNoPartialFile) {
  // Code 29 "Error reading archive"; 19 "Directory does not exist"; -1 a platform read error.
  const Fault faults[] = {
      {"read fails half-way through stored data",
       false,
       [](TFaultyStream& s, int32_t start, int32_t end, const fs::path&) {
         s.badFrom = start + (end - start) / 2;
         s.badTo = end;
       },
       {{"b.bin", 29}},
       {"a.txt", "c.txt", "keep.txt"}},
      {"read fails half-way through deflated data",
       true,
       [](TFaultyStream& s, int32_t start, int32_t end, const fs::path&) {
         s.badFrom = start + (end - start) / 2;
         s.badTo = start + (end - start) / 2 + 1;
       },
       {{"b.bin", 29}},
       {"a.txt", "c.txt", "keep.txt"}},
      {"archive shrinks into the data of an entry",
       false,
       [](TFaultyStream& s, int32_t start, int32_t end, const fs::path&) {
         s.SetSize(start + (end - start) / 2);
       },
       {{"b.bin", 29}, {"c.txt", -1}},
       {"a.txt", "keep.txt"}},
      {"archive shrinks into deflated data",
       true,
       [](TFaultyStream& s, int32_t start, int32_t end, const fs::path&) {
         s.SetSize(start + (end - start) / 2);
       },
       {{"b.bin", 29}, {"c.txt", -1}},
       {"a.txt", "keep.txt"}},
      {"target directory vanishes between entries",
       false,
       [](TFaultyStream&, int32_t, int32_t, const fs::path& out) { fs::remove_all(out); },
       {{"b.bin", 19}, {"c.txt", 19}},
       {}},
  };
  const std::string text = MiddleText();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    ScratchDir dir;
    const fs::path out = dir / "out";
    WriteFile(out / "keep.txt", "kept");

    Entry middle = zip_test::Named("b.bin", f.deflated ? DeflateFixedLiterals(text) : text);
    if (f.deflated) {
      middle.method = 8;
      middle.crc = zip_test::Crc32(text);
      middle.uncompressedSize = static_cast<uint32_t>(text.size());
    }
    const std::vector<Entry> entries = {zip_test::Named("a.txt", "first"), middle,
                                        zip_test::Named("c.txt", "third")};
    const std::string bytes = zip_test::Build(entries);
    const int32_t dataStart =
        static_cast<int32_t>(2 * kLocalHeaderSize + 5 + 5 + entries[1].name.size());
    const int32_t dataEnd = dataStart + static_cast<int32_t>(middle.data.size());

    TFaultyStream stream;
    zip_test::Fill(stream, bytes);
    TAbZipArchive archive(stream, "faulty.zip");
    archive.Load();
    archive.SetBaseDirectory(out.string());
    archive.ExtractHelper = [](TObject& sender, TAbArchiveItem& item, const std::string& name) {
      AbUnzip(sender, dynamic_cast<TAbZipItem&>(item), name);
    };
    archive.OnConfirmProcessItem = [&](TObject&, TAbArchiveItem& item, TAbProcessType, bool&) {
      if (item.GetFileName() == "b.bin") f.strike(stream, dataStart, dataEnd, out);
    };
    std::vector<std::pair<std::string, int32_t>> failed;
    archive.OnProcessItemFailure = [&](TObject&, TAbArchiveItem& item, TAbProcessType,
                                       TAbErrorClass errorClass, int32_t code) {
      failed.emplace_back(item.GetFileName(), errorClass == ecArchive ? code : -1);
    };
    archive.ExtractFiles("*.*");

    EXPECT_EQ(failed, f.failed);
    EXPECT_EQ(fs::exists(out) ? FilesBelow(out) : std::set<std::string>{}, f.left);
    if (f.left.count("keep.txt") != 0) EXPECT_EQ(ReadFile(out / "keep.txt"), "kept");
    if (f.left.count("a.txt") != 0) EXPECT_EQ(ReadFile(out / "a.txt"), "first");
    if (f.left.count("c.txt") != 0) EXPECT_EQ(ReadFile(out / "c.txt"), "third");
  }
}

}  // namespace
