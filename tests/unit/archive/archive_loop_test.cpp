// The archive's batch loops and events, driven by a format whose per-entry steps are scripted.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "tests/support/expect_raise.h"
#include "tests/support/temp_name.h"

namespace {

// A format of entries given by name; each entry's extraction runs the script for its name.
class TScriptedArchive : public TAbArchive {
public:
  using Script = std::function<void(TScriptedArchive&)>;

  TScriptedArchive(TStream& stream, std::vector<std::string> names)
      : TAbArchive(stream, "scripted"), names_(std::move(names)) {}
  // Opens for reading and denies nothing to other openers. The file has to exist already, so the
  // test that uses this constructor creates an empty one first.
  TScriptedArchive(const std::string& fileName, std::vector<std::string> names)
      : TAbArchive(fileName, fmOpenRead | fmShareDenyNone), names_(std::move(names)) {}

  std::map<std::string, Script> scripts;  // by stored name
  // Runs at the end of LoadArchive, after the entries are in the list, so a script that throws
  // leaves a filled list behind.
  Script loadScript;
  std::vector<std::string> log;  // what the format was asked to do
  // One status per step, taken before the entry's script runs. Clearing log does not clear it.
  std::vector<TAbArchiveStatus> statusInStep;
  int saves = 0;

protected:
  // Entries are appended in the order of names_, so index i in the archive is names_[i]. The tests
  // rely on this when they address entries by number.
  void LoadArchive() override {
    for (const std::string& name : names_) {
      auto* item = new TAbArchiveItem;
      item->SetFileName(name);
      ItemList().Add(item);
    }
    if (loadScript) loadScript(*this);
  }
  void ExtractItemAt(int32_t index, const std::string& newName) override {
    Step("extract " + GetItem(index)->GetFileName() + " as " + newName, index);
  }
  // The step comes first, so a script that throws leaves the stream without the four bytes. A
  // successful call adds exactly 4 to its size.
  void ExtractItemToStreamAt(int32_t index, TStream& stream) override {
    Step("stream " + GetItem(index)->GetFileName(), index);
    stream.WriteBuffer("data", 4);
  }
  void TestItemAt(int32_t index) override { Step("test " + GetItem(index)->GetFileName(), index); }
  // Counts the call and writes nothing; the counter shows whether Save went as far as the format.
  void SaveArchive() override { ++saves; }

private:
  // Shared by the extract, stream and test steps. The log entry and the status are recorded before
  // the script runs, so a step that throws still appears in the log: with a.txt throwing out of
  // the loop, the log has size 1, not 0.
  void Step(const std::string& what, int32_t index) {
    log.push_back(what);
    statusInStep.push_back(GetStatus());
    // The archive must have set its current entry before it calls the format, since progress
    // reports during the step are tied to that entry.
    EXPECT_EQ(GetCurrentItem(), GetItem(index));
    auto it = scripts.find(GetItem(index)->GetFileName());
    // An entry without a script simply succeeds.
    if (it != scripts.end()) it->second(*this);
  }

  std::vector<std::string> names_;
};

// One OnProcessItemFailure event. The defaulted comparison lets a test compare the whole list of
// events at once, which checks their number and order as well.
struct Failure {
  std::string name;
  TAbProcessType type;
  TAbErrorClass errorClass;
  int32_t code;
  bool operator==(const Failure&) const = default;
};

// An archive of the given entries, loaded, with every event recorded.
struct LoopFixture {
  // The handlers are attached before Load in the constructor body. They capture this, so a fixture
  // must stay where it was built; the tests make it a local variable and never copy it.
  explicit LoopFixture(std::vector<std::string> names) : archive(stream, std::move(names)) {
    archive.OnArchiveProgress = [this](TObject& sender, uint8_t progress, bool& abort) {
      EXPECT_EQ(&sender, &archive);
      progress_.push_back(progress);
      // The report is stored before the comparison, so abortAtReport counts from 1. With the value
      // 1 the first report is recorded and aborts; with 0 no report aborts.
      abort = abortAtReport != 0 && progress_.size() == abortAtReport;
    };
    archive.OnConfirmProcessItem = [this](TObject& sender, TAbArchiveItem& item,
                                          TAbProcessType type, bool& confirm) {
      EXPECT_EQ(&sender, &archive);
      EXPECT_EQ(type, ptExtract);
      EXPECT_TRUE(confirm);  // the default comes in
      confirmations.push_back(item.GetFileName());
      // Overwrites the incoming default. While refuse is empty, any entry with a name is accepted.
      confirm = item.GetFileName() != refuse;
    };
    archive.OnProcessItemFailure = [this](TObject& sender, TAbArchiveItem& item,
                                          TAbProcessType type, TAbErrorClass errorClass,
                                          int32_t code) {
      EXPECT_EQ(&sender, &archive);
      failures.push_back({item.GetFileName(), type, errorClass, code});
    };
    archive.Load();
  }

