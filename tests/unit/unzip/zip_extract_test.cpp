// Extraction and testing of single entries (AbUnzip, AbUnzipToStream, AbTestZipItem,
// InflateStream) on archives written byte by byte by the test writer.
#include "unzip/zip_extract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/exceptions.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/sync.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/zip/extract_test_support.h"
#include "tests/unit/zip/zip_test_writer.h"
#include "zip/zip_archive.h"
#include "zip/zip_decoder.h"

namespace {

using namespace extract_test;
using zip_test::Entry;

// Offsets of fields in a local file header.
constexpr size_t kLfhVersion = 4;
constexpr size_t kLfhFlag = 6;
constexpr size_t kLfhTime = 10;
constexpr size_t kLfhDate = 12;
constexpr size_t kLfhCrc = 14;
constexpr size_t kLfhCompressed = 18;
constexpr size_t kLfhUncompressed = 22;
constexpr size_t kLfhName = 30;

constexpr uint16_t kTime = 0x6000;

Entry Encrypted(const std::string& name, const std::string& plain, const std::string& password,
                uint16_t flag = 0x0001, std::optional<uint8_t> checkByte = std::nullopt) {
  const uint32_t crc = zip_test::Crc32(plain);
  const uint8_t check = checkByte.value_or(static_cast<uint8_t>(crc >> 24));
  Entry e = Stored(name, EncryptEntryData(password, plain, check));
  e.flag = flag;
  e.time = kTime;
  e.crc = crc;
  e.uncompressedSize = uint32_t(plain.size());
  return e;
}

// One archive on disk, loaded, with the per-entry procedures installed and the base directory
// at out/.
class ExtractTest : public testing::Test {
protected:
  void Open(const std::vector<Entry>& entries, TAbExtractOptions options = {}) {
    OpenBytes(zip_test::Build(entries), options);
  }
  void OpenBytes(const std::string& bytes, TAbExtractOptions options = {}) {
    archive_.reset();
    WriteFile(dir_ / "in.zip", bytes);
    fs::create_directories(Out());
    archive_ =
        std::make_unique<TAbZipArchive>((dir_ / "in.zip").string(), fmOpenRead | fmShareDenyNone);
    archive_->Load();
    archive_->SetBaseDirectory(Out().string());
    archive_->SetExtractOptions(options);
    archive_->ExtractHelper = [](TObject& sender, TAbArchiveItem& item, const std::string& name) {
      AbUnzip(sender, dynamic_cast<TAbZipItem&>(item), name);
    };
    archive_->OnProcessItemFailure = [this](TObject&, TAbArchiveItem& item, TAbProcessType,
                                            TAbErrorClass errorClass, int32_t code) {
      failures_.push_back({item.GetFileName(), errorClass, code});
    };
  }
  TAbZipArchive& Archive() { return *archive_; }
  TAbZipItem& Item(int32_t i) { return *archive_->GetItem(i); }
  fs::path Out() const { return dir_ / "out"; }
  void Unzip(int32_t i) { AbUnzip(*archive_, Item(i), Item(i).GetFileName()); }

  struct Failure {
    std::string name;
    TAbErrorClass errorClass;
    int32_t code;
  };
  ScratchDir dir_;
  std::unique_ptr<TAbZipArchive> archive_;
  std::vector<Failure> failures_;
};

TEST_F(ExtractTest, FlattenedNamesShareOneFileAfterAskingToOverwrite) {
  Open({Stored("a/readme.txt", "first"), Stored("b/readme.txt", "second")});
  std::vector<std::string> asked;
  Archive().OnConfirmOverwrite = [&](std::string& name, bool&) { asked.push_back(name); };
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Out().string() + "\\readme.txt");
  EXPECT_EQ(ReadFile(Out() / "readme.txt"), "second");
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"readme.txt"});
}

TEST_F(ExtractTest, OverwriteRefusedKeepsTheFileAndReportsNothing) {
  Open({Stored("a/readme.txt", "first"), Stored("b/readme.txt", "second")});
  Archive().OnConfirmOverwrite = [](std::string&, bool& confirm) { confirm = false; };
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(ReadFile(Out() / "readme.txt"), "first");
}

TEST_F(ExtractTest, OverwriteHandlerMayChooseAnotherName) {
  Open({Stored("readme.txt", "new")});
  WriteFile(Out() / "readme.txt", "old");
  const std::string other = (dir_ / "elsewhere.txt").string();
  Archive().OnConfirmOverwrite = [&](std::string& name, bool&) { name = other; };
  Unzip(0);
  EXPECT_EQ(ReadFile(Out() / "readme.txt"), "old");
  EXPECT_EQ(ReadFile(other), "new");
}

TEST_F(ExtractTest, StoredPathsNeedCreateDirsForMissingDirectories) {
  Open({Stored("docs/a.txt", "text")}, {eoRestorePath});
  Archive().ExtractFiles("*.*");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].errorClass, ecArchive);
  EXPECT_EQ(failures_[0].code, 19);  // Directory does not exist
  EXPECT_FALSE(fs::exists(Out() / "docs"));

  failures_.clear();
  Archive().SetExtractOptions({eoRestorePath, eoCreateDirs});
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(ReadFile(Out() / "docs" / "a.txt"), "text");
}

