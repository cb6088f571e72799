/*
 * Checks TAbArchiveList and TAbArchiveItem against fixed indexes, hashes and match results. The
 * list tests add heap entries that count themselves in gLiveItems, change the list, then compare
 * Find's index and the live count, so a stale chain or a wrong free shows up. Entries still in the
 * list are freed at teardown, where the count must be back at zero. The hash tests need no list,
 * and the item tests use entries on the stack.
 */
#include "archive/archive_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_item.h"
#include "platform/exception.h"
#include "tests/support/expect_raise.h"

namespace {

// Counts the live entries, so that freeing (or not freeing) shows.
int gLiveItems = 0;

class TCountedItem : public TAbArchiveItem {
public:
  // The name is set before the entry reaches the list, so Add can file it under its hash.
  explicit TCountedItem(const std::string& name, TAbArchiveAction action = aaNone) {
    SetFileName(name);
    SetAction(action);
    ++gLiveItems;
  }
  // Runs on deletes through TAbArchiveItem too, which is how the list, TearDown and the
  // unique_ptrs free entries.
  ~TCountedItem() override { --gLiveItems; }
};

// Frees what a test leaves in the list; the list itself never does.
struct ListFixture : testing::Test {
  void SetUp() override { gLiveItems = 0; }
  void TearDown() override {
    // Between these deletes and Clear the list holds dangling pointers, so this relies on Clear
    // not touching the entries. Null slots are harmless to delete.
    for (int32_t i = list.GetCount() - 1; i >= 0; --i) delete list.Get(i);
    list.Clear();
    EXPECT_EQ(gLiveItems, 0);
  }
  int32_t Add(const std::string& name, TAbArchiveAction action = aaNone) {
    return list.Add(new TCountedItem(name, action));
  }
  TAbArchiveList list;
};

// Worked for WEB.EXE: the last step gives 0x5B952AC5, whose top nibble 5 is folded in as 0x50 and
// then cleared, leaving 0x0B952A95. That is 194325141, and modulo 1021 it is 253.
TEST(ArchiveListHash, ChainNumbersOfKnownNames) {
  for (const char* name : {"web.exe", "WEB.EXE", "Web.Exe", "wEb.eXe"})
    EXPECT_EQ(TAbArchiveList::GenerateHash(name), 253) << name;
  EXPECT_EQ(TAbArchiveList::GenerateHash("A"), 65);
  EXPECT_EQ(TAbArchiveList::GenerateHash("a"), 65);
  EXPECT_EQ(TAbArchiveList::GenerateHash(""), 0);
}

TEST(ArchiveListHash, MatchesAnIndependentElfHashOfTheUpperCaseName) {
  // Long names drive the top nibble through the fold many times.
  auto elf = [](const std::string& upper) {
    uint64_t h = 0;
    // Unsigned, so that a byte such as 0xC4 adds 196 and not a negative number.
    for (const unsigned char c : upper) {
      h = ((h << 4) + c) & 0xFFFFFFFFu;
      const uint64_t g = h & 0xF0000000u;
      if (g != 0) h ^= g >> 24;
      h &= ~g & 0xFFFFFFFFu;
    }
    return int32_t(h % 1021);
  };
  // Already in upper case, because the lambda does no folding of its own.
  const std::string names[] = {"DOCS/README.TXT", "A/VERY/LONG/PATH/NAME/THAT/FOLDS/MANY/TIMES.BIN",
                               std::string(300, 'Z'), "\xC4\xD6\xDC.TXT"};
  for (const std::string& name : names) {
    EXPECT_EQ(TAbArchiveList::GenerateHash(name), elf(name)) << name;
  }
  // Letters beyond ASCII fold as code page 1252 does (ä to Ä), so case never moves a name.
  EXPECT_EQ(TAbArchiveList::GenerateHash("\xE4\xF6\xFC.txt"),
            TAbArchiveList::GenerateHash("\xC4\xD6\xDC.TXT"));
}

TEST_F(ListFixture, FindFoldsAsciiCaseOnly) {
  Add("readme.txt");
  Add("\xE4.txt");  // ä.txt
  EXPECT_EQ(list.Find("README.TXT"), 0);
  EXPECT_EQ(list.Find("\xE4.TXT"), 1);
  // Both spellings hash to the same chain, so the miss must come from the name comparison.
  EXPECT_EQ(list.Find("\xC4.txt"), -1);  // Ä differs from ä beyond ASCII
  EXPECT_EQ(list.Find("missing"), -1);
  EXPECT_FALSE(list.IsActiveDupe("missing"));
}

TEST_F(ListFixture, EqualNamesFindTheOneAddedLast) {
  Add("dup.txt", aaDelete);
  Add("other");
  Add("DUP.TXT", aaDelete);
  EXPECT_EQ(list.Find("dup.txt"), 2);
  EXPECT_FALSE(list.IsActiveDupe("dup.txt"));  // every one of them is being deleted
  // Find still gives entry 2, which is being deleted; the answer turns true only if the search
  // goes on to the equal name at index 0.
  list.Get(0)->SetAction(aaNone);
  EXPECT_TRUE(list.IsActiveDupe("Dup.Txt"));
}

TEST_F(ListFixture, DeleteFreesTheEntryAndMovesTheRestDown) {
  Add("a");
  Add("b");
  Add("a");
  Add("c");
  // The list a, b, a, c becomes a, b, c, so the index filed for "c" must drop from 3 to 2.
  list.Delete(2);  // the later "a"
  EXPECT_EQ(gLiveItems, 3);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Find("c"), 2);
  EXPECT_EQ(list.Find("a"), 0);  // the remaining one
  list.Delete(0);
  EXPECT_EQ(list.Find("a"), -1);
  EXPECT_EQ(list.Find("b"), 0);
}

