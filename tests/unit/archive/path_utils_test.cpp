#include "archive/path_utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "tests/support/expect_raise.h"
#include "tests/support/temp_name.h"

namespace {

// The wildcard recursion exactly as written down, exponential on masks with many stars; the
// oracle for the bounded matcher on small inputs.
bool LiteralPatternMatch(const std::string& s, int i, const std::string& p, int j) {
  const int ls = static_cast<int>(s.size());
  const int lp = static_cast<int>(p.size());
  if (ls == 0) return lp == 0;
  if (j == 1 && (p == "*.*" || p == "*")) return true;
  if (lp == 0) return i == ls + 1;
  for (;;) {
    if (i > ls && j > lp) return true;
    if (j > lp) return false;
    if (p[j - 1] == '*') {
      if (j == lp) return true;
      for (int k = i; k <= ls + 1; ++k)
        if (LiteralPatternMatch(s, k, p, j + 1)) return true;
      return false;
    }
    if (p[j - 1] == '?') {
      if (i > ls) return false;
    } else if (i > ls || s[i - 1] != p[j - 1]) {
      return false;
    }
    ++i;
    ++j;
  }
}

// Every string over alphabet of length 0 to maxLength.
std::vector<std::string> AllStrings(const std::string& alphabet, size_t maxLength) {
  std::vector<std::string> out{""};
  for (size_t begin = 0, len = 1; len <= maxLength; ++len) {
    const size_t end = out.size();
    for (size_t k = begin; k < end; ++k)
      for (char c : alphabet) out.push_back(out[k] + c);
    begin = end;
  }
  return out;
}

struct MatchCase {
  const char* name;
  const char* mask;
  bool expected;
};

TEST(AbPatternMatch, WildcardCases) {
  const MatchCase cases[] = {
      {"README", "*.*", true},  {"A.B.C", "*.*", true},   {"README", "*", true},
      {"A.B.C", "*", true},     {"", "*.*", false},       {"", "*", false},
      {"", "", true},           {"A", "", false},         {"ABC", "A*.*", false},
      {"AB.C", "A*.*", true},   {"A.TXT", "*.TXT", true}, {".TXT", "*.TXT", true},
      {"A.TX", "*.TXT", false}, {"A", "?", true},         {"", "?", false},
      {"AB", "?", false},       {"A", "A?", false},       {"XXB", "*B*B", false},
      {"XBXB", "*B*B", true},   {"AAA", "*A", true},      {"A", "a", false},
      {"A*B", "A?B", true},     {"AXB", "A*B*", true},    {"AB", "A**B", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbPatternMatch(c.name, 1, c.mask, 1), c.expected)
        << '"' << c.name << "\" against \"" << c.mask << '"';
  }
}

TEST(AbPatternMatch, StarDotStarIsSpecialOnlyAtTheStart) {
  // From position 2 the mask "*.*" is an ordinary pattern that needs a dot.
  EXPECT_FALSE(AbPatternMatch("XABC", 2, "*.*", 2));
  EXPECT_TRUE(AbPatternMatch("XA.C", 2, "X*.*", 2));
  EXPECT_TRUE(AbPatternMatch("XABC", 2, "X*", 2));
}

TEST(AbPatternMatch, AgreesWithTheLiteralRecursionExhaustively) {
  const auto patterns = AllStrings("ab*?.", 5);
  const auto sources = AllStrings("ab.*", 4);
  for (const auto& p : patterns) {
    for (const auto& s : sources) {
      ASSERT_EQ(AbPatternMatch(s, 1, p, 1), LiteralPatternMatch(s, 1, p, 1))
          << '"' << s << "\" against \"" << p << '"';
    }
  }
  // Every start position, up to one beyond the ends.
  for (const auto& p : AllStrings("a*?.", 3)) {
    for (const auto& s : AllStrings("a.b", 3)) {
      for (int i = 1; i <= static_cast<int>(s.size()) + 2; ++i) {
        for (int j = 1; j <= static_cast<int>(p.size()) + 2; ++j) {
          ASSERT_EQ(AbPatternMatch(s, i, p, j), LiteralPatternMatch(s, i, p, j))
              << '"' << s << "\" from " << i << " against \"" << p << "\" from " << j;
        }
      }
    }
  }
}

TEST(AbPatternMatch, HostileMasksStayBounded) {
  // Each star could start at any of the 4000 positions: the literal recursion would try them
  // in every combination. The mask needs a B that the name lacks.
  std::string mask;
  for (int k = 0; k < 40; ++k) mask += "*A";
  mask += "B";
  const std::string name(4000, 'A');
  EXPECT_FALSE(AbPatternMatch(name, 1, mask, 1));
  EXPECT_TRUE(AbPatternMatch(name + "B", 1, mask, 1));
  EXPECT_FALSE(AbFileMatch("dir\\" + name, std::string(2000, '*') + "?\\" + mask));
}

TEST(AbFileMatch, PathsAndCase) {
  const MatchCase cases[] = {
      {"dir\\a.txt", "DIR\\*.TXT", true},
      {"a.txt", "DIR\\*.TXT", false},
      {"other\\a.txt", "DIR\\*.TXT", false},
      {"dir\\sub\\a.txt", "DIR\\*\\*.TXT", true},
      // A mask without a path matches the name in any directory.
      {"dir\\sub\\readme", "*.*", true},
      {"dir\\sub\\readme", "README", true},
      {"dir\\", "*.*", false},
      // Only a to z fold: 0xE4 is a small a with diaeresis, 0xC4 its capital.
      {"\xE4.txt", "\xC4.TXT", false},
      {"\xC4.txt", "\xC4.TXT", true},
      {"c:a.txt", "C:*.TXT", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbFileMatch(c.name, c.mask), c.expected)
        << '"' << c.name << "\" against \"" << c.mask << '"';
  }
}

TEST(AbFileMatch, MasksOfEverythingMatchEveryNameWithAFilePart) {
  // "?*" asks for the same, one character or more after the last backslash or colon, and is
  // matched the long way.
  const char* const names[] = {"",          "a",         "A.TXT",    "dir\\",    "dir\\a",
                               "c:",        "c:a",       "\\",       ":",         "a.b.c",
                               "dir\\sub\\", "x\\y:",     "x:y\\",    "\xE4\xC4",  "..",
                               ".",         "dir\\.",   "readme"};
  for (const char* name : names) {
    const bool expected = AbFileMatch(name, "?*");
    EXPECT_EQ(AbFileMatch(name, "*"), expected) << '"' << name << '"';
    EXPECT_EQ(AbFileMatch(name, "*.*"), expected) << '"' << name << '"';
  }
  EXPECT_TRUE(AbFileMatch("dir\\a", "*.*"));
  EXPECT_FALSE(AbFileMatch("dir\\", "*"));
  EXPECT_FALSE(AbFileMatch("c:", "*.*"));
}

TEST(AbFindNthSlash, Positions) {
  const struct {
    const char* path;
    int32_t n;
    int32_t expected;
  } cases[] = {
      {"C:\\A\\B", 1, 2}, {"C:\\A\\B", 2, 4}, {"C:\\A\\B", 3, 6},       {"", 1, 0},
      {"\\A", 1, 0},      {"AB/C", 1, 4},     {"\\\\S\\SH\\D\\", 4, 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbFindNthSlash(c.path, c.n), c.expected) << c.path << " n=" << c.n;
}

TEST(AbParseFileName, SplitsDrivePathAndName) {
  const struct {
    const char* spec;
    const char* drive;
    const char* path;
    const char* name;
  } cases[] = {
      {"\\\\S\\SH\\D\\F.X", "\\\\S\\SH", "D\\", "F.X"},
      {"\\\\SERVER\\SHARE\\DIR\\A", "\\\\SERVER\\SHARE", "DIR\\", "A"},
      {"C:F.X", "C:", "", "F.X"},
      {"C:\\DIR\\A.TXT", "C:", "DIR\\", "A.TXT"},
      {"C:\\A.TXT", "C:", "", "A.TXT"},
      {"dir/sub/a.txt", "<kept>", "dir\\sub\\", "a.txt"},
      {"A.TXT", "<kept>", "", "A.TXT"},
      {"\\A\\", "<kept>", "\\A\\", ""},
  };
  for (const auto& c : cases) {
    std::string drive = "<kept>";
    std::string path;
    std::string name;
    AbParseFileName(c.spec, drive, path, name);
    EXPECT_EQ(drive, c.drive) << c.spec;
    EXPECT_EQ(path, c.path) << c.spec;
    EXPECT_EQ(name, c.name) << c.spec;
  }
}

// Table of in-place name edits: input, expected.
void ExpectEdits(const std::function<void(std::string&)>& edit,
                 std::initializer_list<std::pair<const char*, const char*>> cases) {
  for (const auto& [in, out] : cases) {
    std::string s = in;
    edit(s);
    EXPECT_EQ(s, out) << "from \"" << in << '"';
  }
}

TEST(PathEdits, UnfixStripDotsStripDrive) {
  ExpectEdits(AbUnfixName, {{"a/b/c", "a\\b\\c"}, {"a\\b", "a\\b"}, {"//x/", "\\\\x\\"}});
  ExpectEdits(AbStripDots, {{"..\\..\\a\\b", "a\\b"},
                            {"..\\a\\..\\b", "a\\..\\b"},
                            {"..a", "..a"},
                            {"..", ".."},
                            {".\\a", ".\\a"}});
  ExpectEdits(AbStripDrive, {{"C:\\DIR\\A.TXT", "DIR\\A.TXT"},
                             {"C:A.TXT", "A.TXT"},
                             {"\\\\S\\SH\\D\\F.X", "D\\F.X"},
                             {"dir/a.txt", "dir\\a.txt"},
                             {"\\a.txt", "\\a.txt"}});
}

TEST(AbIncFilename, NumberedExtension) {
  const struct {
    const char* name;
    uint16_t value;
    const char* expected;
  } cases[] = {
      {"ARCHIVE.ZIP", 1, "ARCHIVE.Z01"}, {"ARCHIVE", 5, "ARCHIVE.05"},
      {"ARCHIVE.", 12, "ARCHIVE.12"},    {"A.B", 100, "A.B00"},
      {"A.ZIP", 65535, "A.Z35"},         {"DIR.X\\FILE", 7, "DIR.X\\FILE.07"},
  };
  for (const auto& c : cases) {
    std::string s = c.name;
    AbIncFilename(s, c.value);
    EXPECT_EQ(s, c.expected) << c.name << " with " << c.value;
  }
}

TEST(AbAddBackSlash, AppendsOnlyWhenNeeded) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:", "C:"},           {"", ""},     {"C:\\A", "C:\\A\\"},
      {"C:\\A\\", "C:\\A\\"}, {"A", "A\\"}, {std::string("A\0", 2), std::string("A\0", 2)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AbAddBackSlash(in), out) << in;
}

TEST(AbGetPathType, Classifies) {
  const std::pair<const char*, TAbPathType> cases[] = {
      {"\\\\S\\SH", ptAbsolute}, {"C:\\A", ptAbsolute}, {"C:A", ptAbsolute},
      {"A\\\\B", ptAbsolute},    {"\\A", ptRelative},   {"A/B", ptRelative},
      {"A\\B", ptRelative},      {"A.TXT", ptNone},     {"", ptNone},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(AbGetPathType(path), type) << path;
}

TEST(AbParsePath, SplitsIntoDirectoryNames) {
  const struct {
    const char* path;
    std::vector<std::string> pieces;
  } cases[] = {
      {"A\\B\\C\\", {"A", "B", "C"}}, {"A\\B\\C", {"A", "B", "C"}},
      {"\\A\\B", {"", "A", "B"}},     {"A", {"A"}},
      {"A\\\\B", {"A", "", "B"}},     {"", {}},
  };
  for (const auto& c : cases) {
    TStringList list;
    AbParsePath(c.path, list);
    EXPECT_EQ(list.Items(), c.pieces) << c.path;
  }
  TStringList list;
  list.Add("kept");
  AbParsePath("X\\Y", list);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"kept", "X", "Y"}));
}

