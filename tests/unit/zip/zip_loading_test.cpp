/*
 * Checks how a zip archive on a memory stream loads its central directory, finds entries by name
 * and hands them to helper callbacks. A typical test builds archive bytes, perhaps damages them at
 * a known offset, wraps them in a Loaded fixture and calls Load, then looks at the entries, the
 * status and the recorded callbacks. A failed load may keep the entries read before the failure,
 * so counts are checked after errors too. The last part turns a whole load into text, so that
 * loads with helper threads, in reverse order and alone can be compared as strings.
 */
#include "zip/zip_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/zip/zip_test_writer.h"

namespace {

using zip_test::Entry;
using zip_test::Layout;

// An archive on a memory stream, with its progress reports recorded.
struct Loaded {
  // Both handlers capture this, so a Loaded must stay where it was built; a moved one would leave
  // them pointing at the old object.
  explicit Loaded(const std::string& bytes) {
    zip_test::Fill(stream, bytes);
    archive = std::make_unique<TAbZipArchive>(stream, "memory.zip");
    archive->OnArchiveProgress = [this](TObject& sender, uint8_t progress, bool& abort) {
      EXPECT_EQ(&sender, archive.get());
      progressReports.push_back(progress);
      // The report is recorded before the comparison, so the aborting report is itself in the
      // list. With abortAt 1 the list has just grown to one element and the first report aborts.
      abort = abortAt != 0 && progressReports.size() == abortAt;
    };
    archive->OnLoad = [this](TObject&) { ++loads; };
  }

