// The unzipper component: defaults, opening and closing, settings handed to the archive, the
// events it re-fires as their Sender, and extraction, testing and bounded output through it.
#include "unzip/unzipper_component.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/zip/extract_test_support.h"
#include "tests/unit/zip/zip_test_writer.h"

namespace {

using namespace extract_test;
using zip_test::Entry;

// Counts what is written and keeps nothing.
class CountingStream : public TStream {
public:
  // Returning 0 makes any reader see an empty stream, so the class serves as an output sink alone.
  int32_t Read(void*, int32_t) override { return 0; }
  // Claims every byte as accepted, so the unzipper never sees a short write. Whatever ends the
  // output early must be the extraction itself, which is what the bounded-output test measures.
  int32_t Write(const void*, int32_t count) override {
    written += count;
    return count;
  }
  // Offset and origin are ignored: the position is always the total written so far, as on a stream
  // that is only appended to.
  int32_t Seek(int32_t, uint16_t) override { return static_cast<int32_t>(written); }
  // 64 bits wide, so that a runaway extraction is counted correctly even past 2 GiB, where a
  // 32-bit total would overflow.
  int64_t written = 0;
};

class UnzipperTest : public testing::Test {
protected:
  // out/ must exist before a test points an open archive at it, since setting a missing base
  // directory raises code 19. The members are already built when this body runs, so dir_ is usable
  // here.
  UnzipperTest() { fs::create_directories(Out()); }

  // Writes the archive into the scratch directory and returns its path without opening it. Tests
  // can therefore install handlers and settings before the opening. A second call with the same
  // file name replaces the first archive.
  std::string MakeArchive(const std::vector<Entry>& entries, const std::string& file = "in.zip") {
    WriteFile(dir_ / file, zip_test::Build(entries));
    return (dir_ / file).string();
  }
  fs::path Out() const { return dir_ / "out"; }
  // Installs the failure handler, replacing any set before. Each failure becomes one "name:code"
  // string, so a bad CRC in b.txt is recorded as "b.txt:23". The expectations inside hold for
  // extraction only; a run of another process type would fail them.
  void RecordFailures() {
    unzipper_.OnProcessItemFailure = [this](TObject& sender, TAbArchiveItem& item,
                                            TAbProcessType type, TAbErrorClass errorClass,
                                            int32_t code) {
      // The archive inside the component raises the failure first; the handler must see the
      // component as sender instead.
      EXPECT_EQ(&sender, &unzipper_);
      EXPECT_EQ(type, ptExtract);
      EXPECT_EQ(errorClass, ecArchive);
      failures_.push_back(item.GetFileName() + ":" + std::to_string(code));
    };
  }