// A scratch directory of this process under the system's temporary directory.
class AbDirectoryTest : public testing::Test {
protected:
  void SetUp() override {
    root_ = GetTempDir() + test_support::TempName("orvex_path_utils");
    ASSERT_TRUE(CreateDir(root_));
    made_.push_back(root_);
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (!RemoveDir(*it)) DeleteFile(*it);
  }
  // Remembers a name for removal; deeper names come later.
  std::string Track(const std::string& name) {
    made_.push_back(name);
    return name;
  }

  std::string root_;
  std::vector<std::string> made_;
};

TEST_F(AbDirectoryTest, DirectoryExists) {
  const std::string file = Track(root_ + "\\file.txt");
  const THandle h = FileCreate(file);
  ASSERT_NE(h, kInvalidHandle);
  FileClose(h);

  EXPECT_TRUE(AbDirectoryExists(root_));
  EXPECT_TRUE(AbDirectoryExists(root_ + "\\"));
  EXPECT_FALSE(AbDirectoryExists(file));
  EXPECT_FALSE(AbDirectoryExists(root_ + "\\missing"));
  EXPECT_FALSE(AbDirectoryExists(""));
  // The name stops at a NUL, as the system sees it.
  EXPECT_TRUE(AbDirectoryExists(root_ + std::string("\0\\missing", 9)));
}