// A thread remembers the directories its entries found or made, as a hint only: whatever
// became of them since, its next run ends as that of a thread that never saw them does. The
// reference is the same run on a new thread.
TEST_F(ExtractTest, RememberedDirectoriesThatChangedDecideAsUnseenOnes) {
  const std::vector<Entry> entries = {Stored("docs/sub/a.txt", "one"), Stored("docs/b.txt", "two"),
                                      Stored("top.txt", "three")};
  struct Case {
    const char* label;
    std::function<void(const fs::path& out)> change;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}},
      {"directory removed", [](const fs::path& out) { fs::remove_all(out / "docs"); }},
      {"inner directory removed", [](const fs::path& out) { fs::remove_all(out / "docs" / "sub"); }},
      {"base directory removed", [](const fs::path& out) { fs::remove_all(out); }},
      {"directory now a file",
       [](const fs::path& out) {
         fs::remove_all(out / "docs");
         WriteFile(out / "docs", "file");
       }},
      {"inner directory now a file",
       [](const fs::path& out) {
         fs::remove_all(out / "docs" / "sub");
         WriteFile(out / "docs" / "sub", "file");
       }},
  };
  const TAbExtractOptions optionSets[] = {{eoRestorePath, eoCreateDirs}, {eoRestorePath}, {}};
  struct Outcome {
    std::vector<std::tuple<std::string, int, int32_t>> failures;
    std::map<std::string, std::string> files;
    std::string raised;
  };
  for (const Case& c : cases) {
    for (const TAbExtractOptions& options : optionSets) {
      SCOPED_TRACE(std::string(c.label) + ", options " + std::to_string(options.Contains(eoRestorePath)) +
                   std::to_string(options.Contains(eoCreateDirs)));
      auto run = [&](bool onNewThread) {
        fs::remove_all(Out());
        Open(entries, {eoRestorePath, eoCreateDirs});
        Archive().ExtractFiles("*.*");  // on this thread: its directories are remembered here
        c.change(Out());
        Archive().SetExtractOptions(options);
        failures_.clear();
        Outcome outcome;
        auto extract = [&] {
          try {
            Archive().ExtractFiles("*.*");
          } catch (const std::exception& e) {
            outcome.raised = e.what();
          }
        };
        if (onNewThread) {
          TThreadHandle thread(extract);  // waits for it when it goes
        } else {
          extract();
        }
        for (const Failure& f : failures_)
          outcome.failures.emplace_back(f.name, int(f.errorClass), f.code);
        if (fs::exists(Out()))
          for (const std::string& name : FilesBelow(Out())) outcome.files[name] = ReadFile(Out() / name);
        return outcome;
      };
      const Outcome remembered = run(false);
      const Outcome unseen = run(true);
      EXPECT_EQ(remembered.failures, unseen.failures);
      EXPECT_EQ(remembered.files, unseen.files);
      EXPECT_EQ(remembered.raised, unseen.raised);
    }
  }
}

TEST_F(ExtractTest, VersionNeededLooksAtTheLowByteOnly) {
  Open({Stored("ok.txt", "x", [](Entry& e) { e.versionNeeded = 0x0B14; }),
        Stored("new.txt", "y", [](Entry& e) { e.versionNeeded = 0x0019; })});
  Archive().ExtractFiles("*.*");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "new.txt");
  EXPECT_EQ(failures_[0].code, 1);  // newer version required
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"ok.txt"});
}

TEST_F(ExtractTest, DamagedStoredDataFailsTheCrcAndTheNextEntryIsExtracted) {
  std::string bytes =
      zip_test::Build({Stored("bad.txt", "some stored data"), Stored("good.txt", "fine")});
  bytes[kLfhName + 7 + 3] ^= 0x01;  // a byte of bad.txt's data
  OpenBytes(bytes);
  WriteFile(Out() / "bad.txt", "an older file, kept: nothing verified replaced it");
  Archive().ExtractFiles("*.*");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "bad.txt");
  EXPECT_EQ(failures_[0].code, 23);  // Failed CRC Check
  EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"bad.txt", "good.txt"}));
  EXPECT_EQ(ReadFile(Out() / "bad.txt"), "an older file, kept: nothing verified replaced it");
}

TEST_F(ExtractTest, FailedEntryLeavesTheFileItWasAllowedToReplace) {
  const std::string plain = "the entry's new contents, long enough to be cut in two halves";
  const std::string deflated = DeflateFixedLiterals(plain);
  std::string flipped = zip_test::Build({Stored("x.txt", plain)});
  flipped[kLfhName + 5 + 10] ^= 0x04;  // a byte of the stored data
  const struct {
    const char* what;
    std::string bytes;
    int32_t code;  // ecArchive code, or -1: any failure
  } cases[] = {
      {"wrong password", zip_test::Build({Encrypted("x.txt", plain, "right")}), 4},
      {"unsupported version",
       zip_test::Build({Stored("x.txt", plain, [](Entry& e) { e.versionNeeded = 45; })}), 1},
      {"unsupported method",
       zip_test::Build({Stored("x.txt", plain, [](Entry& e) { e.method = 12; })}), 2},
      {"flipped stored byte", flipped, 23},
      {"truncated data",
       zip_test::Build({Stored("x.txt", deflated.substr(0, deflated.size() / 2),
                               [&](Entry& e) {
                                 e.method = 8;
                                 e.crc = zip_test::Crc32(plain);
                                 e.uncompressedSize = uint32_t(plain.size());
                               })}),
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    failures_.clear();
    OpenBytes(c.bytes);
    Archive().SetPassword("wrong");
    WriteFile(Out() / "x.txt", "old bytes");
    int asked = 0;
    Archive().OnConfirmOverwrite = [&](std::string&, bool& confirm) {
      ++asked;
      confirm = true;
    };
    Archive().ExtractFiles("*.*");
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(failures_.size(), 1u);
    if (c.code >= 0) EXPECT_EQ(failures_[0].code, c.code);
    EXPECT_EQ(ReadFile(Out() / "x.txt"), "old bytes");
    EXPECT_EQ(FilesBelow(dir_.Path() / "out"), std::set<std::string>{"x.txt"});  // no temporary
  }
}

TEST_F(ExtractTest, VerifiedEntryReplacesTheFileAndLeavesNothingElse) {
  Open({Stored("x.txt", "new bytes"), Stored("sub/y.txt", "more")}, {eoRestorePath, eoCreateDirs});
  WriteFile(Out() / "x.txt", "old bytes, longer than the new ones");
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(ReadFile(Out() / "x.txt"), "new bytes");
  EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"sub/y.txt", "x.txt"}));
}