  // Declared before unzipper_ and so destroyed after it: the component lets go of its archive
  // while the directory object still exists.
  ScratchDir dir_;
  TAbUnZipper unzipper_{nullptr};
  // Filled only after RecordFailures() has been called, and never cleared by the fixture. A test
  // with several runs has to clear it between them.
  std::vector<std::string> failures_;
};

TEST_F(UnzipperTest, NewComponentHasItsDefaults) {
  EXPECT_EQ(unzipper_.GetExtractOptions(), TAbExtractOptions{eoCreateDirs});
  EXPECT_EQ(unzipper_.GetPasswordRetries(), 3);
  // The setter must have no effect: the version read back on the next line is still the built-in
  // one.
  unzipper_.SetVersion("9.99");
  EXPECT_EQ(unzipper_.GetVersion(), "2.01");
  EXPECT_EQ(unzipper_.GetZipArchive(), nullptr);
  EXPECT_EQ(unzipper_.GetStatus(), asInvalid);
}

TEST_F(UnzipperTest, MissingFileOpensNothingAndRequestsNeedAnArchive) {
  // A missing file is no error at this point. Queries then give neutral answers (0, -1, an empty
  // string), while every request that needs an archive raises.
  unzipper_.OpenArchive((dir_ / "absent.zip").string());
  EXPECT_EQ(unzipper_.GetZipArchive(), nullptr);
  EXPECT_EQ(unzipper_.GetCount(), 0);
  EXPECT_EQ(unzipper_.GetStatus(), asInvalid);
  EXPECT_EQ(unzipper_.FindFile("x"), -1);
  EXPECT_EQ(unzipper_.GetZipfileComment(), "");
  CountingStream sink;
  // Each call is wrapped in a lambda so that it runs inside the expectation below, one at a time.
  // Called directly while the table is built, the first would raise and end the test.
  const std::vector<std::pair<const char*, std::function<void()>>> requests = {
      {"ExtractFiles", [&] { unzipper_.ExtractFiles("*.*"); }},
      {"ExtractFilesEx", [&] { unzipper_.ExtractFilesEx("*.*", ""); }},
      {"ExtractAt", [&] { unzipper_.ExtractAt(0, ""); }},
      {"ExtractTaggedItems", [&] { unzipper_.ExtractTaggedItems(); }},
      {"ExtractToStream", [&] { unzipper_.ExtractToStream("x", sink); }},
      {"TestTaggedItems", [&] { unzipper_.TestTaggedItems(); }},
      {"TagItems", [&] { unzipper_.TagItems("*.*"); }},
      {"UnTagItems", [&] { unzipper_.UnTagItems("*.*"); }},
      {"ClearTags", [&] { unzipper_.ClearTags(); }},
      {"GetItem", [&] { unzipper_.GetItem(0); }},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    // The text is the same for each request, and speaks of a blank name even though OpenArchive
    // was given one.
    EXPECT_RAISE_CODE(request(), EAbNoArchive, 27, "Archive does not exist - FileName is blank");
  }
}

TEST_F(UnzipperTest, OpeningAndClosingFireOnChangeOnce) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  int changes = 0;
  unzipper_.OnChange = [&](TObject& sender) {
    EXPECT_EQ(&sender, &unzipper_);
    ++changes;
  };
  // With nothing open and no name set there is nothing to change, so the event must stay silent.
  unzipper_.CloseArchive();
  EXPECT_EQ(changes, 0);
  unzipper_.OpenArchive(file);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(unzipper_.GetCount(), 1);
  EXPECT_EQ(unzipper_.GetStatus(), asIdle);
  unzipper_.CloseArchive();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(unzipper_.GetZipArchive(), nullptr);
  EXPECT_EQ(unzipper_.GetFileName(), "");
}

// A name that opens nothing still closes the open archive and fires OnChange; CloseArchive then
// clears a name that is not empty (OnChange once more) and leaves an empty one alone.
TEST_F(UnzipperTest, NameThatOpensNothingClosesTheOpenArchive) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  const struct {
    const char* what;
    std::string name;
    int changesOnClose;
  } cases[] = {
      {"missing file", (dir_ / "absent.zip").string(), 1},
      {"directory", Out().string(), 1},
      {"empty name", "", 0},
  };
  // The same component serves all cases, so each one also shows that the previous case left it
  // able to open an archive again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unzipper_.OpenArchive(file);
    ASSERT_NE(unzipper_.GetZipArchive(), nullptr);
    int changes = 0;
    // Installed only after the valid archive is open, so that this opening is not counted.
    unzipper_.OnChange = [&](TObject&) { ++changes; };
    unzipper_.OpenArchive(c.name);
    // Closing the old archive and taking the new name count as one change, not two.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(unzipper_.GetFileName(), c.name);
    EXPECT_EQ(unzipper_.GetZipArchive(), nullptr);
    EXPECT_EQ(unzipper_.GetCount(), 0);
    EXPECT_EQ(unzipper_.GetStatus(), asInvalid);
    unzipper_.CloseArchive();
    // For the missing file and the directory the total is 1 + 1 = 2, as there was still a name to
    // clear; for the empty name it stays 1 + 0 = 1.
    EXPECT_EQ(changes, 1 + c.changesOnClose);
    EXPECT_EQ(unzipper_.GetFileName(), "");
    // The handler refers to this iteration's counter. Left in place, it would fire on the next
    // OpenArchive with a dangling reference.
    unzipper_.OnChange = nullptr;
  }
}

