/*
 * Checks platform helpers against literal expected results: splitting Windows paths, list bounds,
 * code page conversion, case folding and file services. The conversion cases run on byte strings,
 * so escapes such as \xE4 stand for one code page character, while UTF-8 text takes two or more
 * bytes for the same one. Most tests are pure calls with no shared state. The file services test
 * works on a real temporary directory, and its steps depend on their order. One conversion test
 * reads its expected bytes from a table in the source tree.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/lists.h"
#include "platform/stream.h"
#include "tests/support/expect_raise.h"
#include "tests/support/temp_name.h"

namespace {

TEST(FileNameTest, PathAndNameParts) {
  struct Case {
    const char* spec;
    const char* path;
    const char* name;
  };
  // The cut falls after the last backslash or colon, and the separator stays with the path, so
  // path plus name gives back the spec in every row. "C:F.X" has no backslash and splits after the
  // colon into "C:" and "F.X".
  const Case cases[] = {
      {"C:\\DIR\\A.TXT", "C:\\DIR\\", "A.TXT"}, {"A.TXT", "", "A.TXT"}, {"C:F.X", "C:", "F.X"},
      {"\\\\S\\SH\\F", "\\\\S\\SH\\", "F"},     {"DIR\\", "DIR\\", ""}, {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.spec), c.path) << c.spec;
    EXPECT_EQ(ExtractFileName(c.spec), c.name) << c.spec;
  }
  EXPECT_EQ(ExtractFileExt("A\\B.C\\D.TXT"), ".TXT");
  // The last dot lies before the last backslash, so it belongs to the directory and the name has
  // no extension.
  EXPECT_EQ(ExtractFileExt("A.B\\C"), "");
}

TEST(ListTest, IndexOutOfBoundsRaisesListError) {
  TList list;
  int a = 1;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Get(0), &a);
  EXPECT_RAISE(list.Get(1), EListError, "List index out of bounds (1)");
  TStringList strings;
  strings.Add("Alpha");
  // The lookup ignores case: "ALPHA" finds "Alpha" at index 0.
  EXPECT_EQ(strings.IndexOf("ALPHA"), 0);
  EXPECT_RAISE(strings.Get(-1), EListError, "List index out of bounds (-1)");
}

TEST(CodePageTest, OemAndAnsiAsWindowsAnswers) {
  // 0x84 is a-umlaut in 437 and 0xE4 in 1252; 0xE1 sharp s; 0x9C pound sign.
  EXPECT_EQ(OemToCharA("\x84\xE1\x9C\x80"), "\xE4\xDF\xA3\xC7");
  EXPECT_EQ(CharToOemA("\xE4\xDF\xA3\xC7"), "\x84\xE1\x9C\x80");
  EXPECT_EQ(OemToCharA("plain.txt"), "plain.txt");
  EXPECT_EQ(AnsiToUtf8("\xE4\x80"), "\xC3\xA4\xE2\x82\xAC");  // a-umlaut, euro
  EXPECT_EQ(Utf8ToAnsi("\xC3\xA4\xE2\x82\xAC"), "\xE4\x80");
  EXPECT_EQ(WideToAnsi(u"Failed CRC Check"), "Failed CRC Check");
  EXPECT_EQ(WideToAnsi(u"\u00e9\u20ac"), "\xE9\x80");
}

// All 128 high bytes against the table the real OemToCharA gave (tests/data/codepage, with the
// program and script that made it): each byte alone, and all of them in one string.
TEST(CodePageTest, EveryHighOemByteAsWindowsConvertsIt) {
  std::ifstream in(ORVEX_SOURCE_DIR "/tests/data/codepage/oem437_to_ansi1252.tsv");
  ASSERT_TRUE(in) << "table missing";
  std::string oem, ansi, line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    // Both columns are hexadecimal and are parsed in base 16. Appending to the two strings in step
    // keeps oem[i] and ansi[i] a pair.
    oem += static_cast<char>(std::stoi(line.substr(0, tab), nullptr, 16));
    ansi += static_cast<char>(std::stoi(line.substr(tab + 1), nullptr, 16));
  }
  // A shortened table would otherwise pass with fewer bytes checked.
  ASSERT_EQ(oem.size(), 128u);
  for (size_t i = 0; i < oem.size(); ++i) {
    // Where char is signed, 0x84 widens to 0xFFFFFF84; the mask brings the printed value back to
    // 0x84.
    EXPECT_EQ(OemToCharA(oem.substr(i, 1)), ansi.substr(i, 1))
        << "OEM byte 0x" << std::hex << (static_cast<unsigned>(oem[i]) & 0xFF);
  }
  EXPECT_EQ(OemToCharA(oem), ansi);
}

// A valid character that cannot be held costs one underscore whatever its length, while malformed
// input costs one per byte. The four bytes CE B1 CE B2 are two Greek letters and give "__"; the
// two bytes C0 AF are an overlong form and also give "__", one for each byte.
TEST(CodePageTest, Utf8NamesTakeWhatTheAnsiCodePageHoldsAndUnderscoresForTheRest) {
  const struct {
    const char* what;
    const char* utf8;
    const char* ansi;
  } cases[] = {
      {"ASCII", "docs/read me.txt", "docs/read me.txt"},
      {"Latin-1", "caf\xC3\xA9 \xC3\x96l", "caf\xE9 \xD6l"},
      {"1252 beyond Latin-1", "\xE2\x82\xAC \xC5\x93 \xC5\xA0", "\x80 \x9C \x8A"},
      {"no-break space", "\xC2\xA0", "\xA0"},
      {"Greek, one _ each", "\xCE\xB1\xCE\xB2.txt", "__.txt"},
      {"CJK", "\xE6\x97\xA5.txt", "_.txt"},
      {"beyond the BMP", "\xF0\x9F\x98\x80", "_"},
      // Best fits would make these a separator, a drive colon or a wildcard.
      {"fullwidth solidus", "a\xEF\xBC\x8Fz", "a_z"},
      {"fullwidth reverse solidus", "a\xEF\xBC\xBCz", "a_z"},
      {"division slash", "a\xE2\x88\x95z", "a_z"},
      {"fullwidth colon", "c\xEF\xBC\x9Ax", "c_x"},
      {"fullwidth asterisk", "\xEF\xBC\x8A.txt", "_.txt"},
      {"controls", "a\x01z\xC2\x85y\x7F", "a_z_y_"},
      // Not UTF-8: each such byte is one _.
      {"overlong slash", "a\xC0\xAFz", "a__z"},
      {"overlong three-byte slash", "\xE0\x80\xAF", "___"},
      {"surrogate", "\xED\xA0\x80", "___"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "____"},
      {"lone continuation", "\x80x", "_x"},
      {"cut short", "ab\xC3", "ab_"},
      {"bad continuation", "\xC3(", "_("},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8NameToAnsi(c.utf8), c.ansi) << c.what;
}

TEST(CodePageTest, CaseFolding) {
  // AnsiUpperCase folds the accented letters of 1252 too, even where the pair is far apart (0xFF
  // to 0x9F). UpperCase below leaves 0xE4 as it is.
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xFF\x9A"), "ABC\xC4\x9F\x8A");
  EXPECT_EQ(UpperCase("abc\xE4"), "ABC\xE4");
  EXPECT_EQ(CompareText("readme.TXT", "README.txt"), 0);
  EXPECT_NE(CompareText("\xE4", "\xC4"), 0);  // only a to z fold
  EXPECT_LT(CompareText("A", "B"), 0);
  EXPECT_GT(CompareText("AB", "A"), 0);
}

TEST(FileServicesBasicsTest, DatesAttributesDirectories) {
  const std::string dir = GetTempDir() + test_support::TempName("orvex_files_test");
  // The result is ignored, since normally there is no such directory to remove.
  RemoveDir(dir);
  EXPECT_FALSE(DirectoryExists(dir));
  MkDir(dir);
  EXPECT_TRUE(DirectoryExists(dir));
  EXPECT_RAISE_CODE(MkDir(dir), EInOutError, 183, "I/O error 183");  // ERROR_ALREADY_EXISTS
  EXPECT_EQ(FileGetAttr(dir) & faDirectory, faDirectory);
  const std::string name = dir + "\\file.txt";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("x", 1);
    // 2001-02-03 04:05:06 as DOS date and time.
    const int32_t dos = int32_t((21u << 25 | 2u << 21 | 3u << 16) | (4u << 11 | 5u << 5 | 3u));
    // The year counts from 1980 (2001 is 21) and seconds are stored halved (6 becomes 3), which
    // packs to 0x2A4320A3. The date is set through the open handle, so this must come before the
    // stream's scope ends.
    EXPECT_EQ(FileSetDate(f.Handle(), dos), 0);
  }
  EXPECT_TRUE(FileExists(name));
  EXPECT_FALSE(FileExists(dir));
  EXPECT_EQ(FileSetAttr(name, faReadOnly | faArchive), 0);
  EXPECT_EQ(FileGetAttr(name) & faReadOnly, faReadOnly);
  // Read-only is taken off again before the deletion, because Windows refuses to delete a
  // read-only file. The file must then go before its directory can.
  EXPECT_EQ(FileSetAttr(name, faArchive), 0);
  EXPECT_TRUE(DeleteFile(name));
  EXPECT_TRUE(RemoveDir(dir));
  EXPECT_EQ(FileGetAttr(name), -1);
}

}  // namespace