// What stands in the target's place decides the road: nothing (the file is made under its own
// name, nobody is asked), a file (asked, replaced only by a verified entry) or a directory
// (refused, whatever is in it kept). Each case runs with an entry that verifies and with one
// whose data is damaged; the outcome is the file set, the text of x.txt and the questions.
TEST_F(ExtractTest, WhatStandsInTheTargetsPlaceDecidesTheOutcome) {
  const std::string fresh = "the entry's own bytes";
  std::string damaged = zip_test::Build({Stored("x.txt", fresh)});
  damaged[kLfhName + 5 + 4] ^= 0x01;  // a byte of the stored data
  using Setup = std::function<void(const fs::path& out)>;
  const Setup nothing = [](const fs::path&) {};
  const Setup file = [](const fs::path& out) { WriteFile(out / "x.txt", "old"); };
  const Setup readOnlyFile = [](const fs::path& out) {
    WriteFile(out / "x.txt", "old");
    fs::permissions(out / "x.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  const Setup directory = [](const fs::path& out) {
    WriteFile(out / "x.txt" / "inner.txt", "inside");
  };
  struct Case {
    const char* what;
    Setup before;
    bool handler;  // an OnConfirmOverwrite handler is set
    bool confirm;  // its answer
    int asked;
    // For the verified and the damaged entry: x.txt's text afterwards ("" when there is none, or
    // it is a directory) and the files below out/.
    std::string verified;
    std::set<std::string> verifiedFiles;
    std::string failed;
    std::set<std::string> failedFiles;
  };
  const std::set<std::string> x = {"x.txt"};
  const std::set<std::string> inner = {"x.txt/inner.txt"};
  const Case cases[] = {
      {"nothing there", nothing, true, true, 0, fresh, x, "", {}},
      {"nothing there, no handler", nothing, false, true, 0, fresh, x, "", {}},
      {"a file, replacing confirmed", file, true, true, 1, fresh, x, "old", x},
      {"a file, replacing refused", file, true, false, 1, "old", x, "old", x},
      {"a file, no handler", file, false, true, 0, fresh, x, "old", x},
      {"a read-only file", readOnlyFile, true, true, 1, fresh, x, "old", x},
      {"a directory", directory, true, true, 0, "", inner, "", inner},
  };
  for (const Case& c : cases) {
    for (const bool verifies : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (verifies ? ", verified entry" : ", damaged entry"));
      failures_.clear();
      archive_.reset();
      // A read-only file would stop the removal on Windows.
      if (fs::exists(Out()))
        for (const auto& e : fs::recursive_directory_iterator(Out()))
          fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
      fs::remove_all(Out());
      OpenBytes(verifies ? zip_test::Build({Stored("x.txt", fresh)}) : damaged);
      c.before(Out());
      const bool wasThere = fs::exists(Out() / "x.txt");
      int asked = 0;
      if (c.handler) {
        Archive().OnConfirmOverwrite = [&](std::string& name, bool& confirm) {
          EXPECT_EQ(name, Out().string() + "\\x.txt");
          ++asked;
          confirm = c.confirm;
        };
      }
      Archive().ExtractFiles("*.*");
      EXPECT_EQ(asked, c.asked);
      const std::string& text = verifies ? c.verified : c.failed;
      EXPECT_EQ(FilesBelow(Out()), verifies ? c.verifiedFiles : c.failedFiles);
      if (!text.empty()) EXPECT_EQ(ReadFile(Out() / "x.txt"), text);
      const bool refused = c.handler && !c.confirm && wasThere;
      if (fs::is_directory(Out() / "x.txt")) {
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_EQ(failures_[0].errorClass, ecFileCreateError);
      } else if (verifies || refused) {
        EXPECT_TRUE(failures_.empty());
      } else {
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_EQ(failures_[0].code, 23);  // Failed CRC Check
      }
      // A file written by this entry carries the entry's time (2025-01-01 12:00:00, local).
      if (text == fresh) {
        std::tm tm{};
        tm.tm_year = 125;
        tm.tm_mday = 1;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(Out() / "x.txt"))
                .time_since_epoch());
        EXPECT_EQ(seconds.count(), static_cast<int64_t>(mktime(&tm)));
      }
    }
  }
}

// Entries that land on one file in turn: the first makes it, each later one finds it there and
// is asked about it; a damaged later one leaves what the one before it wrote.
TEST_F(ExtractTest, LaterEntriesOfOneFileFindTheEarlierOnesFile) {
  std::string bytes = zip_test::Build({Stored("a/x.txt", "first"), Stored("b/x.txt", "second"),
                                       Stored("c/x.txt", "third, damaged")});
  bytes[bytes.find("third, damaged")] ^= 0x01;
  OpenBytes(bytes);
  int asked = 0;
  Archive().OnConfirmOverwrite = [&](std::string&, bool&) { ++asked; };
  Archive().ExtractFiles("*.*");
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "c/x.txt");
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"x.txt"});
  EXPECT_EQ(ReadFile(Out() / "x.txt"), "second");
}