TEST_F(UnzipperTest, BaseDirectoryIsNormalisedOnlyByAnOpenArchive) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  const std::string withSlash = Out().string() + "\\";
  unzipper_.SetBaseDirectory(withSlash);
  // With no archive open the component just stores the text, trailing backslash included, and does
  // not check it.
  EXPECT_EQ(unzipper_.GetBaseDirectory(), withSlash);
  // Opening hands the stored directory to the archive, and from then on the component returns the
  // archive's form, without the backslash.
  unzipper_.OpenArchive(file);
  EXPECT_EQ(unzipper_.GetBaseDirectory(), Out().string());
  unzipper_.SetBaseDirectory(withSlash);
  EXPECT_EQ(unzipper_.GetBaseDirectory(), Out().string());
  EXPECT_EQ(unzipper_.GetZipArchive()->GetBaseDirectory(), Out().string());
  EXPECT_RAISE_CODE(unzipper_.SetBaseDirectory((dir_ / "nope").string()), EAbNoSuchDirectory, 19,
                    "Directory does not exist");
  // A refused directory must not disturb the one in force.
  EXPECT_EQ(unzipper_.GetBaseDirectory(), Out().string());
}

TEST_F(UnzipperTest, MissingBaseDirectoryFailsTheOpeningAndLeavesTheArchiveBare) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  // Accepted without complaint, because nothing is checked until an archive receives it. The
  // failure surfaces in OpenArchive.
  unzipper_.SetBaseDirectory((dir_ / "nope").string());
  unzipper_.SetPassword("pw");
  int changes = 0;
  unzipper_.OnChange = [&](TObject&) { ++changes; };
  EXPECT_RAISE_CODE(unzipper_.OpenArchive(file), EAbNoSuchDirectory, 19,
                    "Directory does not exist");
  // The archive object stays in place after the exception, but the opening stopped at the base
  // directory. The checks below show what had not happened by then: no entries loaded, no
  // password, helper or OnLoad handler passed on, no OnChange fired. A change in the order of the
  // opening steps would show up here.
  TAbZipArchive* zip = unzipper_.GetZipArchive();
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->GetItemCount(), 0);
  EXPECT_EQ(zip->GetPassword(), "");
  EXPECT_FALSE(zip->ExtractHelper);
  EXPECT_FALSE(zip->OnLoad);
  EXPECT_EQ(changes, 0);
}

TEST_F(UnzipperTest, SettingsReachTheOpenArchive) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  unzipper_.SetPassword("before");
  // Unlike the default of 3, so the value found in the archive must be the one set here. The empty
  // option set on the next line differs from the default {eoCreateDirs} for the same reason.
  unzipper_.SetPasswordRetries(5);
  unzipper_.SetExtractOptions({});
  unzipper_.OpenArchive(file);
  // The reference stays valid for the rest of the test because the archive is neither closed nor
  // reopened.
  TAbZipArchive& zip = *unzipper_.GetZipArchive();
  EXPECT_EQ(zip.GetPassword(), "before");
  EXPECT_EQ(zip.GetPasswordRetries(), 5);
  EXPECT_EQ(zip.GetExtractOptions(), TAbExtractOptions{});
  // Without a base directory of its own the archive extracts to the current directory.
  EXPECT_EQ(zip.GetBaseDirectory(), "");
  // From here the setters must pass straight through to the archive that is already open; before,
  // the values were only stored until the opening.
  unzipper_.SetPassword("after");
  unzipper_.SetPasswordRetries(1);
  unzipper_.SetExtractOptions({eoRestorePath});
  EXPECT_EQ(zip.GetPassword(), "after");
  EXPECT_EQ(zip.GetPasswordRetries(), 1);
  EXPECT_EQ(zip.GetExtractOptions(), TAbExtractOptions{eoRestorePath});
}