TEST_F(AbDirectoryTest, WildcardNamesNeverExist) {
  // Where the file system allows it, a directory really named "*" exists and is still denied.
  if (CreateDir(root_ + "\\*")) Track(root_ + "\\*");
  if (CreateDir(root_ + "\\?")) Track(root_ + "\\?");
  EXPECT_FALSE(AbDirectoryExists(root_ + "\\*"));
  EXPECT_FALSE(AbDirectoryExists(root_ + "\\?"));
  EXPECT_FALSE(AbDirectoryExists(root_ + "\\*\\..\\"));
}

TEST_F(AbDirectoryTest, DirectoryExistsLooksAtTheFirst255Characters) {
  const size_t padding = 255 - root_.size() - 1;
  ASSERT_LT(padding, 255u);
  const std::string dir = Track(root_ + "\\" + std::string(padding, 'd'));
  ASSERT_EQ(dir.size(), 255u);
  ASSERT_TRUE(CreateDir(dir));
  EXPECT_TRUE(AbDirectoryExists(dir));
  EXPECT_TRUE(AbDirectoryExists(dir + "\\missing"));
}

// The directory test sees only the first 255 characters, and so does the creation: a longer
// name whose first 255 name a directory counts as there and is not made.
TEST_F(AbDirectoryTest, CreateDirectoryTakesALongNameAsItsFirst255Characters) {
  const size_t padding = 255 - root_.size() - 1;
  const std::string dir = Track(root_ + "\\" + std::string(padding, 'd'));
  ASSERT_TRUE(CreateDir(dir));
  const std::string beyond = dir + "\\sub";
  EXPECT_NO_THROW(AbCreateDirectory(beyond));
  EXPECT_FALSE(DirectoryExists(beyond));
}