TEST_F(ExtractTest, LoadingAgainReplacesTheEntries) {
  Open({Stored("a.txt", "a"), Stored("dir/b.txt", "b")});
  Archive().Load();
  ASSERT_EQ(Archive().GetItemCount(), 2);
  EXPECT_EQ(Item(0).GetFileName(), "a.txt");
  EXPECT_EQ(Item(1).GetFileName(), "dir/b.txt");
  int asked = 0;
  Archive().OnConfirmOverwrite = [&](std::string&, bool&) { ++asked; };
  Archive().ExtractFiles("*.*");
  EXPECT_EQ(asked, 0);  // each entry extracted once
  EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ExtractTest, OnlyDosAttributesOfDosHostsReachTheFile) {
  // Info-ZIP on Unix: mode r--r--r-- in the high word and the read-only bit below; a mode with
  // bits that are hidden and system attributes to Windows; a read-only entry made on DOS.
  const auto entries = [](const std::string& data) {
    return std::vector<Entry>{
        Stored("unix_ro.txt", data,
               [](Entry& e) {
                 e.versionMadeBy = 0x031E;
                 e.externalAttributes = 0x81240001;
               }),
        Stored("unix_mode.txt", data,
               [](Entry& e) {
                 e.versionMadeBy = 0x0317;
                 e.externalAttributes = 0x81FF0006;
               }),
        Stored("dos_ro.txt", data, [](Entry& e) { e.externalAttributes = 0x21; }),
        Stored("ntfs_hidden.txt", data,
               [](Entry& e) {
                 e.versionMadeBy = 0x0A14;
                 e.externalAttributes = 0x00000022;
               }),
    };
  };
  const std::string names[] = {"unix_ro.txt", "unix_mode.txt", "dos_ro.txt", "ntfs_hidden.txt"};
  for (const char* data : {"first run", "second run"}) {
    SCOPED_TRACE(data);
    Open(entries(data));
    Archive().ExtractFiles("*.*");
    EXPECT_TRUE(failures_.empty());
    for (const std::string& n : names) EXPECT_EQ(ReadFile(Out() / n), data) << n;
  }
  const auto attr = [&](const std::string& n) { return FileGetAttr((Out() / n).string()); };
  EXPECT_EQ(attr("unix_ro.txt") & (faReadOnly | faHidden | faSysFile), 0);
  EXPECT_EQ(attr("unix_mode.txt") & (faReadOnly | faHidden | faSysFile), 0);
  EXPECT_NE(attr("dos_ro.txt") & faReadOnly, 0);
#ifdef _WIN32
  EXPECT_NE(attr("ntfs_hidden.txt") & faHidden, 0);
#endif
  EXPECT_TRUE(DeleteFile((Out() / "unix_ro.txt").string()));
  EXPECT_TRUE(DeleteFile((Out() / "unix_mode.txt").string()));
  // A read-only DOS entry stays read-only; cleared, it can be deleted.
  EXPECT_EQ(FileSetAttr((Out() / "dos_ro.txt").string(), faArchive), 0);
  EXPECT_TRUE(DeleteFile((Out() / "dos_ro.txt").string()));
}

TEST_F(ExtractTest, FailuresOfOneEntryAreReportedWithTheirCodes) {
  std::string badSignature = zip_test::Build({Stored("x.txt", "x")});
  badSignature[0] = 'Q';
  const struct {
    const char* what;
    std::string bytes;
    int32_t code;
  } cases[] = {
      {"unsupported method",
       zip_test::Build({Stored("x.txt", "x", [](Entry& e) { e.method = 9; })}), 2},
      {"local header signature", badSignature, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    failures_.clear();
    OpenBytes(c.bytes);
    Archive().ExtractFiles("*.*");
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0].code, c.code);
    EXPECT_TRUE(FilesBelow(Out()).empty());
  }
}

TEST_F(ExtractTest, StreamTargetsAreCheckedBeforeAnythingIsRead) {
  Open({Stored("x.txt", "x")});
  EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), nullptr), EAbBadStream, 21,
                    "Cannot truncate this type of stream");
}

// A memory stream that remembers its size when the first byte arrives.
class SizeAtFirstWrite : public TMemoryStream {
public:
  int32_t Write(const void* buffer, int32_t count) override {
    if (sizeAtFirstWrite < 0) sizeAtFirstWrite = Size();
    return TMemoryStream::Write(buffer, count);
  }
  int32_t sizeAtFirstWrite = -1;
};

TEST_F(ExtractTest, MemoryStreamIsPresizedToTheDeclaredSize) {
  const std::string data(5000, 'm');
  Open({Stored("m.bin", data)});
  SizeAtFirstWrite out;
  AbUnzipToStream(Archive(), Item(0), &out);
  EXPECT_EQ(out.sizeAtFirstWrite, 5000);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), data);
}

TEST_F(ExtractTest, PresizedMemoryStreamKeepsOnlyWhatWasWritten) {
  // Data that ends short of its declared size but matches its CRC-32 (an empty stored entry
  // declaring 244 bytes, found by the whole-road fuzz target): what comes back is what was
  // written, never presized padding.
  Open({Stored("dir/", "", [](Entry& e) { e.uncompressedSize = 244; }),
        Stored("abc.txt", "abc", [](Entry& e) { e.uncompressedSize = 10; })});
  TMemoryStream empty;
  AbUnzipToStream(Archive(), Item(0), &empty);
  EXPECT_EQ(empty.Size(), 0);
  TMemoryStream short3;
  AbUnzipToStream(Archive(), Item(1), &short3);
  EXPECT_EQ(std::string(short3.Bytes().begin(), short3.Bytes().end()), "abc");
}