TEST_F(UnzipperTest, DesignTimeOpensNothing) {
  const std::string file = MakeArchive({Stored("a.txt", "a")});
  // In design mode the file name is kept as a property, but the file is not opened even though it
  // exists.
  unzipper_.SetDesigning(true);
  unzipper_.OpenArchive(file);
  EXPECT_EQ(unzipper_.GetFileName(), file);
  EXPECT_EQ(unzipper_.GetZipArchive(), nullptr);
}

TEST_F(UnzipperTest, LoadedFiresOnChange) {
  int changes = 0;
  unzipper_.OnChange = [&](TObject&) { ++changes; };
  // The end of loading must fire the event once, even with no file name set.
  unzipper_.BeginLoading();
  unzipper_.EndLoading();
  EXPECT_EQ(changes, 1);
}

TEST_F(UnzipperTest, EventsComeFromTheComponent) {
  // One entry for each outcome: a.bin succeeds and is large enough to report progress, b.txt
  // carries a wrong CRC and fails, and c.txt is refused by the confirm handler.
  const std::string file =
      MakeArchive({Stored("a.bin", std::string(70000, 'a')),
                   Stored("b.txt", "b", [](Entry& e) { e.crc = 1; }), Stored("c.txt", "c")});
  int loads = 0;
  unzipper_.OnLoad = [&](TObject& sender) {
    EXPECT_EQ(&sender, &unzipper_);
    ++loads;
  };
  std::vector<int> progress;
  unzipper_.OnArchiveProgress = [&](TObject& sender, uint8_t p, bool&) {
    EXPECT_EQ(&sender, &unzipper_);
    progress.push_back(p);
  };
  int itemProgress = 0;
  unzipper_.OnArchiveItemProgress = [&](TObject& sender, TAbArchiveItem&, uint8_t, bool&) {
    EXPECT_EQ(&sender, &unzipper_);
    ++itemProgress;
  };
  std::vector<std::string> confirmed;
  unzipper_.OnConfirmProcessItem = [&](TObject& sender, TAbArchiveItem& item, TAbProcessType type,
                                       bool& confirm) {
    EXPECT_EQ(&sender, &unzipper_);
    EXPECT_EQ(type, ptExtract);
    confirmed.push_back(item.GetFileName());
    // A refused entry has been asked about but is neither extracted nor reported as a failure.
    confirm = item.GetFileName() != "c.txt";
  };
  RecordFailures();
  unzipper_.SetBaseDirectory(Out().string());
  unzipper_.OpenArchive(file);
  EXPECT_EQ(loads, 1);
  progress.clear();  // loading reports its own progress
  unzipper_.ExtractFiles("*.*");
  EXPECT_EQ(confirmed, (std::vector<std::string>{"a.bin", "b.txt", "c.txt"}));
  // One report per entry, rounded down: 100/3 = 33, 200/3 = 66, 300/3 = 100, then one more 100.
  // The failed b.txt and the refused c.txt count as well.
  EXPECT_EQ(progress, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_GT(itemProgress, 0);
  EXPECT_EQ(failures_, std::vector<std::string>{"b.txt:23"});
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"a.bin"});
}

TEST_F(UnzipperTest, OverwriteRefusedKeepsTheExistingFile) {
  const std::string file = MakeArchive({Stored("a.txt", "new")});
  WriteFile(Out() / "a.txt", "old");
  std::vector<std::string> asked;
  // Unlike the other events this one has no sender, and the name is passed by reference.
  unzipper_.OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
    asked.push_back(name);
    confirm = false;
  };
  unzipper_.SetBaseDirectory(Out().string());
  unzipper_.OpenArchive(file);
  unzipper_.ExtractFiles("*.*");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(ReadFile(Out() / "a.txt"), "old");
}