  // Declared before archive because archive takes it in its constructor. Members are built in this
  // order and destroyed in reverse, so the stream also outlives the archive.
  TMemoryStream stream;
  TScriptedArchive archive;
  std::vector<int> progress_;
  // Number of the report to abort at, counted from 1; 0 stands for none.
  size_t abortAtReport = 0;
  std::vector<std::string> confirmations;
  // Stored name of the one entry to refuse, compared exactly.
  std::string refuse;
  std::vector<Failure> failures;
};

// Three entries make the percentages uneven, so the rounding shows: 100/3 is reported as 33 and
// 200/3 as 66.
const std::vector<std::string> kThree = {"a.txt", "dir/b.txt", "c.txt"};

TEST(ArchiveLoop, ExtractFilesExtractsEveryMatchingEntryAndReportsProgress) {
  LoopFixture f(kThree);
  f.archive.SetBaseDirectory("");
  f.archive.ExtractFiles("*.*");
  EXPECT_EQ(f.archive.log,
            (std::vector<std::string>{"extract a.txt as a.txt", "extract dir/b.txt as dir/b.txt",
                                      "extract c.txt as c.txt"}));
  // One report follows each entry, cut down to a whole percentage, and a closing 100 follows the
  // loop. That is why 100 appears twice.
  EXPECT_EQ(f.progress_, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_TRUE(f.failures.empty());
  // Every step ran under the lock; the archive is idle again after it.
  for (const TAbArchiveStatus s : f.archive.statusInStep) EXPECT_EQ(s, asBusy);
  EXPECT_EQ(f.archive.GetStatus(), asIdle);
  EXPECT_EQ(f.archive.GetCurrentItem(), nullptr);
}

TEST(ArchiveLoop, NoEntriesReportNoProgress) {
  LoopFixture f({});
  f.archive.ExtractFiles("*.*");
  f.archive.ExtractTaggedItems();
  // With an empty list even the closing 100 is left out.
  EXPECT_TRUE(f.progress_.empty());
}

TEST(ArchiveLoop, DirectoryEntriesAndUnmatchedEntriesAreSkippedButCounted) {
  LoopFixture f({"dir/", "a.txt", "b.bin", "dir/sub/c.txt"});
  // The second mask excludes: b.bin matches the first mask but is dropped by the second. The entry
  // "dir/" is passed over because it names a directory, while dir/sub/c.txt below it is extracted.
  f.archive.ExtractFilesEx("*.*", "*.bin");
  EXPECT_EQ(f.archive.log, (std::vector<std::string>{"extract a.txt as a.txt",
                                                     "extract dir/sub/c.txt as dir/sub/c.txt"}));
  // Progress counts positions in the list, not extractions. Two of the four entries are extracted,
  // yet each position adds 25.
  EXPECT_EQ(f.progress_, (std::vector<int>{25, 50, 75, 100, 100}));
}

TEST(ArchiveLoop, RefusedEntryIsSkippedWithoutFailure) {
  LoopFixture f(kThree);
  f.refuse = "dir/b.txt";
  f.archive.ExtractFiles("*.*");
  // The handler is asked about all three entries, the refused one included, so a refusal does not
  // stop the questions for later entries.
  EXPECT_EQ(f.confirmations, kThree);
  EXPECT_EQ(f.archive.log,
            (std::vector<std::string>{"extract a.txt as a.txt", "extract c.txt as c.txt"}));
  EXPECT_TRUE(f.failures.empty());
  // The refused second entry still brings the report of 66.
  EXPECT_EQ(f.progress_, (std::vector<int>{33, 66, 100, 100}));
}

TEST(ArchiveLoop, EntryFailuresAreConvertedAndTheLoopGoesOn) {
  struct Case {
    std::function<void()> raise;
    TAbErrorClass errorClass;
    int32_t code;
  };
  // Archive exceptions bring their own error code and EInOutError brings its I/O code, here 5. The
  // other families have no code to pass on and yield 0.
  const Case cases[] = {
      {[] { throw EAbZipBadCRC(); }, ecArchive, 23},
      {[] { throw EAbZipInvalidPassword(); }, ecArchive, 4},
      {[] { throw EAbNoSuchDirectory(); }, ecArchive, 19},
      {[] { throw EInOutError("Access denied", 5); }, ecInOutError, 5},
      {[] { throw EReadError("Stream read error"); }, ecFilerError, 0},
      {[] { throw EFCreateError("Cannot create file x"); }, ecFileCreateError, 0},
      {[] { throw EFOpenError("Cannot open file x"); }, ecFileOpenError, 0},
      {[] { throw Exception("anything else"); }, ecOther, 0},
      {[] { throw EOutOfMemory(); }, ecOther, 0},
      // The run time's own allocation failure, as the class library's.
      {[] { throw std::bad_alloc(); }, ecOther, 0},
  };
  for (const Case& c : cases) {
    LoopFixture f(kThree);
    // Capturing c by reference is fine here because the fixture, and the script with it, ends
    // within the same iteration.
    f.archive.scripts["a.txt"] = [&](TScriptedArchive&) { c.raise(); };
    f.archive.ExtractFiles("*.*");
    // Exactly one event, for the entry that threw; the two entries after it add none.
    EXPECT_EQ(f.failures, (std::vector<Failure>{{"a.txt", ptExtract, c.errorClass, c.code}}));
    EXPECT_EQ(f.archive.log.size(), 3u);  // the next entries were extracted
    // A failed entry counts as done, so the reports are the same as in a run without failures.
    EXPECT_EQ(f.progress_, (std::vector<int>{33, 66, 100, 100}));
    EXPECT_EQ(f.archive.GetStatus(), asIdle);
  }
}

TEST(ArchiveLoop, ExceptionsOutsideTheClassLibraryLeaveTheLoop) {
  LoopFixture f(kThree);
  // A std::runtime_error does not belong to the class library, and unlike std::bad_alloc it gets
  // no conversion. It passes through the loop to the caller.
  f.archive.scripts["a.txt"] = [](TScriptedArchive&) { throw std::runtime_error("not ours"); };
  EXPECT_RAISE(f.archive.ExtractFiles("*.*"), std::runtime_error, "not ours");
  // The loop stopped at a.txt; the entries after it were not tried.
  EXPECT_EQ(f.archive.log.size(), 1u);
  EXPECT_TRUE(f.failures.empty());
  EXPECT_EQ(f.archive.GetStatus(), asIdle);  // unlocked on the way out
  EXPECT_EQ(f.archive.GetCurrentItem(), nullptr);
}

TEST(ArchiveLoop, AbortInTheArchiveProgressEndsTheLoop) {
  LoopFixture f(kThree);
  f.abortAtReport = 1;
  // The handler sets abort at the report after a.txt. The loop turns that into EAbUserAbort before
  // it starts on dir/b.txt, so the log holds one step.
  EXPECT_RAISE_CODE(f.archive.ExtractFiles("*.*"), EAbUserAbort, 9, "Process aborted by user");
  EXPECT_EQ(f.archive.log.size(), 1u);
  EXPECT_EQ(f.progress_, (std::vector<int>{33}));  // no final 100
}

TEST(ArchiveLoop, UserAbortInsideAnEntryEndsTheOperationAndKeepsTheArchiveUsable) {
  LoopFixture f(kThree);
  // What the entry extraction raises when its progress handler aborts.
  f.archive.scripts["dir/b.txt"] = [](TScriptedArchive&) { throw EAbUserAbort(); };
  EXPECT_RAISE_CODE(f.archive.ExtractFiles("*.*"), EAbUserAbort, 9, "Process aborted by user");
  EXPECT_TRUE(f.failures.empty());  // an abort is no failure of the entry
  // The 33 belongs to a.txt. The aborted entry gets no report of its own, and the closing 100 is
  // missing too.
  EXPECT_EQ(f.progress_, (std::vector<int>{33}));
  EXPECT_EQ(f.archive.log.size(), 2u);  // c.txt untouched
  EXPECT_EQ(f.archive.GetStatus(), asIdle);
  EXPECT_EQ(f.archive.GetCurrentItem(), nullptr);

  // The single-entry operations end with it too; then the archive goes on working.
  EXPECT_RAISE_CODE(f.archive.ExtractAt(1, ""), EAbUserAbort, 9, "Process aborted by user");
  // Receives nothing here, since the script throws before the step writes.
  TMemoryStream out;
  EXPECT_RAISE_CODE(f.archive.ExtractToStream("dir/b.txt", out), EAbUserAbort, 9,
                    "Process aborted by user");
  // Without its script dir/b.txt succeeds, so the run below reaches all three entries. It would
  // fail if the aborts had left the archive locked or invalid.
  f.archive.scripts.clear();
  f.archive.log.clear();
  f.archive.ExtractFiles("*.*");
  EXPECT_EQ(f.archive.log.size(), 3u);
  EXPECT_TRUE(f.failures.empty());
}

TEST(ArchiveLoop, LoadReplacesTheEntriesOfAnEarlierLoad) {
  LoopFixture f(kThree);
  f.archive.SetStatus(asInvalid);  // as an aborted load leaves it; Load is the way back
  f.archive.Load();
  // An assertion, because the loop below indexes three entries. A load that appended instead of
  // replacing would give 6.
  ASSERT_EQ(f.archive.GetItemCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.archive.GetItem(i)->GetFileName(), kThree[size_t(i)]);
  // FindFile returns the position in the list; c.txt is the third name, hence 2.
  EXPECT_EQ(f.archive.FindFile("c.txt"), 2);
  f.archive.ExtractFiles("*.*");
  EXPECT_EQ(f.archive.log.size(), 3u);
}

TEST(ArchiveLoop, ExceptionsOfTheConfirmationHandlerAreNotConverted) {
  LoopFixture f(kThree);
  // Replaces the fixture's handler, so the confirmations list stays empty in this test.
  f.archive.OnConfirmProcessItem = [](TObject&, TAbArchiveItem&, TAbProcessType, bool&) {
    throw EAbZipBadCRC();
  };
  // The same exception thrown by the extraction step would become a failure event. The question is
  // asked outside the converted part, so here it reaches the caller with its own class and code.
  EXPECT_RAISE_CODE(f.archive.ExtractFiles("*.*"), EAbZipBadCRC, 23, "Failed CRC Check");
  EXPECT_TRUE(f.failures.empty());
  EXPECT_EQ(f.archive.GetStatus(), asIdle);
}

TEST(ArchiveLoop, TaggedEntries) {
  LoopFixture f({"a.txt", "b.bin", "c.txt", "d.txt"});
  // Tags a.txt, c.txt and d.txt; the next line takes c.txt out again, which leaves a.txt and
  // d.txt.
  f.archive.TagItems("*.txt");
  f.archive.UnTagItems("c.*");
  f.archive.ExtractTaggedItems();
  EXPECT_EQ(f.archive.log,
            (std::vector<std::string>{"extract a.txt as a.txt", "extract d.txt as d.txt"}));
  // Untagged entries count as well: four entries give steps of 25 although two were extracted.
  EXPECT_EQ(f.progress_, (std::vector<int>{25, 50, 75, 100, 100}));

  // A failing test ends the test loop with its exception: unconverted, no events.
  f.archive.log.clear();
  f.progress_.clear();
  // Tags all four entries, so the test loop would go on to c.txt and d.txt if b.bin did not stop
  // it.
  f.archive.TagItems("*.*");
  f.archive.scripts["b.bin"] = [](TScriptedArchive&) { throw EAbZipBadCRC(); };
  EXPECT_RAISE_CODE(f.archive.TestTaggedItems(), EAbZipBadCRC, 23, "Failed CRC Check");
  EXPECT_EQ(f.archive.log, (std::vector<std::string>{"test a.txt", "test b.bin"}));
  EXPECT_TRUE(f.failures.empty());
  // The test of a.txt succeeded and still brought no report, so the test loop has no progress
  // events at all.
  EXPECT_TRUE(f.progress_.empty());
  EXPECT_EQ(f.confirmations.size(), 2u);  // only the two extractions were confirmed

  f.archive.ClearTags();
  f.archive.log.clear();
  // The script of b.bin still throws. That nothing is raised here shows that an untagged entry is
  // not tested.
  f.archive.TestTaggedItems();
  EXPECT_TRUE(f.archive.log.empty());
}

TEST(ArchiveLoop, ExtractToStreamAndSingleEntries) {
  LoopFixture f(kThree);
  TMemoryStream out;
  // An unknown name is passed over quietly: nothing is raised, no question is asked and no step
  // runs.
  f.archive.ExtractToStream("no such entry", out);
  EXPECT_TRUE(f.confirmations.empty());
  EXPECT_TRUE(f.archive.log.empty());

  // The lookup ignores case. The event and the step work with the entry found, so they show its
  // stored name and not the spelling of the request.
  f.archive.ExtractToStream("DIR/B.TXT", out);
  EXPECT_EQ(f.confirmations, (std::vector<std::string>{"dir/b.txt"}));
  EXPECT_EQ(f.archive.log, (std::vector<std::string>{"stream dir/b.txt"}));
  EXPECT_EQ(out.Size(), 4);

  f.archive.scripts["c.txt"] = [](TScriptedArchive&) { throw EAbZipBadCRC(); };
  // The call returns normally: the bad CRC arrives as a failure event, as in the batch loop. An
  // EAbUserAbort, by contrast, leaves this operation as an exception.
  f.archive.ExtractToStream("c.txt", out);
  EXPECT_EQ(f.failures, (std::vector<Failure>{{"c.txt", ptExtract, ecArchive, 23}}));

  // Takes the entry itself instead of its index, and hands the given name on to the format in
  // place of the stored one.
  f.archive.Extract(*f.archive.GetItem(0), "new name");
  EXPECT_EQ(f.archive.log.back(), "extract a.txt as new name");
  EXPECT_TRUE(f.progress_.empty());  // single entries report no archive progress
}

TEST(ArchiveLoop, LoadCallsOnLoadAlsoWhenTheFormatFails) {
  // Whether the load script marks the archive invalid before it throws, and the status expected
  // once Load has ended.
  struct Case {
    bool invalidate;
    TAbArchiveStatus after;
  };
  for (const Case c : {Case{true, asInvalid}, Case{false, asIdle}}) {
    TMemoryStream stream;
    // Built by hand because LoopFixture already loads in its constructor, before a test could
    // attach OnLoad.
    TScriptedArchive a(stream, {"kept"});
    int loads = 0;
    a.OnLoad = [&](TObject& sender) {
      EXPECT_EQ(&sender, &a);
      // The handler runs before the lock is released, even though the format is on its way out
      // with an exception. It sees asBusy, or asInvalid if the script has set that.
      EXPECT_EQ(a.GetStatus(), c.invalidate ? asInvalid : asBusy);  // inside the lock
      ++loads;
    };
    a.loadScript = [&](TScriptedArchive& self) {
      // Has to come before the throw. It replaces the busy status while the archive is locked.
      if (c.invalidate) self.SetStatus(asInvalid);
      throw EAbZipInvalid();
    };
    EXPECT_RAISE_CODE(a.Load(), EAbZipInvalid, 28, "Invalid file - not a PKZip file");
    EXPECT_EQ(loads, 1);
    // Unlocking turns asBusy into asIdle but leaves asInvalid alone; otherwise a failed load would
    // look usable again.
    EXPECT_EQ(a.GetStatus(), c.after);
    EXPECT_EQ(a.GetItemCount(), 1);  // what was read stays
  }
}

TEST(ArchiveLoop, SaveWritesOnlyADirtyValidArchive) {
  LoopFixture f(kThree);
  int confirmations = 0;
  int saved = 0;
  // The handler reads this by reference at each question, so the test can change the answer
  // between two saves.
  bool answer = false;
  f.archive.OnConfirmSave = [&](TObject&, bool& confirm) {
    EXPECT_TRUE(confirm);
    // The question is asked with the archive already locked.
    EXPECT_EQ(f.archive.GetStatus(), asBusy);
    ++confirmations;
    confirm = answer;
  };
  f.archive.OnSave = [&](TObject&) { ++saved; };

  // Extraction alone must not make the archive dirty, or the Save below would ask for
  // confirmation.
  f.archive.ExtractFiles("*.*");
  f.archive.Save();  // only read: nothing at all happens
  EXPECT_EQ(confirmations, 0);

  f.archive.SetIsDirty(true);
  f.archive.Save();  // refused: stays dirty
  EXPECT_EQ(confirmations, 1);
  EXPECT_EQ(f.archive.saves, 0);
  EXPECT_TRUE(f.archive.GetIsDirty());

  // The archive is still dirty from the refused save, so the next Save asks again without a new
  // SetIsDirty.
  answer = true;
  f.archive.Save();
  EXPECT_EQ(f.archive.saves, 1);
  EXPECT_EQ(saved, 1);
  // A completed save clears the mark, which is why it is set again below.
  EXPECT_FALSE(f.archive.GetIsDirty());

  // An entry with a pending action is saved before it is extracted.
  f.archive.SetIsDirty(true);
  f.archive.GetItem(0)->SetAction(aaMove);
  // The save before the extraction raises OnConfirmSave too; answer is still true, so it goes
  // through and the counter rises from 1 to 2.
  f.archive.ExtractAt(0, "");
  EXPECT_EQ(f.archive.saves, 2);
}

TEST(ArchiveLoop, InvalidArchiveRefusesEveryCheckedOperation) {
  LoopFixture f(kThree);
  // Only the status changes; the three loaded entries stay in the list, as the lookups at the end
  // show.
  f.archive.SetStatus(asInvalid);
  TMemoryStream out;
  EXPECT_RAISE_CODE(f.archive.ExtractFiles("*.*"), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  EXPECT_RAISE_CODE(f.archive.ExtractTaggedItems(), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  EXPECT_RAISE_CODE(f.archive.TestTaggedItems(), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  EXPECT_RAISE_CODE(f.archive.ExtractAt(0, ""), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  EXPECT_RAISE_CODE(f.archive.ExtractToStream("a.txt", out), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  // The check on its own raises the same class, code and text as the operations above.
  EXPECT_RAISE_CODE(f.archive.CheckValid(), EAbNoArchive, 27,
                    "Archive does not exist - FileName is blank");
  // These do not look at the status.
  EXPECT_EQ(f.archive.FindFile("c.txt"), 2);
  f.archive.TagItems("*.*");
  EXPECT_EQ(f.archive.GetItemCount(), 3);
  // None of the refused operations got as far as an entry.
  EXPECT_TRUE(f.archive.log.empty());
}

// A directory name made of the platform's temporary directory and the given parts.
std::string MakeDirectory(const std::vector<std::string>& parts) {
  // The first part is appended directly, so this must already end in a backslash.
  std::string dir = GetTempDir();
  for (const std::string& p : parts) {
    dir += p;
    // Parents are made before their children, one level per call. The result is not looked at, so
    // a caller that depends on the directory has to check for it.
    CreateDir(dir);
    // Separates the levels and also ends the result: parts x and y give the temporary directory
    // followed by x\y\.
    dir += '\\';
  }
  return dir;
}

TEST(ArchiveLoop, BaseDirectoryIsCheckedAndTrimmed) {
  LoopFixture f(kThree);
  const std::string dir =
      MakeDirectory({test_support::TempName("zipread_base_test")});  // ends with a backslash
  f.archive.SetBaseDirectory(dir);
  // The stored name loses its trailing backslash.
  EXPECT_EQ(f.archive.GetBaseDirectory(), dir.substr(0, dir.size() - 1));
  EXPECT_RAISE_CODE(f.archive.SetBaseDirectory(dir + "does not exist"), EAbNoSuchDirectory, 19,
                    "Directory does not exist");
  // A rejected directory leaves the earlier one in place.
  EXPECT_EQ(f.archive.GetBaseDirectory(), dir.substr(0, dir.size() - 1));
  f.archive.SetBaseDirectory("");
  // An empty name is accepted without a directory to check.
  EXPECT_EQ(f.archive.GetBaseDirectory(), "");
  f.archive.SetBaseDirectory("\\");  // a lone backslash keeps its backslash
  EXPECT_EQ(f.archive.GetBaseDirectory(), "\\");

  // The check runs again at the start of an extraction: a directory gone since it was set
  // ends the operation before any entry.
  f.archive.SetBaseDirectory(dir);
  // The name is passed without the trailing backslash, in the form the archive stored it.
  RemoveDir(dir.substr(0, dir.size() - 1));
  EXPECT_RAISE_CODE(f.archive.ExtractFiles("*.*"), EAbNoSuchDirectory, 19,
                    "Directory does not exist");
  EXPECT_TRUE(f.archive.log.empty());
}

TEST(ArchiveLoop, BaseDirectoryLongerThan255CharactersIsKeptWhole) {
  // Seven levels; the first is sized so that the fifth ends at character 255, which is as far
  // as the platform's directory check looks. The whole path is well past that.
  const int32_t first = 51 - int32_t(GetTempDir().size());
  std::string top = test_support::TempName("z");
  if (first < int32_t(top.size()))
    GTEST_SKIP() << "temporary directory name too long for this layout";
  // Pads the unique name to the computed length. The test above rules out a negative count.
  top.append(size_t(first) - top.size(), 'a');
  std::vector<std::string> parts = {top};
  // Six more levels of 50 characters, told apart by their letters b to g.
  for (int i = 1; i < 7; ++i) parts.push_back("zr" + std::string(48, char('a' + i)));
  std::string dir = MakeDirectory(parts);
  // Drops the trailing backslash, so that dir has the form GetBaseDirectory returns.
  dir.pop_back();
  ASSERT_GT(dir.size(), 300u);
  // Windows' ANSI calls stop at 260 characters: there such a directory cannot be made at all.
  if (!DirectoryExists(dir)) GTEST_SKIP() << "this platform makes no directory path this long";
  LoopFixture f(kThree);
  try {
    f.archive.SetBaseDirectory(dir);
  } catch (const EAbNoSuchDirectory&) {
    GTEST_SKIP() << "the directory check of this platform refuses names past 255 characters";
  }
  f.archive.ExtractFiles("*.*");
  EXPECT_EQ(f.archive.GetBaseDirectory(), dir);
  EXPECT_EQ(f.archive.log.size(), 3u);
  // Removes the deepest level first, since a directory must be empty to be removed. Cutting at the
  // last backslash gives the parent, and seven rounds end with the first level made here.
  for (size_t i = parts.size(); i > 0; --i) {
    RemoveDir(dir);
    dir = dir.substr(0, dir.rfind('\\'));
  }
}

TEST(ArchiveLoop, FileConstructorBindsTheEngineProgressToTheCurrentEntry) {
  const std::string fileName = GetTempDir() + test_support::TempName("zipread_loop_test") + ".bin";
  { TFileStream create(fileName, fmCreate); }
  // Declared outside the block because it is compared after the archive is gone.
  std::vector<std::pair<std::string, int>> itemProgress;
  {
    TScriptedArchive a(fileName, {"a.txt", "b.txt"});
    EXPECT_EQ(a.GetArchiveName(), fileName);
    EXPECT_TRUE(a.GetOwnsStream());
    // The file constructor presets the base directory to that of the running program, without the
    // trailing backslash; hence the one added for the comparison.
    EXPECT_EQ(a.GetBaseDirectory() + "\\", ExtractFilePath(ParamStr0()));
    a.Load();
    a.OnArchiveItemProgress = [&](TObject& sender, TAbArchiveItem& item, uint8_t progress,
                                  bool& abort) {
      EXPECT_EQ(&sender, &a);
      itemProgress.emplace_back(item.GetFileName(), progress);
      // Aborts for b.txt only, so the two entries must give different answers for the same
      // percentage.
      abort = progress == 50 && item.GetFileName() == "b.txt";
    };
    std::vector<bool> aborts;
    auto engine = [&](TScriptedArchive& self) {
      // Starts as true so that a false afterwards proves OnProgress has written it.
      bool abort = true;
      // Plays the part of the engine reporting from within a step. No entry is passed; the archive
      // supplies its current one to the handler.
      self.OnProgress(50, abort);
      aborts.push_back(abort);
    };
    a.scripts["a.txt"] = engine;
    a.scripts["b.txt"] = engine;
    a.ExtractFiles("*.*");
    // The scripts only record the answer and do not throw, so both entries run to their end.
    EXPECT_EQ(aborts, (std::vector<bool>{false, true}));
    // Outside a step there is no entry to report for.
    bool abort = true;
    a.OnProgress(10, abort);
    // OnProgress clears the flag without calling the handler; the list compared below has no
    // report of 10.
    EXPECT_FALSE(abort);
  }
  EXPECT_EQ(itemProgress, (std::vector<std::pair<std::string, int>>{{"a.txt", 50}, {"b.txt", 50}}));
  // Comes after the block, when the archive that owns the file stream has been destroyed.
  DeleteFile(fileName);
}

TEST(ArchiveLoop, UnimplementedFormatStepsAndWritingRaise) {
  // A format that only reads its directory.
  class TBareArchive : public TAbArchive {
  public:
    explicit TBareArchive(TStream& s) : TAbArchive(s, "bare") {}

  protected:
    // The one step this format overrides. The extract, test and save steps stay those of the base
    // class.
    void LoadArchive() override {
      auto* item = new TAbArchiveItem;
      item->SetFileName("x.txt");
      ItemList().Add(item);
    }
  };
  TMemoryStream stream;
  TBareArchive a(stream);
  a.Load();
  std::vector<Failure> failures;
  a.OnProcessItemFailure = [&](TObject&, TAbArchiveItem& item, TAbProcessType type,
                               TAbErrorClass errorClass, int32_t code) {
    failures.push_back({item.GetFileName(), type, errorClass, code});
  };
  a.ExtractFiles("*.*");  // the abstract error is an entry failure like any other
  EXPECT_EQ(failures, (std::vector<Failure>{{"x.txt", ptExtract, ecOther, 0}}));
  a.TagItems("*.*");
  // The test loop does not convert, so the same abstract error that was an event above reaches the
  // caller here.
  EXPECT_RAISE(a.TestTaggedItems(), EAbstractError, "Abstract Error");

  // Wrapped as functions so that one loop can hold all the writing calls to the same exception and
  // text.
  const std::vector<std::function<void()>> writers = {
      [&] { a.Add(std::make_unique<TAbArchiveItem>()); },
      [&] { a.AddFiles("*.*", 0); },
      [&] { a.DeleteAt(0); },
      [&] { a.DeleteFiles("*.*"); },
      [&] { a.DeleteTaggedItems(); },
      [&] { a.FreshenAt(0); },
      [&] { a.FreshenFiles("*.*"); },
      [&] { a.Move(*a.GetItem(0), "y.txt"); },
      [&] { a.ReplaceAt(0); },
  };
  for (const auto& write : writers) {
    EXPECT_RAISE_CODE(write(), EAbException, 0, "Archive writing is not supported");
  }
  // The refusal comes before any change: Move has not renamed the entry, the deletions have not
  // marked it and the archive is not dirty.
  EXPECT_EQ(a.GetItem(0)->GetAction(), aaNone);
  EXPECT_EQ(a.GetItem(0)->GetFileName(), "x.txt");
  EXPECT_FALSE(a.GetIsDirty());
}

}  // namespace