  // Declared before the archive that works on it, so it is destroyed after the archive.
  TMemoryStream stream;
  std::unique_ptr<TAbZipArchive> archive;
  std::vector<int> progressReports;
  size_t abortAt = 0;  // answer Abort at this report (1-based); 0 never
  int loads = 0;
};

// Names and data are 5 and 5, 10 and 6, 5 and 3 bytes long, and the size and offset checks below
// depend on that. The last data holds a zero byte, hence its explicit length.
std::vector<Entry> ThreeEntries() {
  return {zip_test::Named("a.txt", "alpha"), zip_test::Named("docs/b.txt", "bravo!"),
          zip_test::Named("c.bin", std::string("\0\1\2", 3))};
}

TEST(ZipLoading, EntriesCarryTheirDirectoryFieldsAndAreFoundByName) {
  std::vector<Entry> entries = ThreeEntries();
  entries[1].flag = 0x0002;
  entries[1].externalAttributes = 0x81A40000;
  entries[1].time = 0xBF7D;  // 23:59:58
  // The bits give year 30 after 1980, month 4 and day 31, a day that does not exist. Getting
  // 0x3C9F back shows that loading neither checks nor corrects the date.
  entries[1].date = 0x3C9F;  // 2010-04-31, as stored
  entries[1].versionMadeBy = 0x031E;
  entries[1].comment = "entry comment";
  Loaded l(zip_test::Build(entries, zip_test::WithComment("archive comment")));
  l.archive->Load();
  ASSERT_EQ(l.archive->GetItemCount(), 3);
  EXPECT_EQ(l.archive->GetStatus(), asIdle);
  EXPECT_FALSE(l.archive->GetIsDirty());
  EXPECT_EQ(l.loads, 1);
  EXPECT_EQ(l.archive->GetZipFileComment(), "archive comment");

  const TAbZipItem& b = *l.archive->GetItem(1);
  EXPECT_EQ(b.GetFileName(), "docs/b.txt");
  // The disk name is the stored name with its slashes turned into backslashes.
  EXPECT_EQ(b.GetDiskFileName(), "docs\\b.txt");
  EXPECT_EQ(b.GetCompressedSize(), 6);
  EXPECT_EQ(b.GetUncompressedSize(), 6);
  EXPECT_EQ(uint32_t(b.GetCRC32()), zip_test::Crc32("bravo!"));
  EXPECT_EQ(b.GetGeneralPurposeBitFlag(), 0x0002);
  EXPECT_EQ(uint32_t(b.GetExternalFileAttributes()), 0x81A40000u);
  EXPECT_EQ(b.GetLastModFileTime(), 0xBF7D);
  EXPECT_EQ(b.GetLastModFileDate(), 0x3C9F);
  EXPECT_EQ(b.GetVersionMadeBy(), 0x031E);
  EXPECT_EQ(b.GetFileComment(), "entry comment");
  EXPECT_EQ(b.GetAction(), aaNone);
  EXPECT_FALSE(b.GetTagged());
  // The offsets of the local headers: 30 + name + data per entry in front.
  EXPECT_EQ(l.archive->GetItem(0)->GetRelativeOffset(), 0u);
  // Entry 0 takes 30 header bytes, 5 for a.txt and 5 for alpha, so entry 1 starts at 40.
  EXPECT_EQ(b.GetRelativeOffset(), 30u + 5 + 5);
  EXPECT_FALSE(l.archive->GetIsExecutable());

  // The lookup ignores case but needs the whole stored path, so the bare file name finds nothing.
  EXPECT_EQ(l.archive->FindFile("DOCS/B.TXT"), 1);
  EXPECT_EQ(l.archive->FindFile("b.txt"), -1);
}

// A report follows each entry and a closing 100 follows them all. For three entries, 1 * 100 / 3
// gives 33, 2 * 100 / 3 gives 66, then come 100 and the closing 100. With a recorded total of 2
// the third entry would come to 150 and is held at 100.
TEST(ZipLoading, ProgressCountsEntriesAgainstTheEndRecordTotal) {
  struct Case {
    size_t entries;
    std::optional<uint16_t> total;
    std::vector<int> reports;
    // An archive that begins with its end record is refused as disk spanning before any progress
    // is made.
    std::string stub = "";  // keeps an empty archive from starting with its end record
  };
  const Case cases[] = {
      {3, std::nullopt, {33, 66, 100, 100}},
      {1, std::nullopt, {100, 100}},
      {0, std::nullopt, {100}, "not an executable"},
      // A record that counts no entries, or fewer than there are: 100 at most, no division
      // by zero, and every header is still read.
      {2, uint16_t(0), {100, 100, 100}},
      {3, uint16_t(2), {50, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries = ThreeEntries();
    entries.resize(c.entries);
    Layout layout;
    layout.totalEntries = c.total;
    layout.stub = c.stub;
    Loaded l(zip_test::Build(entries, layout));
    l.archive->Load();
    EXPECT_EQ(l.archive->GetItemCount(), int32_t(c.entries));
    EXPECT_EQ(l.progressReports, c.reports) << c.entries << " entries";
  }
}

// The entry is added before its progress is reported, so an abort at the first report leaves
// exactly one. OnLoad still fires, and the status becomes asInvalid, unlike after a damaged
// header, where it goes back to idle.
TEST(ZipLoading, AbortAtTheFirstProgressKeepsOneEntryAndInvalidatesTheArchive) {
  Loaded l(zip_test::Build(ThreeEntries()));
  l.abortAt = 1;
  EXPECT_RAISE_CODE(l.archive->Load(), EAbUserAbort, 9, "Process aborted by user");
  EXPECT_EQ(l.archive->GetItemCount(), 1);
  EXPECT_EQ(l.archive->GetStatus(), asInvalid);
  EXPECT_EQ(l.loads, 1);
}

// A stream without any bytes counts as an empty archive, not as one that lacks its end record, so
// nothing is raised. Even the closing 100 report is left out.
TEST(ZipLoading, EmptyStreamLoadsWithoutEntriesOrProgress) {
  Loaded l("");
  l.archive->Load();
  EXPECT_EQ(l.archive->GetItemCount(), 0);
  EXPECT_EQ(l.archive->GetStatus(), asIdle);
  EXPECT_TRUE(l.progressReports.empty());
  EXPECT_EQ(l.loads, 1);
}

// Each input still holds an intact end record, so it is the leading signature that gets it
// refused. The status stays idle, where a missing end record makes it asInvalid, and OnLoad is
// called all the same.
TEST(ZipLoading, FilesStartingWithADirectoryOrSpanSignatureAreRefused) {
  const std::string empty = zip_test::Build({});  // only an end record: begins 50 4B 05 06
  std::string central = zip_test::Build(ThreeEntries());
  // Cutting at the first directory header drops the local headers, so the file starts with 50 4B
  // 01 02.
  central = central.substr(central.find("PK\x01\x02"));
  const std::string spanned = "PK\x07\x08" + zip_test::Build(ThreeEntries());
  for (const std::string& bytes : {empty, central, spanned}) {
    Loaded l(bytes);
    // The base class, not an archive exception.
    EXPECT_RAISE(l.archive->Load(), Exception, "Multiple disk spanning not implemented");
    EXPECT_EQ(l.archive->GetStatus(), asIdle);
    EXPECT_EQ(l.loads, 1);
  }
}

TEST(ZipLoading, NoEndRecordMakesTheArchiveInvalid) {
  std::string bytes = zip_test::Build(ThreeEntries());
  bytes.resize(bytes.rfind("PK\x05\x06"));  // cut the end record off
  Loaded l(bytes);
  EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
  EXPECT_EQ(l.loads, 1);
  EXPECT_EQ(l.archive->GetStatus(), asInvalid);
  // The asInvalid status outlasts the failed load and stops later calls such as this one.
  EXPECT_RAISE_CODE(l.archive->ExtractFiles("*.*"), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  // The archive is marked dirty so that Save has a reason to write. On a loaded archive the same
  // state makes Save raise, as WritingSideRaisesInsteadOfPretending shows.
  bool saveAsked = false;
  l.archive->OnConfirmSave = [&](TObject&, bool&) { saveAsked = true; };
  l.archive->SetIsDirty(true);
  l.archive->Save();  // does nothing for an invalid archive
  EXPECT_FALSE(saveAsked);
}

// The end record is 22 bytes long, so a comment of 2022 puts its signature 2044 bytes before the
// end, the farthest the search reaches in an archive of this size. With 2023 it stands 2045 bytes
// back, and the archive counts as having no end record.
TEST(ZipLoading, ArchiveCommentOfUpTo2022BytesIsFound) {
  for (const size_t length : {size_t(0), size_t(1), size_t(2021), size_t(2022)}) {
    Loaded l(zip_test::Build(ThreeEntries(), zip_test::WithComment(std::string(length, 'c'))));
    l.archive->Load();
    EXPECT_EQ(l.archive->GetItemCount(), 3) << length;
    EXPECT_EQ(l.archive->GetZipFileComment().size(), length);
  }
  for (const size_t length : {size_t(2023), size_t(4000)}) {
    Loaded l(zip_test::Build(ThreeEntries(), zip_test::WithComment(std::string(length, 'c'))));
    EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file")
        << length;
    EXPECT_EQ(l.archive->GetStatus(), asInvalid);
  }
}

// In a large stream the search reaches 2044 bytes back, but a stream of 2048 bytes is searched
// right to its first byte; with 2049 that byte is out of reach. Distances 28 to 32 lie around the
// edge of the window nearest the end, where a signature cut in two would be missed if windows did
// not overlap.
TEST(ZipLoading, FindCDTailWindowsAndTheirLimits) {
  // The signature alone at a given distance from the end, in a stream of a given size.
  struct Case {
    int32_t size;
    int32_t distance;  // signature start, bytes before the end
    bool found;
  };
  const Case cases[] = {
      {5000, 4, true},     {5000, 28, true},   {5000, 29, true},
      {5000, 30, true},    {5000, 31, true},   {5000, 32, true},  // straddles two windows
      {5000, 56, true},    {5000, 2044, true}, {5000, 2045, false},
      {5000, 3000, false}, {2048, 2048, true}, {2049, 2049, false},
      {2060, 2060, false}, {4, 4, true},       {3, 3, false},
  };
  for (const Case& c : cases) {
    std::string bytes(size_t(c.size), 'x');
    // For size 3 this puts four bytes in place of three and makes the string longer. The substr
    // below cuts it back, which leaves a signature without its last byte.
    bytes.replace(size_t(c.size - c.distance), 4, "PK\x05\x06", 4);
    TMemoryStream s;
    zip_test::Fill(s, bytes.substr(0, size_t(c.size)));
    TAbZipArchive a(s, "m");
    const int32_t at = a.FindCDTail();
    SCOPED_TRACE(testing::Message() << "size " << c.size << " distance " << c.distance);
    if (c.found) {
      EXPECT_EQ(at, c.size - c.distance);
      // Success also leaves the stream on the signature, ready for reading the end record. After
      // -1 the position is not checked.
      EXPECT_EQ(s.Position(), c.size - c.distance);
    } else {
      EXPECT_EQ(at, -1);
    }
  }
}

// An archive comment may itself contain the signature bytes. The real end record stands in front
// of its comment, so taking the earlier match within a window picks the real one. Here the matches
// lie 20 and 10 bytes from the end, in the same window, and 80 wins.
TEST(ZipLoading, TheEarlierOfTwoSignaturesInTheLastWindowWins) {
  std::string bytes(100, 'x');
  bytes.replace(80, 4, "PK\x05\x06", 4);
  bytes.replace(90, 4, "PK\x05\x06", 4);
  TMemoryStream s;
  zip_test::Fill(s, bytes);
  TAbZipArchive a(s, "m");
  EXPECT_EQ(a.FindCDTail(), 80);
  // The window nearest the end decides: one further back is not looked at.
  bytes.replace(40, 4, "PK\x05\x06", 4);
  // Offset 40 is 60 bytes from the end. The archive works on the stream it was given, so refilling
  // that stream is enough for a second search.
  zip_test::Fill(s, bytes);
  EXPECT_EQ(a.FindCDTail(), 80);
}

// Two plus 4998 bytes make a stub of 5000. The first local header follows directly, so its offset
// is 5000 as well. A stub without the MZ start reports size 0 although 300 bytes stand in front.
TEST(ZipLoading, ExecutableStubSetsTheFlagAndTheStubSize) {
  const std::string stub = "MZ" + std::string(4998, '\x90');
  Loaded l(zip_test::Build(ThreeEntries(), zip_test::WithStub(stub)));
  l.archive->Load();
  ASSERT_EQ(l.archive->GetItemCount(), 3);
  EXPECT_TRUE(l.archive->GetIsExecutable());
  EXPECT_EQ(l.archive->GetStubSize(), 5000);
  EXPECT_EQ(l.archive->GetItem(0)->GetRelativeOffset(), 5000u);

  // A stub that is not an executable leaves the flag clear.
  Loaded plain(zip_test::Build(ThreeEntries(), zip_test::WithStub(std::string(300, 'z'))));
  plain.archive->Load();
  EXPECT_FALSE(plain.archive->GetIsExecutable());
  EXPECT_EQ(plain.archive->GetStubSize(), 0);
}

// The false argument leaves the offsets as if nothing stood in front. The local entries take 40,
// 46 and 38 bytes, so the recorded directory offset is 124, which now falls among the zero bytes
// of the 1000-byte stub. No header signature is there, and Load fails instead of working out the
// shift.
TEST(ZipLoading, OffsetsNotAdjustedForAStubMissTheDirectory) {
  Loaded l(
      zip_test::Build(ThreeEntries(), zip_test::WithStub("MZ" + std::string(998, '\0'), false)));
  EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
}

// Entries join the archive one at a time, so the count after a failure tells how many headers were
// read whole. A wrong signature raises EAbZipInvalid, while running out of bytes raises
// EReadError.
TEST(ZipLoading, BrokenDirectoriesFailAndKeepTheEntriesReadBefore) {
  const std::string good = zip_test::Build(ThreeEntries());
  const size_t directory = good.find("PK\x01\x02");
  const size_t second = good.find("PK\x01\x02", directory + 1);

  {  // The second header's signature is damaged.
    std::string bytes = good;
    // Only the signature changes and all lengths stay right, so nothing else can cause the
    // failure.
    bytes[second + 2] = 'X';
    Loaded l(bytes);
    EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
    EXPECT_EQ(l.archive->GetItemCount(), 1);
    EXPECT_EQ(l.archive->GetStatus(), asIdle);  // unchanged, back to idle on unlock
  }
  {  // The directory offset points behind the end record.
    Loaded l(
        zip_test::Build(ThreeEntries(), zip_test::WithDirectoryOffset(uint32_t(good.size() + 10))));
    EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
    EXPECT_EQ(l.archive->GetItemCount(), 0);
  }
  {  // The directory offset points into the middle of the second header.
    // Four bytes in is just past the signature, so the first read finds version fields where a
    // signature should be. No entry is kept, although the third header is whole.
    Loaded l(zip_test::Build(ThreeEntries(), zip_test::WithDirectoryOffset(uint32_t(second + 4))));
    EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
    EXPECT_EQ(l.archive->GetItemCount(), 0);
  }
  {  // The last header's comment length takes in the end record: the directory runs over it.
    std::string bytes = good;
    const size_t third = good.find("PK\x01\x02", second + 1);
    // Byte 32 is the low byte of the comment length. With 10, the third entry takes in the first
    // 10 of the 22 end record bytes and is still kept. The next read then starts inside that
    // record and fails on the signature, hence three entries.
    bytes[third + 32] = 10;
    Loaded l(bytes);
    EXPECT_RAISE_CODE(l.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
    EXPECT_EQ(l.archive->GetItemCount(), 3);
  }
  {  // The end record's name length of the last header overruns the file.
    std::string bytes = good;
    const size_t third = good.find("PK\x01\x02", second + 1);
    // Bytes 28 and 29 hold the name length, which becomes 65535 in a file of a few hundred bytes.
    // The stream runs out within the third record, so that entry is not added.
    bytes[third + 28] = char(0xFF);
    bytes[third + 29] = char(0xFF);
    Loaded l(bytes);
    EXPECT_RAISE(l.archive->Load(), EReadError, "Stream read error");
    EXPECT_EQ(l.archive->GetItemCount(), 2);
  }
}

// A name cut at 255 bytes would fail for the second entry. FindFile compares converted names, so
// the name to look for has to be in code page 1252 too.
TEST(ZipLoading, StoredNamesConvertFromTheOemCodePageWhole) {
  // 0x84 and 0x81 are ä and ü in code page 437, 0xE4 and 0xFC in code page 1252.
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "\x84\x81/";  // 300 bytes
  Loaded l(zip_test::Build({zip_test::Named("\x84\x81.txt", "x"), zip_test::Named(longName, "")}));
  l.archive->Load();
  EXPECT_EQ(l.archive->GetItem(0)->GetFileName(), "\xE4\xFC.txt");
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "\xE4\xFC/";
  EXPECT_EQ(l.archive->GetItem(1)->GetFileName(), expected);
  EXPECT_EQ(l.archive->FindFile(expected), 1);
  std::string disk = expected;
  for (char& ch : disk)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(l.archive->GetItem(1)->GetDiskFileName(), disk);
}

TEST(ZipLoading, AllSelectingMasksMatchAsOnTheConvertedName) {
  // The masks that select all entries are answered without converting the name where that
  // cannot change the answer; the reference is the match on the converted name.
  const struct {
    std::string name;
    // General purpose flag; 0x0800 marks the name as UTF-8, so equal bytes can read differently
    // with and without it.
    uint16_t flag;
  } names[] = {
      {"a.txt", 0},        {"dir/", 0},          {"dir\\", 0},         {"c:", 0},
      {"x", 0},            {std::string("a/\0b", 4), 0},               {"tab\t", 0},
      {"del\x7F", 0},      {"oem \x84", 0},      {"oem \x84/", 0},     {"oem \x84.txt", 0},
      {"utf8 \xC3\xA9", 0x0800},                 {"utf8 \xC3\xA9/", 0x0800},
      {"bad utf8 \xC3", 0x0800},                 {"bad utf8 \xC3/", 0x0800},
      {"ctrl \x01", 0x0800},                     {"plain/", 0x0800},  {"plain.txt", 0x0800},
  };
  std::vector<Entry> entries;
  for (const auto& n : names) {
    Entry e = zip_test::Named(n.name, "x");
    e.flag = n.flag;
    entries.push_back(e);
  }
  Loaded l(zip_test::Build(entries));
  l.archive->Load();
  ASSERT_EQ(l.archive->GetItemCount(), static_cast<int32_t>(std::size(names)));
  for (int32_t i = 0; i < l.archive->GetItemCount(); ++i) {
    const TAbZipItem& item = *l.archive->GetItem(i);
    // This is the slow path: convert the name, prepare it with AbUnfixName, then match. If the
    // shortcut gave another answer for some name, a mask meant for all entries would silently
    // leave that one out or take it in.
    std::string converted = item.GetFileName();
    AbUnfixName(converted);
    for (const char* mask : {"*", "*.*"}) {
      SCOPED_TRACE(testing::Message() << "entry " << i << " mask " << mask);
      EXPECT_EQ(item.MatchesStoredNameMask(mask), AbFileMatch(converted, mask));
      EXPECT_EQ(item.MatchesStoredName(mask), item.MatchesStoredNameMask(mask));
    }
  }
}

TEST(ZipLoading, ItemSettersWriteTheHeader) {
  TAbZipItem item;
  // Setting and getting are not inverse for bytes above 0x7F. Passing the name read here back to
  // SetFileName would store 0xE4, which code page 437 reads as another character.
  item.SetFileName("\x84.txt");  // stored as given, read back converted
  EXPECT_EQ(item.GetItemInfo().GetFileName().Bytes(), "\x84.txt");
  EXPECT_EQ(item.GetFileName(), "\xE4.txt");
  // The empty name keeps no copy (the header's own setter would keep an empty one).
  item.SetFileName("");
  EXPECT_FALSE(item.GetItemInfo().GetFileName().Present());
  EXPECT_EQ(item.GetItemInfo().GetFileNameLength(), 0);
  EXPECT_EQ(item.GetFileName(), "");
  item.SetCRC32(int32_t(0xDEADBEEFu));
  EXPECT_EQ(item.GetItemInfo().GetCRC32(), 0xDEADBEEFu);
  // An empty extra field is likewise dropped, not kept as present with length 0.
  item.SetExtraField("");
  EXPECT_FALSE(item.GetItemInfo().GetExtraField().Present());
  item.SetFileComment("c");
  EXPECT_EQ(item.GetItemInfo().GetFileCommentLength(), 1);
  // SetIsEncrypted is the base field only; the flag answers.
  item.SetIsEncrypted(true);
  EXPECT_FALSE(item.GetIsEncrypted());
  item.SetGeneralPurposeBitFlag(1);
  EXPECT_TRUE(item.GetIsEncrypted());
}

// The helper slots: empty ones raise, filled ones receive the archive and the entry.
TEST(ZipLoading, HelperSlotsRouteEntriesAndRaiseWhenEmpty) {
  Loaded l(zip_test::Build(ThreeEntries()));
  l.archive->Load();
  TAbZipArchive& a = *l.archive;

  EXPECT_RAISE_CODE(a.DoExtractHelper(0, "a.txt"), EAbZipNoExtraction, 3,
                    "Cannot extract file - no extraction support provided");
  EXPECT_RAISE_CODE(a.DoTestHelper(0), EAbZipNoExtraction, 3,
                    "Cannot extract file - no extraction support provided");
  TMemoryStream out;
  EXPECT_RAISE_CODE(a.DoExtractToStreamHelper(0, out), EAbZipNoExtraction, 3,
                    "Cannot extract file - no extraction support provided");
  EXPECT_RAISE_CODE(a.DoInsertHelper(0, out), EAbZipNoInsertion, 5,
                    "Cannot insert file - no insertion support provided");

  // Through the loop, an empty helper is a failed entry: (ecArchive, 3) for each.
  std::vector<std::pair<std::string, int32_t>> failures;
  a.OnProcessItemFailure = [&](TObject&, TAbArchiveItem& item, TAbProcessType type,
                               TAbErrorClass errorClass, int32_t code) {
    EXPECT_EQ(type, ptExtract);
    EXPECT_EQ(errorClass, ecArchive);
    failures.emplace_back(item.GetFileName(), code);
  };
  a.SetBaseDirectory("");
  // All three entries match, and each fails by itself: the exception is caught per entry and
  // handed to OnProcessItemFailure, so ExtractFiles returns normally. The reported 3 is the code
  // of EAbZipNoExtraction.
  a.ExtractFiles("*.*");
  EXPECT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], std::make_pair(std::string("a.txt"), int32_t(3)));
  failures.clear();
  a.ExtractToStream("c.bin", out);
  EXPECT_EQ(failures.size(), 1u);

  std::vector<std::string> calls;
  // The sender is the archive, and the item arrives as a base class reference, so a helper needs a
  // dynamic_cast to reach the zip fields.
  a.ExtractHelper = [&](TObject& sender, TAbArchiveItem& item, const std::string& name) {
    EXPECT_EQ(&sender, &a);
    EXPECT_NE(dynamic_cast<TAbZipItem*>(&item), nullptr);
    calls.push_back("extract " + item.GetFileName() + " as " + name);
  };
  a.TestHelper = [&](TObject&, TAbArchiveItem& item) {
    calls.push_back("test " + item.GetFileName());
  };
  a.ExtractToStreamHelper = [&](TObject&, TAbArchiveItem& item, TStream& stream) {
    EXPECT_EQ(&stream, &out);
    calls.push_back("stream " + item.GetFileName());
  };
  // An empty target name stands for the entry's own name, so entry 1 goes out as docs/b.txt.
  a.ExtractAt(1, "");
  a.ExtractAt(0, "renamed.txt");
  a.ExtractToStream("C.BIN", out);
  // Tags have to be set before TestTaggedItems, which passes over untagged entries; of the three,
  // just c.bin matches.
  a.TagItems("*.bin");
  a.TestTaggedItems();
  EXPECT_EQ(calls, (std::vector<std::string>{"extract docs/b.txt as docs/b.txt",
                                             "extract a.txt as renamed.txt", "stream c.bin",
                                             "test c.bin"}));
  // What a helper raises passes through the test loop unchanged.
  a.TestHelper = [](TObject&, TAbArchiveItem&) { throw std::runtime_error("boom"); };
  // Extraction above turned a helper's exception into a failure report; here the caller has to
  // catch it.
  EXPECT_RAISE(a.TestTaggedItems(), std::runtime_error, "boom");
}

// The entry is the current item while the helper runs and is reset to null afterwards, also when
// the helper throws, so a failed test leaves no stale pointer behind.
TEST(ZipLoading, TestAtTestsOneEntryWithItCurrent) {
  Loaded l(zip_test::Build(ThreeEntries()));
  l.archive->Load();
  TAbZipArchive& a = *l.archive;
  std::vector<std::string> calls;
  a.TestHelper = [&](TObject&, TAbArchiveItem& item) {
    EXPECT_EQ(a.GetCurrentItem(), &item);
    calls.push_back(item.GetFileName());
  };
  // Tags play no part.
  a.TagItems("a.txt");
  a.TestAt(1);
  a.TestAt(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"docs/b.txt", "docs/b.txt"}));
  EXPECT_EQ(a.GetCurrentItem(), nullptr);
  // Three entries have indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_RAISE(a.TestAt(3), EListError, "List index out of bounds (3)");
  a.TestHelper = [](TObject&, TAbArchiveItem&) { throw std::runtime_error("boom"); };
  EXPECT_RAISE(a.TestAt(0), std::runtime_error, "boom");
  EXPECT_EQ(a.GetCurrentItem(), nullptr);
}

// Sharing hands over pointers to the same items, not copies, along with the end record, the stub
// size and the executable flag. OnLoad fires as after a normal load. Streams and helpers stay
// separate, so an entry reached through the sharing archive is read from that archive's own bytes,
// which have to match for the offsets to fit.
TEST(ZipLoading, LoadSharedTakesTheEntriesAndTheEndRecordOfALoadedArchive) {
  const std::string bytes =
      zip_test::Build(ThreeEntries(), zip_test::WithStub("MZ" + std::string(98, '\x90')));
  Loaded first(bytes);
  first.archive->Load();
  Loaded second(bytes);
  second.archive->LoadShared(*first.archive);
  TAbZipArchive& a = *first.archive;
  TAbZipArchive& b = *second.archive;
  EXPECT_EQ(second.loads, 1);
  EXPECT_TRUE(second.progressReports.empty());  // nothing read
  EXPECT_EQ(b.GetStatus(), asIdle);
  EXPECT_FALSE(b.GetIsDirty());
  ASSERT_EQ(b.GetItemCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.GetItem(i), a.GetItem(i));
  EXPECT_EQ(b.FindFile("DOCS/B.TXT"), 1);
  EXPECT_TRUE(b.GetIsExecutable());
  EXPECT_EQ(b.GetStubSize(), a.GetStubSize());
  EXPECT_EQ(b.GetInfo().GetDirectoryOffset(), a.GetInfo().GetDirectoryOffset());
  EXPECT_EQ(b.GetInfo().GetTotalEntries(), 3);
  EXPECT_EQ(b.GetZipFileComment(), a.GetZipFileComment());
  // One list: a tag set through either shows through the other.
  b.TagItems("c.bin");
  EXPECT_TRUE(a.GetItem(2)->GetTagged());

  // Each archive reads its own stream.
  std::vector<std::pair<TStream*, std::string>> reads;
  // One callback serves both archives; the sender tells which of them is asking, and so which
  // stream the entry belongs to.
  auto helper = [&](TObject& sender, TAbArchiveItem& item) {
    reads.emplace_back(&dynamic_cast<TAbZipArchive&>(sender).GetStream(), item.GetFileName());
  };
  a.TestHelper = helper;
  b.TestHelper = helper;
  b.TestAt(0);
  a.TestAt(2);
  EXPECT_EQ(reads, (std::vector<std::pair<TStream*, std::string>>{{&second.stream, "a.txt"},
                                                                   {&first.stream, "c.bin"}}));

  // A load of its own replaces the shared list with a new one and leaves the shared entries
  // to their owner; so does the end of the sharing archive.
  b.Load();
  ASSERT_EQ(b.GetItemCount(), 3);
  EXPECT_NE(b.GetItem(0), a.GetItem(0));
  {
    // This archive ends at the brace while still sharing. If it deleted the entries, the checks
    // behind the block would read freed items.
    Loaded third(bytes);
    third.archive->LoadShared(a);
  }
  ASSERT_EQ(a.GetItemCount(), 3);
  EXPECT_EQ(a.GetItem(1)->GetFileName(), "docs/b.txt");
}

// The failed load leaves the source asInvalid, and sharing from it raises before OnLoad of the
// receiving archive is called.
TEST(ZipLoading, LoadSharedNeedsAValidArchive) {
  Loaded broken("no archive at all, no end record either");
  EXPECT_RAISE_CODE(broken.archive->Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
  Loaded second(zip_test::Build(ThreeEntries()));
  EXPECT_THROW(second.archive->LoadShared(*broken.archive), EAbNoArchive);
  EXPECT_EQ(second.loads, 0);
}

// Only the start of the message, with the file name, is matched; the text after the full stop is
// left open.
TEST(ZipLoading, FileConstructorOpensTheFileAndFailsForAMissingOne) {
  EXPECT_RAISE(TAbZipArchive("no such dir\\no such file.zip", fmOpenRead | fmShareDenyNone),
               EFOpenError,
               testing::StartsWith("Cannot open file \"no such dir\\no such file.zip\". "));
}

// Changing the comment makes the archive dirty. A refused Save has to leave it dirty, or the
// change would pass for written. A refused DeleteAt has to leave the action at aaNone, or the
// entry would look marked for removal.
TEST(ZipLoading, WritingSideRaisesInsteadOfPretending) {
  Loaded l(zip_test::Build(ThreeEntries()));
  l.archive->Load();
  l.archive->SetZipFileComment("new comment");
  EXPECT_TRUE(l.archive->GetIsDirty());
  EXPECT_RAISE_CODE(l.archive->Save(), EAbException, 0, "Archive writing is not supported");
  EXPECT_TRUE(l.archive->GetIsDirty());
  EXPECT_RAISE_CODE(l.archive->DeleteAt(0), EAbException, 0, "Archive writing is not supported");
  EXPECT_EQ(l.archive->GetItem(0)->GetAction(), aaNone);
}

// ---- loading a large directory with helper threads ----

// Everything a load leaves to be seen: how it ended, the progress, the entries with all their
// fields, which entry each name finds, and where the stream stands.
std::string LoadOutcome(const std::string& bytes, const TAbZipLoadHelpers& helpers,
                        size_t abortAt = 0) {
  Loaded l(bytes);
  l.abortAt = abortAt;
  // Helpers have to be in place before Load. An empty value, as in the reference run, gives a load
  // without them.
  l.archive->SetLoadHelpers(helpers);
  std::ostringstream out;
  try {
    l.archive->Load();
    out << "loaded";
  } catch (const std::exception& e) {
    // The type name goes into the text, so two exception types with the same message still differ.
    // Catching here lets a failed load go on to show what it left behind.
    out << "raised " << typeid(e).name() << " " << e.what();
  }
  out << "\nstatus " << int(l.archive->GetStatus()) << " position " << l.stream.Position()
      << " executable " << l.archive->GetIsExecutable() << " stub " << l.archive->GetStubSize()
      << "\nprogress";
  for (int p : l.progressReports) out << " " << p;
  for (int32_t i = 0; i < l.archive->GetItemCount(); ++i) {
    const TAbZipItem& item = *l.archive->GetItem(i);
    // When a name occurs more than once, FindFile still returns one index, so the text also
    // records which of the duplicates the lookup settles on.
    out << "\n"
        << i << " [" << item.GetFileName() << "] [" << item.GetDiskFileName() << "] "
        << item.GetCompressedSize() << " " << item.GetUncompressedSize() << " "
        << uint32_t(item.GetCRC32()) << " " << item.GetGeneralPurposeBitFlag() << " "
        << int(item.GetCompressionMethod()) << " " << item.GetLastModFileTime() << " "
        << item.GetLastModFileDate() << " " << item.GetExternalFileAttributes() << " "
        << item.GetInternalFileAttributes() << " " << item.GetDiskNumberStart() << " "
        << item.GetRelativeOffset() << " " << item.GetVersionMadeBy() << " "
        << item.GetVersionNeededToExtract() << " [" << item.GetExtraField() << "] ["
        << item.GetFileComment() << "] " << int(item.GetAction()) << " " << item.GetTagged()
        << " finds " << l.archive->FindFile(item.GetFileName());
  }
  return out.str();
}

// 700 entries: names with OEM and UTF-8 bytes, names given twice, extra fields and comments.
std::string ManyHeaders(const std::string& stub = "") {
  std::vector<Entry> entries;
  for (int i = 0; i < 700; ++i) {
    Entry e = zip_test::Named("d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt",
                              std::string(size_t(i % 5), 'x'));
    // The order of these steps matters, because both later assignments replace the whole name.
    // Entry 77, a multiple of 7 and 11, ends up with just the UTF-8 name.
    if (i % 7 == 0) e.name += "\x84\x81";
    if (i % 11 == 0) {
      e.name = "utf8-\xC3\xA4-" + std::to_string(i);
      e.flag = 0x0800;
    }
    // This hits 5, 102, 199 and so on up to 684, which makes eight entries with one name.
    if (i % 97 == 5) e.name = "twice.txt";
    // The literal holds a zero byte, hence the explicit 5; with abcd the field is 9 bytes long.
    if (i % 3 == 0) e.extra = std::string("\x55\x54\x05\x00\x01", 5) + "abcd";
    if (i % 10 == 0) e.comment = "comment " + std::to_string(i);
    // The value differs per entry, so two entries that changed places would show in the text.
    e.externalAttributes = 0x81A40000u + uint32_t(i);
    entries.push_back(e);
  }
  return zip_test::Build(entries, stub.empty() ? Layout{} : zip_test::WithStub(stub));
}

// Headers are found by their signature alone, so this relies on those four bytes not turning up in
// names, data or other fields. The caller checks the count before it uses the offsets.
std::vector<size_t> HeaderOffsets(const std::string& bytes) {
  std::vector<size_t> at;
  for (size_t p = bytes.find("PK\x01\x02"); p != std::string::npos;
       p = bytes.find("PK\x01\x02", p + 1))
    at.push_back(p);
  return at;
}

// The parts on four threads and the calling one, whichever takes each.
void OnThreads(size_t count, const std::function<void(size_t)>& part) {
  // The atomic next++ gives each index to exactly one taker. All threads are joined before the
  // return because they use next and part by reference. A part must not throw on a worker, since
  // an exception leaving a std::thread function ends the process.
  std::atomic<size_t> next{0};
  auto take = [&] {
    for (size_t i = next++; i < count; i = next++) part(i);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(take);
  take();
  for (std::thread& t : threads) t.join();
}

// The parts on the calling thread, the last first.
void Backwards(size_t count, const std::function<void(size_t)>& part) {
  // The comparison comes before the decrement, so the unsigned i runs from count - 1 down to 0
  // without wrapping, and a count of 0 runs nothing. Reverse order brings out a part that relies
  // on an earlier one being done.
  for (size_t i = count; i-- > 0;) part(i);
}

// Each case is loaded alone for the reference, then with real threads, then in reverse order, and
// the three texts must be equal, failures included. Thread timing varies from run to run, while
// the reverse order is the same each time.
TEST(ZipLoading, HelpersLeaveEveryOutcomeAsLoadingAloneDoes) {
  const std::string good = ManyHeaders();
  const std::vector<size_t> headers = HeaderOffsets(good);
  ASSERT_EQ(headers.size(), 700u);
  const size_t end = good.rfind("PK\x05\x06");
  // Writes the low byte first, as zip fields are stored; v has to fit 16 bits.
  auto put16 = [](std::string& b, size_t at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
  };
  struct Case {
    std::string label;
    std::string bytes;
    size_t abortAt = 0;
  };
  std::vector<Case> cases = {{"whole", good}, {"behind a stub", ManyHeaders("MZ stub")}};
  // These are the first two headers, the last one, one further in and the three around 128.
  for (size_t k : {0, 1, 127, 128, 129, 400, 699}) {
    std::string b = good;
    b[headers[k] + 3] = 'X';
    cases.push_back({"signature of header " + std::to_string(k), b});
  }
  {  // A longer extra field puts every later header off its place.
    std::string b = good;
    // Entry 300 is a multiple of 3, so its extra field length goes from 9 to 12. The uint8_t cast
    // keeps a byte above 0x7F from widening to a huge number where char is signed.
    put16(b, headers[300] + 30, uint32_t(uint8_t(b[headers[300] + 30])) + 3);
    cases.push_back({"extra field length of header 300", b});
  }
  {  // The last header's comment takes in the end record.
    std::string b = good;
    put16(b, headers[699] + 32, 10);
    cases.push_back({"last comment over the end record", b});
  }
  {  // The last header's name runs over the end of the file.
    std::string b = good;
    put16(b, headers[699] + 28, 0xFFFF);
    cases.push_back({"last name over the end", b});
  }
  {  // The directory starts inside its first header.
    std::string b = good;
    const uint32_t offset = uint32_t(headers[0] + 4);
    // The directory offset sits 16 bytes into the end record, with its low byte first.
    for (int i = 0; i < 4; ++i) b[end + 16 + size_t(i)] = char((offset >> (8 * i)) & 0xFF);
    cases.push_back({"directory offset inside a header", b});
  }
  {  // The end record counts no entries.
    std::string b = good;
    // Offsets 8 and 10 hold the entry counts for this disk and in all.
    put16(b, end + 8, 0);
    put16(b, end + 10, 0);
    cases.push_back({"no entries counted", b});
  }
  // Report 700 belongs to the last entry; the closing report would be number 701.
  for (size_t at : {1, 300, 700}) cases.push_back({"abort at " + std::to_string(at), good, at});
  // With a fixed seed mt19937 gives the same sequence on each run, so a failing damage number can
  // be reproduced.
  std::mt19937 rng(7);
  for (int n = 0; n < 200; ++n) {
    std::string b = good;
    // One to four bytes are hit, anywhere from the first directory header to the end of the
    // 22-byte end record. The xor value lies between 1 and 255, so a hit changes its byte.
    for (uint32_t k = 0, flips = 1 + rng() % 4; k < flips; ++k)
      b[headers[0] + rng() % (end + 22 - headers[0])] ^= char(1 + rng() % 255);
    cases.push_back({"random damage " + std::to_string(n), b});
  }

  for (const Case& c : cases) {
    const std::string alone = LoadOutcome(c.bytes, {}, c.abortAt);
    EXPECT_EQ(LoadOutcome(c.bytes, OnThreads, c.abortAt), alone) << c.label;
    EXPECT_EQ(LoadOutcome(c.bytes, Backwards, c.abortAt), alone) << c.label;
  }
  // The sound directories were read ahead in parts, not record by record.
  for (const Case& c : {cases[0], cases[1]}) {
    // The texts would also be equal if the helpers were never called, so the parts handed to them
    // are counted. This needs the two undamaged archives to stay at the front of cases.
    size_t parts = 0;
    LoadOutcome(c.bytes, [&parts](size_t count, const std::function<void(size_t)>& part) {
      parts += count;
      Backwards(count, part);
    });
    EXPECT_GT(parts, 1u) << c.label;
  }
}

}  // namespace