// Builds a stored entry encrypted with the classic ZIP cipher. The check byte is the top byte of
// the plain text's CRC-32, so a CRC of 0x12345678 gives 0x12; the reader compares it to reject
// most wrong passwords before extracting.
Entry Encrypted(const std::string& name, const std::string& plain, const std::string& password) {
  const uint32_t crc = zip_test::Crc32(plain);
  return Stored(name, EncryptEntryData(password, plain, static_cast<uint8_t>(crc >> 24)),
                [&](Entry& e) {
                  // Bit 0 of the flags marks the entry as encrypted. CRC and size must describe
                  // the plain text, whereas the stored bytes are encrypted and preceded by the
                  // encryption header.
                  e.flag = 0x0001;
                  e.crc = crc;
                  e.uncompressedSize = uint32_t(plain.size());
                });
}

TEST_F(UnzipperTest, PasswordAnswerIsKeptForTheFollowingEntries) {
  const std::string file = MakeArchive(
      {Encrypted("one.txt", "first secret", "pw"), Encrypted("two.txt", "second secret", "pw")});
  std::vector<std::string> asked;
  unzipper_.OnNeedPassword = [&](TObject& sender, std::string& password) {
    EXPECT_EQ(&sender, &unzipper_);
    // Recorded before the answer overwrites it, so the list shows which password was in force at
    // each question.
    asked.push_back(password);
    password = "pw";
  };
  RecordFailures();
  unzipper_.SetBaseDirectory(Out().string());
  unzipper_.OpenArchive(file);
  unzipper_.ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  // A single question, asked with the initial empty password: the answer must be reused for
  // two.txt. It is also written back to both the component and the archive, as the next two lines
  // check.
  EXPECT_EQ(asked, std::vector<std::string>{""});
  EXPECT_EQ(unzipper_.GetPassword(), "pw");
  EXPECT_EQ(unzipper_.GetZipArchive()->GetPassword(), "pw");
  EXPECT_EQ(ReadFile(Out() / "two.txt"), "second secret");
}

TEST_F(UnzipperTest, InstallerRoadFlattensAndDropsWhatFailsSilently) {
  // As the installer's form stores it: no options, no handlers.
  const std::string file =
      MakeArchive({Stored("setup/web.exe", "MZ program"), Stored("setup/", ""),
                   Stored("data/deep/web.w02", "data"), Encrypted("locked.txt", "secret", "pw")});
  unzipper_.SetExtractOptions({});
  unzipper_.OpenArchive(file);
  // Set after the opening here, so the archive checks and takes it at once.
  unzipper_.SetBaseDirectory(Out().string());
  unzipper_.ExtractFiles("*.*");
  unzipper_.CloseArchive();
  // Paths are dropped, "setup/" yields no file, and locked.txt fails for want of a password. With
  // no failure handler that must not raise out of ExtractFiles.
  EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"web.exe", "web.w02"}));
  EXPECT_EQ(ReadFile(Out() / "web.exe"), "MZ program");
}

TEST_F(UnzipperTest, ExtractToStreamDeliversTheData) {
  const std::string file = MakeArchive(
      {Stored("a.txt", "alpha"), Stored("b.txt", DeflateFixedLiterals("bravo"), [](Entry& e) {
         // The entry was built from the deflated bytes, so the method (8, deflate), CRC and size
         // have to be set to match "bravo", which is 5 characters long.
         e.method = 8;
         e.crc = zip_test::Crc32("bravo");
         e.uncompressedSize = 5;
       })});
  unzipper_.OpenArchive(file);
  for (const auto& [name, text] : {std::pair{"a.txt", "alpha"}, std::pair{"b.txt", "bravo"}}) {
    // A fresh stream for each entry, so that the comparison sees this entry's bytes alone.
    TMemoryStream out;
    unzipper_.ExtractToStream(name, out);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), text);
  }
}