TEST_F(ExtractTest, ForgedSizeDoesNotPresizeBeyondWhatTheDataCanHold) {
  // 3 bytes of stored data declaring 2 GiB - 1: presizing must not allocate that.
  Open({Stored("m.bin", "abc", [](Entry& e) {
    e.crc = 0;
    e.uncompressedSize = 0x7FFFFFFFu;
  })});
  SizeAtFirstWrite out;
  EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), &out), EAbZipBadCRC, 23,
                    "Failed CRC Check");
  EXPECT_LE(out.sizeAtFirstWrite, 3 * 1032 + 65536);
}

TEST_F(ExtractTest, ForgedCompressedSizeDoesNotPresizeEither) {
  // The compressed size claims 1.8 GB as well: only the bytes the archive holds count.
  Open({Stored("m.bin", "abc", [](Entry& e) {
    e.crc = 0;
    e.compressedSize = 1850306665u;
    e.uncompressedSize = 1768710518u;
  })});
  SizeAtFirstWrite out;
  // The data ends long before its declared size: the engine runs out of input.
  EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), &out), EAbReadError, 29,
                    "Error reading archive");
  EXPECT_LE(out.sizeAtFirstWrite, 200 * 1032 + 65536);
}

TEST_F(ExtractTest, LargeDeclaredSizesGrowTheMemoryStreamAsTheDataArrives) {
  // 40 KB of deflate data that may well expand 1032 to 1; the declared size claims 2 GiB - 1.
  const std::string bomb = DeflateZeroBomb(100000);
  Open({Stored("z.bin", bomb, [](Entry& e) {
    e.method = 8;
    e.crc = 0;
    e.uncompressedSize = 0x7FFFFFFFu;
  })});
  SizeAtFirstWrite out;
  EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), &out), EAbZipBadCRC, 23,
                    "Failed CRC Check");
  EXPECT_LE(out.sizeAtFirstWrite, 4 << 20);
}

// A stream that takes at most limit bytes in all.
class ShortWriteStream : public TMemoryStream {
public:
  explicit ShortWriteStream(int32_t limit) : limit_(limit) {}
  int32_t Write(const void* buffer, int32_t count) override {
    const int32_t n = std::min(count, limit_ - Size());
    return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
  }

private:
  int32_t limit_;
};

TEST_F(ExtractTest, ShortWriteIsAStreamFullError) {
  const std::string stored(20000, 's');
  Open({Stored("s.bin", stored),
        Stored("d.bin", DeflateFixedLiterals(std::string(3000, 'd')), [](Entry& e) {
          e.method = 8;
          e.crc = zip_test::Crc32(std::string(3000, 'd'));
          e.uncompressedSize = 3000;
        })});
  for (int32_t i = 0; i < 2; ++i) {
    ShortWriteStream out(1000);
    EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(i), &out), EAbZipStreamFull, 18,
                      "Stream write error");
  }
}

#ifndef _WIN32
// A file size limit makes the file system refuse writes past it, as a full disk would.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

// Data in deflate's stored blocks, at most 65,535 bytes each.
std::string DeflateStoredBlocks(const std::string& data) {
  std::string out;
  for (size_t at = 0; at < data.size() || at == 0;) {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    const auto len = static_cast<uint16_t>(n);
    for (const uint16_t v : {len, static_cast<uint16_t>(~len)}) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>(v >> 8);
    }
    out += data.substr(at, n);
    at += n;
    if (last) break;
  }
  return out;
}

TEST_F(ExtractTest, RoomSetAsideForALargeFileIsGivenBackWhereItsDataEndsShort) {
  // 1.5 MiB of data that declares 3 MiB: the file is what the data made, and keeps no room
  // beyond it on the disk.
  std::string data(3 << 19, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 5);
  Open({Stored("big.bin", DeflateStoredBlocks(data), [&](Entry& e) {
    e.method = 8;
    e.crc = zip_test::Crc32(data);
    e.uncompressedSize = 3 << 20;
  })});
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  const fs::path file = Out() / "big.bin";
  ASSERT_EQ(ReadFile(file), data);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_LT(int64_t{st.st_blocks} * 512, int64_t{2} << 20);
}

TEST_F(ExtractTest, FullDiskFailsTheEntryAndRemovesThePartialFile) {
  Open({Stored("big.bin", std::string(200000, 'b')), Stored("small.txt", "ok")});
  {
    FileSizeLimit limit(65536);
    Archive().ExtractFiles("*.*");
  }
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "big.bin");
  EXPECT_EQ(failures_[0].code, 18);  // Stream write error
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"small.txt"});
}

#endif

// On both backends: the file system's own view (std::filesystem) of the time and the read-only
// bit, and on Windows every attribute bit the entry gives.
TEST_F(ExtractTest, FileGetsTheEntryTimeAndReadOnlyAttribute) {
  // 2025-01-01 12:00:00 local time; attribute 0x23 is read-only + hidden + archive, 0x20
  // archive only, with Unix mode bits (set-id among them) in the high word.
  Open({Stored("ro.txt", "x", [](Entry& e) { e.externalAttributes = 0x23; }),
        Stored("rw.txt", "y", [](Entry& e) { e.externalAttributes = 0x8DA40020; })});
  Archive().ExtractFiles("*.*");
  ASSERT_TRUE(failures_.empty());
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const time_t expected = mktime(&tm);
  for (const char* name : {"ro.txt", "rw.txt"}) {
    const auto written = std::filesystem::last_write_time(Out() / name);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    EXPECT_EQ(seconds.count(), static_cast<int64_t>(expected)) << name;
  }
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(Out() / "ro.txt").permissions() & perms::owner_write,
            perms::none);
  EXPECT_NE(std::filesystem::status(Out() / "rw.txt").permissions() & perms::owner_write,
            perms::none);
#ifdef _WIN32
  EXPECT_EQ(FileGetAttr((Out() / "ro.txt").string()), 0x23);
  EXPECT_EQ(FileGetAttr((Out() / "rw.txt").string()), 0x20);