TEST_F(AbDirectoryTest, CreateDirectoryMakesEveryLevel) {
  const std::string a = Track(root_ + "\\a");
  const std::string b = Track(a + "\\b");
  const std::string c = Track(b + "\\c");
  AbCreateDirectory(c);
  EXPECT_TRUE(DirectoryExists(a));
  EXPECT_TRUE(DirectoryExists(b));
  EXPECT_TRUE(DirectoryExists(c));
  // Existing levels are left alone, also with a trailing backslash.
  EXPECT_NO_THROW(AbCreateDirectory(c));
  const std::string d = Track(b + "\\d");
  EXPECT_NO_THROW(AbCreateDirectory(d + "\\"));
  EXPECT_TRUE(DirectoryExists(d));
}

TEST_F(AbDirectoryTest, CreateDirectoryUnderAFileRaisesInOutError) {
  const std::string file = Track(root_ + "\\file");
  const THandle h = FileCreate(file);
  ASSERT_NE(h, kInvalidHandle);
  FileClose(h);
  // The file's level is not a directory, so it is created, and that name is taken:
  // ERROR_ALREADY_EXISTS. An empty name is ERROR_PATH_NOT_FOUND.
  EXPECT_RAISE_CODE(AbCreateDirectory(file + "\\sub"), EInOutError, 183, "I/O error 183");
  EXPECT_RAISE_CODE(AbCreateDirectory(""), EInOutError, 3, "I/O error 3");
}

TEST_F(AbDirectoryTest, CreateDirectoryRelativeStartsAtItsFirstLevel) {
  // Relative to the working directory: its first level is created too.
  const std::string top = test_support::TempName("orvex_path_utils_rel");
  Track(top);
  const std::string deep = Track(top + "\\x");
  AbCreateDirectory(deep);
  EXPECT_TRUE(DirectoryExists(top));
  EXPECT_TRUE(DirectoryExists(deep));
}