TEST_F(UnzipperTest, TestTaggedItemsStopsAtTheFirstDamagedEntry) {
  const std::string file = MakeArchive(
      {Stored("good.txt", "fine"), Stored("bad.txt", "oops", [](Entry& e) { e.crc = 7; })});
  unzipper_.OpenArchive(file);
  unzipper_.TagItems("good.txt");
  // Only good.txt is tagged, so the damaged entry is not looked at and nothing is raised.
  unzipper_.TestTaggedItems();
  unzipper_.TagItems("*.*");
  // Unlike extraction, a test lets the error out to the caller instead of reporting it through an
  // event.
  EXPECT_RAISE_CODE(unzipper_.TestTaggedItems(), EAbZipBadCRC, 23, "Failed CRC Check");
  EXPECT_TRUE(FilesBelow(Out()).empty());
}

// Entries whose data would produce far more than they declare: the output stops at the
// declared size (plus at most one output buffer), the entry fails its CRC check, and no file
// is left. 1 KiB is declared in each case.
TEST_F(UnzipperTest, OutputIsBoundedByTheDeclaredSize) {
  constexpr uint32_t kDeclared = 1024;
  constexpr int64_t kOutputBuffer = 32768;
  // 4161790 matches of 258 bytes: 1 GiB of zeros from 1.5 MiB of deflate data.
  const std::string bomb = DeflateZeroBomb(4161790);
  // 1 MiB of stored data, 1024 times the declared size: the limit must hold for plain copying as
  // well as for inflating.
  const std::string stored(1 << 20, 's');
  const std::string file = MakeArchive({Stored("bomb.bin", bomb,
                                               [&](Entry& e) {
                                                 e.method = 8;
                                                 e.crc = 0x5EED5EED;
                                                 e.uncompressedSize = kDeclared;
                                               }),
                                        Stored("long.bin", stored,
                                               [&](Entry& e) {
                                                 // The CRC of the whole 1 MiB. An extraction that
                                                 // ignored the declared size would pass the check, so
                                                 // the expected failure shows that the output was
                                                 // cut.
                                                 e.crc = zip_test::Crc32(stored);
                                                 e.uncompressedSize = kDeclared;
                                               }),
                                        // The CRC-32 of the first 1 KiB: what is kept would
                                        // pass a CRC check, yet the data goes on.
                                        Stored("bomb-prefix.bin", bomb,
                                               [&](Entry& e) {
                                                 e.method = 8;
                                                 e.crc =
                                                     zip_test::Crc32(std::string(kDeclared, '\0'));
                                                 e.uncompressedSize = kDeclared;
                                               }),
                                        Stored("long-prefix.bin", stored, [&](Entry& e) {
                                          e.crc = zip_test::Crc32(stored.substr(0, kDeclared));
                                          e.uncompressedSize = kDeclared;
                                        })});
  RecordFailures();
  unzipper_.SetBaseDirectory(Out().string());
  unzipper_.OpenArchive(file);
  for (const char* name : {"bomb.bin", "long.bin", "bomb-prefix.bin", "long-prefix.bin"}) {
    SCOPED_TRACE(name);
    CountingStream sink;
    // The handler only appends, so the list is emptied to leave this entry's failure alone in it.
    failures_.clear();
    unzipper_.ExtractToStream(name, sink);
    // At most 1024 + 32768 = 33792 bytes, against the 1 GiB or 1 MiB that the data would give.
    EXPECT_LE(sink.written, kDeclared + kOutputBuffer);
    // With a handler installed the failure is reported through the event, and ExtractToStream
    // returns normally.
    EXPECT_EQ(failures_, std::vector<std::string>{std::string(name) + ":23"});
  }
  failures_.clear();
  unzipper_.ExtractFiles("*.*");
  // The run goes on after each failure, so all four are reported, in archive order.
  EXPECT_EQ(failures_, (std::vector<std::string>{"bomb.bin:23", "long.bin:23", "bomb-prefix.bin:23",
                                                 "long-prefix.bin:23"}));
  EXPECT_TRUE(FilesBelow(Out()).empty());
}

}  // namespace