#else
  // Only the read-only bit is applied: no set-id or other mode bits of the entry reach the file.
  struct stat st {};
  ASSERT_EQ(stat((Out() / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(stat((Out() / "rw.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
#endif
}

// Through the whole road (the archive's loop, AbUnzip, the engine): each entry reports the
// percentages of its own bytes written, once per change. Stored data goes out in chunks of 4096,
// inflated data in flushes of 32768 and at the entry's end.
TEST_F(ExtractTest, ItemProgressReportsEachEntrysOwnPercentages) {
  const std::string deflated(100000, 'd');
  Open({Stored("a.bin", std::string(10000, 'a')),
        Stored("d.txt", DeflateFixedLiterals(deflated),
               [&](Entry& e) {
                 e.method = 8;
                 e.crc = zip_test::Crc32(deflated);
                 e.uncompressedSize = uint32_t(deflated.size());
               }),
        Stored("empty.txt", ""), Stored("f.bin", std::string(4096, 'f'))});
  std::vector<std::pair<std::string, int>> reports;
  Archive().OnArchiveItemProgress = [&](TObject&, TAbArchiveItem& item, uint8_t progress, bool&) {
    reports.emplace_back(item.GetFileName(), progress);
  };
  Archive().ExtractFiles("*.*");
  ASSERT_TRUE(failures_.empty());
  const std::vector<std::pair<std::string, int>> expected = {
      {"a.bin", 40},  {"a.bin", 81},  {"a.bin", 100},  // 4096, 8192, 10000 of 10000
      {"d.txt", 32},  {"d.txt", 65},  {"d.txt", 98},   // 32768, 65536, 98304 of 100000
      {"d.txt", 100}, {"f.bin", 100},                  // empty.txt reports nothing
  };
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(ReadFile(Out() / "d.txt"), deflated);
}

TEST_F(ExtractTest, AbortInsideAnEntryEndsTheOperationAndLeavesTheRestAlone) {
  Open({Stored("a.bin", "a"), Stored("b.bin", std::string(10000, 'b')), Stored("c.bin", "c")});
  WriteFile(Out() / "b.bin", "old b");
  WriteFile(Out() / "c.bin", "old c");
  Archive().OnArchiveItemProgress = [](TObject&, TAbArchiveItem& item, uint8_t, bool& abort) {
    abort = item.GetFileName() == "b.bin";
  };
  EXPECT_RAISE_CODE(Archive().ExtractFiles("*.*"), EAbUserAbort, 9, "Process aborted by user");
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Archive().GetStatus(), asIdle);
  EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"a.bin", "b.bin", "c.bin"}));
  EXPECT_EQ(ReadFile(Out() / "b.bin"), "old b");
  EXPECT_EQ(ReadFile(Out() / "c.bin"), "old c");

  // The archive stays usable.
  Archive().OnArchiveItemProgress = nullptr;
  Archive().ExtractFiles("*.*");
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(ReadFile(Out() / "b.bin"), std::string(10000, 'b'));
  EXPECT_EQ(ReadFile(Out() / "c.bin"), "c");
}

#ifndef _WIN32
// An interruption in the middle of an entry takes along the file that the entry made, and only
// that: a file that stood in the target's place before stays as it was, an entry verified
// before stays, and nothing is left beside them. Each case runs in a child, which the handler
// ends.
TEST_F(ExtractTest, InterruptionTakesOnlyTheFileTheEntryMade) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a file there before" : "nothing there before");
    fs::remove_all(Out());
    Open({Stored("a.txt", "a"), Stored("big.bin", std::string(100000, 'b'))});
    if (existing) WriteFile(Out() / "big.bin", "old");
    const pid_t child = fork();
    if (child == 0) {
      InstallInterruptionCleanup();
      Archive().OnArchiveItemProgress = [](TObject&, TAbArchiveItem& item, uint8_t, bool&) {
        if (item.GetFileName() == "big.bin") raise(SIGTERM);
      };
      Archive().ExtractFiles("*.*");
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    if (existing) {
      EXPECT_EQ(FilesBelow(Out()), (std::set<std::string>{"a.txt", "big.bin"}));
      EXPECT_EQ(ReadFile(Out() / "big.bin"), "old");
    } else {
      EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"a.txt"});
    }
    EXPECT_EQ(ReadFile(Out() / "a.txt"), "a");
  }
}
#endif

