// The archives of tests/data/utf8_names (made by make_utf8_names.py there) hold the same nine
// files named in several scripts, as 7-Zip and Info-ZIP wrote them. Names flagged UTF-8 (bit
// 11) read as the ANSI code page holds them, '_' for each character it lacks, in the list, in
// masks and on disk; the same bytes without the flag read as code page 437, as they always did.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/unit/zip/extract_test_support.h"
#include "unzip/unzipper_component.h"

namespace {

using namespace extract_test;

fs::path Utf8Dir() { return fs::path(ORVEX_SOURCE_DIR) / "tests" / "data" / "utf8_names"; }

struct Name {
  std::u8string stored;  // as the writers were given it
  std::string ansi;      // code page 1252
  std::u8string disk;    // the file below the target, with stored paths
};

// The ANSI forms from the code page 1252 table; one '_' per character it lacks.
const std::vector<Name>& Names() {
  static const std::vector<Name> names = {
      {u8"café.txt", "caf\xE9.txt", u8"café.txt"},
      {u8"Ölfässer.txt", "\xD6lf\xE4sser.txt", u8"Ölfässer.txt"},
      {u8"naïve/résumé.txt", "na\xEFve/r\xE9sum\xE9.txt", u8"naïve/résumé.txt"},
      {u8"€uro Œuvre.txt", "\x80uro \x8Cuvre.txt", u8"€uro Œuvre.txt"},
      {u8"Ελληνικά.txt", "________.txt", u8"________.txt"},
      {u8"русский.txt", "_______.txt", u8"_______.txt"},
      {u8"日本語.txt", "___.txt", u8"___.txt"},
      {u8"emoji_😀.txt", "emoji__.txt", u8"emoji__.txt"},
      {u8"a／b.txt", "a_b.txt", u8"a_b.txt"},
  };
  return names;
}

std::string Bytes(const std::u8string& s) { return std::string(s.begin(), s.end()); }

std::set<std::u8string> FilesBelowU8(const fs::path& root) {
  std::set<std::u8string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).generic_u8string());
  return files;
}

std::set<std::string> StoredNames(TAbUnZipper& unzipper) {
  std::set<std::string> names;
  for (int32_t i = 0; i < unzipper.GetCount(); ++i)
    names.insert(unzipper.GetItem(i)->GetFileName());
  return names;
}

TEST(Utf8Names, FlaggedNamesReadInTheAnsiCodePage) {
  std::set<std::string> want;
  for (const Name& n : Names()) want.insert(n.ansi);
  for (const char* archive : {"7z_utf8.zip", "infozip_utf8.zip"}) {
    SCOPED_TRACE(archive);
    TAbUnZipper unzipper(nullptr);
    unzipper.OpenArchive((Utf8Dir() / archive).string());
    EXPECT_EQ(StoredNames(unzipper), want);

    // Masks see the same names.
    const auto matching = [&](const std::string& mask) {
      std::set<std::string> names;
      for (int32_t i = 0; i < unzipper.GetCount(); ++i)
        if (unzipper.GetItem(i)->MatchesStoredName(mask))
          names.insert(unzipper.GetItem(i)->GetFileName());
      return names;
    };
    EXPECT_EQ(matching("caf\xE9.*"), std::set<std::string>{"caf\xE9.txt"});
    EXPECT_EQ(matching("*\x8Cuvre.txt"), std::set<std::string>{"\x80uro \x8Cuvre.txt"});
    EXPECT_EQ(matching("NA\xEFVE\\*"), std::set<std::string>{"na\xEFve/r\xE9sum\xE9.txt"});
    EXPECT_EQ(matching("________.txt"), std::set<std::string>{"________.txt"});
    EXPECT_EQ(matching("*.txt").size(), Names().size());
    unzipper.CloseArchive();
  }
}

TEST(Utf8Names, FlaggedNamesGoToDiskAsTheyRead) {
  ScratchDir dir;
  for (const bool restore : {true, false}) {
    for (const char* archive : {"7z_utf8.zip", "infozip_utf8.zip"}) {
      SCOPED_TRACE(std::string(archive) + (restore ? " with paths" : " flattened"));
      const fs::path target = dir / (std::string(archive) + (restore ? ".paths" : ".flat"));
      fs::create_directories(target);
      TAbUnZipper unzipper(nullptr);
      unzipper.SetExtractOptions(restore ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                         : TAbExtractOptions{});
      unzipper.SetBaseDirectory(target.string());
      unzipper.OpenArchive((Utf8Dir() / archive).string());
      int failures = 0;
      unzipper.OnProcessItemFailure = [&](TObject&, TAbArchiveItem&, TAbProcessType, TAbErrorClass,
                                          int32_t) { ++failures; };
      unzipper.ExtractFiles("*.*");
      unzipper.CloseArchive();
      EXPECT_EQ(failures, 0);

      std::set<std::u8string> want;
      for (const Name& n : Names()) {
        const std::u8string disk = restore ? n.disk : fs::path(n.disk).filename().u8string();
        want.insert(disk);
        // Each file holds its stored name.
        EXPECT_EQ(ReadFile(target / fs::path(disk)), Bytes(n.stored)) << Bytes(n.stored);
      }
      EXPECT_EQ(FilesBelowU8(target), want);
    }
  }
}

TEST(Utf8Names, TheSameBytesWithoutTheFlagReadAsCodePage437) {
  TAbUnZipper unzipper(nullptr);
  unzipper.OpenArchive((Utf8Dir() / "infozip_raw.zip").string());
  std::set<std::string> want;
  for (const Name& n : Names()) want.insert(OemToCharA(Bytes(n.stored)));
  EXPECT_EQ(StoredNames(unzipper), want);
  // For instance café.txt: C3 A9 are a box-drawing character and a reversed not sign in 437.
  EXPECT_EQ(want.count("caf+\xAC.txt"), 1u);
}

}  // namespace