TEST_F(ListFixture, DeleteOfARenamedEntryLeavesNoChainPointingAtIt) {
  Add("first");
  Add("second");
  list.Get(0)->SetFileName("renamed");  // now filed under the wrong chain
  list.Delete(0);
  // A chain still holding the freed entry would be walked here (and caught by ASan).
  EXPECT_EQ(list.Find("first"), -1);
  EXPECT_EQ(list.Find("renamed"), -1);
  EXPECT_EQ(list.Find("second"), 0);
}

TEST_F(ListFixture, PutReplacesAndFreesTheOldEntry) {
  Add("old");
  Add("keep");
  // One entry is created and one freed, so the live count stays at 2.
  list.Put(0, new TCountedItem("new"));
  EXPECT_EQ(gLiveItems, 2);
  EXPECT_EQ(list.Find("old"), -1);
  EXPECT_EQ(list.Find("NEW"), 0);
  EXPECT_EQ(list.Find("keep"), 1);

  // The same entry put back in its place stays alive, filed under its current name.
  TAbArchiveItem* same = list.Get(0);
  same->SetFileName("renamed");
  // Freeing the old occupant here would destroy the very entry being stored.
  list.Put(0, same);
  EXPECT_EQ(gLiveItems, 2);
  EXPECT_EQ(list.Get(0), same);
  EXPECT_EQ(list.Find("renamed"), 0);
  EXPECT_EQ(list.Find("new"), -1);
}

TEST_F(ListFixture, ClearKeepsTheEntriesAlive) {
  std::vector<std::unique_ptr<TAbArchiveItem>> owned;
  for (const char* name : {"x", "y", "z"}) {
    owned.emplace_back(new TCountedItem(name));
    list.Add(owned.back().get());
  }
  list.Clear();
  EXPECT_EQ(gLiveItems, 3);
  EXPECT_EQ(list.GetCount(), 0);
  for (const char* name : {"x", "y", "z"}) EXPECT_EQ(list.Find(name), -1);
  owned.clear();
}