#ifdef _WIN32
// Windows folds the case of more letters than ASCII and replaces no file that is open: an entry
// that lands on a file another thread is still writing under its own spelling of the name
// waits for it to close rather than failing.
TEST_F(ExtractTest, MoveOverAFileAnotherThreadStillWritesWaitsForIt) {
  Open({Stored("a.txt", std::string(10000, 'a')), Stored("b.txt", "b")});
  TAbZipArchive other((dir_ / "in.zip").string(), fmOpenRead | fmShareDenyNone);
  other.Load();
  other.SetBaseDirectory(Out().string());
  std::atomic<bool> writing{false};
  Archive().OnProgress = [&](uint8_t, bool&) {
    if (writing.exchange(true)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  std::string raised;
  {
    TThreadHandle writer([&] {
      try {
        AbUnzip(Archive(), Item(0), "\xC9t\xC9.txt");  // upper-case E acute
      } catch (const std::exception& e) {
        raised = e.what();
      }
    });
    while (!writing) std::this_thread::yield();
    try {
      AbUnzip(other, *other.GetItem(1), "\xE9t\xE9.txt");  // lower-case
    } catch (const std::exception& e) {
      raised += e.what();
    }
  }
  EXPECT_EQ(raised, "");
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(Out())) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(ReadFile(left[0]) == "b") << "not the later entry's bytes";
}
#endif

// ---- encrypted entries ----

TEST_F(ExtractTest, PasswordRetriesAskTheHandler) {
  const std::string plain = "secret contents";
  const struct {
    const char* what;
    uint8_t retries;
    std::string initial;
    std::vector<std::string> answers;
    int calls;
    bool succeeds;
  } cases[] = {
      {"right at once", 3, "pw", {}, 0, true},
      {"handler answers right", 3, "wrong", {"pw"}, 1, true},
      {"handler always wrong", 3, "wrong", {"bad1", "bad2", "bad3"}, 3, false},
      {"right at the last prompt", 3, "", {"bad1", "bad2", "pw"}, 3, true},
      // No attempt at all: even the right password is not tried.
      {"no retries", 0, "pw", {}, 0, false},
      {"one retry, right at once", 1, "pw", {}, 0, true},
      {"one retry, handler answers right", 1, "wrong", {"pw"}, 1, true},
      {"one retry, handler answers wrong", 1, "wrong", {"bad"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open({Encrypted("s.txt", plain, "pw")});
    Archive().SetPasswordRetries(c.retries);
    Archive().SetPassword(c.initial);
    int calls = 0;
    Archive().OnNeedPassword = [&](TObject&, std::string& password) {
      password = c.answers.at(static_cast<size_t>(calls++));
    };
    TMemoryStream out;
    if (c.succeeds) {
      AbUnzipToStream(Archive(), Item(0), &out);
      EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), plain);
    } else {
      EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), &out), EAbZipInvalidPassword, 4,
                        "Cannot extract file - invalid password");
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(ExtractTest, WrongPasswordFailsTheEntryAndTheNextOneIsExtracted) {
  Open({Encrypted("s.txt", "secret", "pw"), Stored("plain.txt", "open")});
  Archive().SetPassword("nope");
  Archive().ExtractFiles("*.*");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].code, 4);  // invalid password
  EXPECT_EQ(FilesBelow(Out()), std::set<std::string>{"plain.txt"});
}

TEST_F(ExtractTest, DataDescriptorEntriesMayCheckAgainstTheModificationTime) {
  const std::string plain = "written by a streaming writer";
  const uint8_t timeCheck = kTime >> 8;
  ASSERT_NE(timeCheck, zip_test::Crc32(plain) >> 24);
  Open({Encrypted("bit3.txt", plain, "pw", 0x0009, timeCheck),
        Encrypted("crc3.txt", plain, "pw", 0x0009),
        Encrypted("nobit3.txt", plain, "pw", 0x0001, timeCheck)});
  Archive().SetPassword("pw");
  Archive().ExtractFiles("*.*");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "nobit3.txt");
  EXPECT_EQ(failures_[0].code, 4);
  EXPECT_EQ(ReadFile(Out() / "bit3.txt"), plain);
  EXPECT_EQ(ReadFile(Out() / "crc3.txt"), plain);
}

TEST_F(ExtractTest, EncryptedEntryKeepsTheDecoderOfItsLastExtraction) {
  Open({Encrypted("s.txt", "secret", "pw")});
  Archive().SetPassword("pw");
  EXPECT_EQ(Item(0).GetDecoder(), nullptr);
  Unzip(0);
  ASSERT_NE(dynamic_cast<TAbZDecoder*>(Item(0).GetDecoder()), nullptr);
  Unzip(0);
  ASSERT_NE(dynamic_cast<TAbZDecoder*>(Item(0).GetDecoder()), nullptr);
  EXPECT_EQ(ReadFile(Out() / "s.txt"), "secret");
}

TEST_F(ExtractTest, EncryptedEntryTooShortForItsHeaderIsAReadError) {
  Entry e = Encrypted("s.txt", "", "pw");
  e.data = e.data.substr(0, 5);
  Open({e});
  Archive().SetPassword("pw");
  ShortWriteStream out(100);
  EXPECT_RAISE_CODE(AbUnzipToStream(Archive(), Item(0), &out), EAbReadError, 29,
                    "Error reading archive");
}

// ---- testing entries ----

TEST_F(ExtractTest, TestPassesIntactEntriesAndWritesNothing) {
  const std::string name = "\x84\x81.txt";  // OEM bytes above 0x7F, alike in both headers
  Open({Stored(name, "intact"), Stored("big.bin", std::string(100000, 'z'))});
  AbTestZipItem(Archive(), Item(0));
  AbTestZipItem(Archive(), Item(1));
  EXPECT_TRUE(FilesBelow(Out()).empty());
}

TEST_F(ExtractTest, TestFindsDamagedData) {
  std::string bytes = zip_test::Build({Stored("t.txt", "stored data")});
  bytes[kLfhName + 5 + 2] ^= 0x40;
  OpenBytes(bytes);
  EXPECT_RAISE_CODE(AbTestZipItem(Archive(), Item(0)), EAbZipBadCRC, 23, "Failed CRC Check");
}

TEST_F(ExtractTest, TestComparesTheLocalHeaderFirst) {
  const struct {
    const char* field;
    size_t offset;
  } fields[] = {{"version", kLfhVersion},
                {"flag", kLfhFlag},
                {"time", kLfhTime},
                {"date", kLfhDate},
                {"crc", kLfhCrc},
                {"compressed size", kLfhCompressed},
                {"uncompressed size", kLfhUncompressed},
                {"name", kLfhName}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    std::string bytes = zip_test::Build({Stored("t.txt", "stored data")});
    bytes[f.offset] ^= 0x02;
    bytes[kLfhName + 5] ^= 0x01;  // damaged data too: the header check must come first
    OpenBytes(bytes);
    EXPECT_RAISE_CODE(AbTestZipItem(Archive(), Item(0)), EAbZipInvalidLFH, 26,
                      "Invalid Local File Header entry");
  }
}