TEST(AbSafeStoredPath, KeepsEveryNameInsideTheBase) {
  const struct {
    const char* stored;
    const char* safe;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"docs/readme.txt", "docs\\readme.txt"},
      {"../evil.txt", "evil.txt"},
      {"../../etc/evil.txt", "etc\\evil.txt"},
      {"/abs/evil.txt", "abs\\evil.txt"},
      {"\\abs\\evil.txt", "abs\\evil.txt"},
      {"C:\\win\\evil.txt", "win\\evil.txt"},
      {"C:evil.txt", "evil.txt"},
      {"C:", ""},
      {"\\\\server\\share\\dir\\evil.txt", "dir\\evil.txt"},
      {"//server/share/evil.txt", "evil.txt"},
      {"\\\\server", ""},
      {"\\\\?\\C:\\evil.txt", "evil.txt"},
      {"a/../../evil.txt", "a\\evil.txt"},
      {"a/./b/.../evil.txt", "a\\b\\evil.txt"},
      {"a/.. /. ./evil.txt", "a\\evil.txt"},
      {"a//b///evil.txt", "a\\b\\evil.txt"},
      {"..", ""},
      {"/", ""},
      {"", ""},
      {"a/..", "a\\"},
      {"docs/", "docs\\"},
      {"..file", "..file"},
      // Windows drops trailing dots and spaces: "b." would open "b".
      {"a/b.", "a\\b"},
      {"evil.txt. . ", "evil.txt"},
      {"dir. /x", "dir\\x"},
      // Devices, with or without an extension, as file or as folder.
      {"CON", "_CON"},
      {"con", "_con"},
      {"aux.txt", "_aux.txt"},
      {"NUL.tar.gz", "_NUL.tar.gz"},
      {"con .txt", "_con .txt"},
      {"PRN.", "_PRN"},
      {"COM1", "_COM1"},
      {"com9.log", "_com9.log"},
      {"LPT1.log", "_LPT1.log"},
      {"COM\xB9", "_COM\xB9"},  // superscript one
      {"CONIN$", "_CONIN$"},
      {"conout$.x", "_conout$.x"},
      {"nul/inner.txt", "_nul\\inner.txt"},
      {"console", "console"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"my.con", "my.con"},
      {"xcon", "xcon"},
      // Streams.
      {"a.txt:hidden", "a.txt_hidden"},
      {"a.txt::$DATA", "a.txt__$DATA"},
      {"dir:x/a.txt", "dir_x\\a.txt"},
      {"CON:", "CON_"},
      // A drive behind a dropped part would lead the result and make it absolute.
      {"/C:/win/evil.txt", "win\\evil.txt"},
      {"\\C:evil.txt", "evil.txt"},
      {"../D:evil.txt", "evil.txt"},
      {"a:b:c", "c"},
      {"./C:", ""},
      // Further in, a drive's colon goes as a stream's does.
      {"x/C:/y", "x\\C_\\y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbSafeStoredPath(c.stored), c.safe) << c.stored;
    EXPECT_EQ(AbSafeStoredPathReference(c.stored), c.safe) << c.stored;
  }
}

// The quick answer for names that need no change against the component-by-component one, on
// names built from parts near every rule's edge.
TEST(AbSafeStoredPath, QuickAnswerAgreesWithTheReference) {
  const char* const parts[] = {
      "",      ".",     "..",   "...",     " ",       ". ",     "a",       "a.",   "b ",
      "..x",   "x..y",  "CON",  "con.txt", "cOn",     "aux ",   "nul .x",  "PRN.", "NUL.tar",
      "COM1",  "com9",  "LPT0", "lpt\xB9", "COM\xB2", "COM10",  "COMx",    "LPT",  "CONIN$",
      "conout$.log", "CONOUT", "x:y", "C:",   ":",       "main.c", "docs",    "src",  "conx",
      "\xFF",  "\x9F.",  "a b",  " a",      "Cxn",     "ConIn$ .z"};
  const char* const separators[] = {"/", "\\", "//", "/\\"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 100000; ++round) {
    std::string name;
    if (next(8) == 0) name += separators[next(4)];
    const uint32_t count = 1 + next(4);
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) name += next(6) == 0 ? separators[next(4)] : "/";
      name += parts[next(std::size(parts))];
    }
    if (next(6) == 0) name += separators[next(4)];
    ASSERT_EQ(AbSafeStoredPath(name), AbSafeStoredPathReference(name)) << name;
  }
}

}  // namespace