TEST_F(ListFixture, IndexOutsideTheListRaisesTheListError) {
  Add("only");
  EXPECT_RAISE(list.Get(5), EListError, "List index out of bounds (5)");
  EXPECT_RAISE(list.Get(-1), EListError, "List index out of bounds (-1)");
  EXPECT_RAISE(list.Delete(1), EListError, "List index out of bounds (1)");
  // Still owned here after the raise: a Put that kept or freed it before checking the index would
  // lead to a double free.
  std::unique_ptr<TAbArchiveItem> spare(new TCountedItem("spare"));
  EXPECT_RAISE(list.Put(3, spare.get()), EListError, "List index out of bounds (3)");
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(ListFixture, SetCountOnlyChangesTheLength) {
  Add("a");
  list.SetCount(3);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Get(2), nullptr);
  EXPECT_EQ(list.Find("a"), 0);
  // Drops only the two null slots, so no entry is lost before TearDown.
  list.SetCount(1);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(ListFixture, ManyEntriesShareChainsAndAreAllFound) {
  // With 1021 chains, 5000 names average about five to a chain.
  for (int i = 0; i < 5000; ++i) Add("dir/file" + std::to_string(i) + ".dat");
  for (int i = 0; i < 5000; i += 7)
    EXPECT_EQ(list.Find("DIR/FILE" + std::to_string(i) + ".DAT"), i);
  // Going down from the end, index i still holds file i, since only higher ones have gone. The
  // 2500 odd files go, and file 4 ends at index 2, after files 0 and 2.
  for (int i = 4999; i >= 0; i -= 2) list.Delete(i);
  EXPECT_EQ(list.GetCount(), 2500);
  EXPECT_EQ(list.Find("dir/file3.dat"), -1);
  EXPECT_EQ(list.Find("dir/file4.dat"), 2);
}

// Stored and disk name matching.
TEST(ArchiveItem, MatchesStoredNameDropsTheDriveAndMatchesAnyDirectory) {
  struct Case {
    const char* stored;
    const char* spec;
    bool matches;
  };
  // A spec without a directory matches in any directory; one with a directory must match it once
  // the drive or the server and share are dropped. Either slash works on both sides.
  const Case cases[] = {
      {"readme.txt", "*.*", true},
      {"deep/dir/readme.txt", "*.*", true},
      {"dir/", "*.*", false},  // a directory entry has no file-name part
      {"dir/", "", true},
      {"readme.txt", "", false},
      {"data/readme.txt", "C:\\DATA\\*.TXT", true},
      {"DATA\\README.TXT", "C:\\DATA\\*.TXT", true},
      {"readme.txt", "C:\\DATA\\*.TXT", false},
      {"data/readme.txt", "c:/data/*.txt", true},
      {"data/readme.txt", "\\\\server\\share\\data\\*.txt", true},
      {"\xE4.txt", "\xC4.TXT", false},  // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    TAbArchiveItem item;
    item.SetFileName(c.stored);
    EXPECT_EQ(item.MatchesStoredName(c.spec), c.matches) << c.stored << " vs " << c.spec;
  }
}

TEST(ArchiveItem, PathsAndDiskNames) {
  TAbArchiveItem item;
  item.SetFileName("readme.txt");
  // A path keeps its last separator, in the form it was stored, and is empty when there is none.
  EXPECT_EQ(item.GetStoredPath(), "");
  item.SetFileName("docs\\sub\\readme.txt");
  EXPECT_EQ(item.GetStoredPath(), "docs\\sub\\");
  // ZIP names separate their folders with '/'.
  item.SetFileName("docs/sub/readme.txt");
  EXPECT_EQ(item.GetStoredPath(), "docs/sub/");
  item.SetFileName("docs/");
  EXPECT_EQ(item.GetStoredPath(), "docs/");
  item.SetDiskFileName("C:\\TEMP\\a.txt");
  EXPECT_EQ(item.GetDiskPath(), "C:\\TEMP\\");
  EXPECT_TRUE(item.MatchesDiskName("c:/temp/*.TXT"));
  EXPECT_FALSE(item.MatchesDiskName("D:\\TEMP\\*.txt"));  // the drive counts here
  item.SetDiskFileName("a.txt");
  EXPECT_EQ(item.GetDiskPath(), "");
}

TEST(ArchiveItem, NewEntryIsEmptyAndPending) {
  TAbArchiveItem item;
  // An entry with aaNone counts as active for IsActiveDupe.
  EXPECT_EQ(item.GetAction(), aaNone);
  EXPECT_EQ(item.GetCompressedSize(), 0);
  EXPECT_EQ(item.GetUncompressedSize(), 0);
  EXPECT_EQ(item.GetFileName(), "");
  EXPECT_EQ(item.GetDiskFileName(), "");
  EXPECT_EQ(item.GetLastModFileDate(), 0);
  EXPECT_FALSE(item.GetTagged());
  EXPECT_EQ(item.GetNextItem(), nullptr);
}

}  // namespace