TEST_F(ExtractTest, TestIgnoresExtraFieldsAndZerosOfDataDescriptorEntries) {
  // The local extra field differs from the central one before its first zero byte; the local
  // header of the bit-3 entry leaves its CRC-32 and sizes zero, as streaming writers do.
  std::string bytes = zip_test::Build(
      {Stored("x.txt", "extra", [](Entry& e) { e.extra = std::string("UT\x01\x00X", 5); }),
       Stored("dd.txt", "descriptor", [](Entry& e) { e.flag = 0x0008; })});
  bytes[kLfhName + 5 + 2] = 0x05;
  const size_t second = kLfhName + 5 + 5 + 5;  // start of the second local header
  for (size_t field : {kLfhCrc, kLfhCompressed, kLfhUncompressed})
    for (size_t k = 0; k < 4; ++k) bytes[second + field + k] = 0;
  OpenBytes(bytes);
  AbTestZipItem(Archive(), Item(0));
  AbTestZipItem(Archive(), Item(1));

  // A local value that is given must still agree.
  bytes[second + kLfhCrc] = 1;
  OpenBytes(bytes);
  EXPECT_RAISE_CODE(AbTestZipItem(Archive(), Item(1)), EAbZipInvalidLFH, 26,
                    "Invalid Local File Header entry");
}

// What a test of one entry comes to: passed, or the class, code (0 for our other exceptions)
// and text of what it raised.
struct TestOutcome {
  std::string what;
  int32_t code = 0;
  std::string message;
  bool operator==(const TestOutcome&) const = default;
};
void PrintTo(const TestOutcome& o, std::ostream* os) {
  *os << o.what << " " << o.code << " \"" << o.message << "\"";
}
TestOutcome OutcomeOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EAbException& e) {
    return {typeid(e).name(), e.ErrorCode, e.Message};
  } catch (const Exception& e) {
    return {typeid(e).name(), 0, e.Message};
  }
  return {"passed", 0, ""};
}

TEST_F(ExtractTest, TestReadsTheLocalHeaderOnceAndDecodesRightAfterIt) {
  const std::string data = "placed by the local header";
  // A local header with an extra field that the central one lacks: the data starts where the
  // local header ends, so that an entry decoded from anywhere else fails its CRC-32.
  const std::string withExtra =
      zip_test::Build({Stored("t.txt", data, [](Entry& e) { e.extra = "wxyz"; })});
  const std::string plain = zip_test::Build({Stored("t.txt", data)});
  const size_t localEnd = kLfhName + 5 + 4 + data.size();
  std::string longLocal = withExtra.substr(0, localEnd) + plain.substr(localEnd - 4);
  const size_t end = longLocal.size() - 22;  // the end record, without a comment
  const size_t central = localEnd;           // the directory entry
  longLocal[end + 16] = static_cast<char>(longLocal[end + 16] + 4);  // directory offset, low byte
  const auto patched = [](std::string bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
    return bytes;
  };
  std::string damagedData = longLocal;
  damagedData[localEnd - 1] ^= 0x01;
  std::string badSignature = longLocal;
  badSignature[1] = 'Q';
  // The local header of a newer version, alone or together with the directory's.
  const auto newer = [](Entry& e) { e.versionNeeded = 21; };
  std::string newerLocal = zip_test::Build({Stored("t.txt", data)});
  newerLocal[kLfhVersion] = 21;
  // The central header's offset of the local one (bytes 42 to 45 of a directory entry).
  const size_t offsetField = central + 42;

  const struct {
    const char* what;
    std::string bytes;
    TestOutcome outcome;
  } cases[] = {
      {"longer local extra field", longLocal, {"passed", 0, ""}},
      {"longer local extra field, data damaged",
       damagedData,
       {typeid(EAbZipBadCRC).name(), 23, "Failed CRC Check"}},
      {"local signature damaged",
       badSignature,
       {typeid(EAbZipInvalid).name(), 28, "Invalid file - not a PKZip file"}},
      {"local header cut by the end of the file",
       patched(longLocal, offsetField, uint32_t(longLocal.size() - 10)),
       {typeid(EReadError).name(), 0, "Stream read error"}},
      {"local header past the end of the file",
       patched(longLocal, offsetField, uint32_t(longLocal.size() + 100)),
       {typeid(EReadError).name(), 0, "Stream read error"}},
      {"local header offset beyond 2 GiB",
       patched(longLocal, offsetField, 0x80000000u),
       {typeid(EAbZipInvalid).name(), 28, "Invalid file - not a PKZip file"}},
      {"newer version in both headers",
       zip_test::Build({Stored("t.txt", data, newer)}),
       {typeid(EAbZipVersion).name(), 1, "Cannot extract file - newer version required"}},
      {"newer version in the local header only",
       newerLocal,
       {typeid(EAbZipInvalidLFH).name(), 26, "Invalid Local File Header entry"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBytes(c.bytes);
    EXPECT_EQ(OutcomeOf([&] { AbTestZipItem(Archive(), Item(0)); }), c.outcome);
    // The archive's stream is left usable: the next test of the entry comes out the same.
    EXPECT_EQ(OutcomeOf([&] { AbTestZipItem(Archive(), Item(0)); }), c.outcome);
  }
}

TEST(InflateStream, InflatesRawDeflateData) {
  TMemoryStream in;
  zip_test::Fill(in, DeflateFixedLiterals("raw deflate \xE9 data"));
  TMemoryStream out;
  InflateStream(in, out);
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), "raw deflate \xE9 data");
}

}  // namespace
