/*
 * Checks the string tables at three levels: the bytes of the generated blobs, the texts the
 * readers return for each id, and how a reader behaves on short buffers, unknown ids and resources
 * it cannot use. The expected texts come from two parsers, one for the source table and one for
 * the description documents, and both yield the same nested map so that the tests can compare it
 * with the shared readers in the same way. Tests that change a reader build their own, which
 * leaves the shared ones as they were for the other tests.
 */
#include "archive/string_resource.h"
#include "tests/support/expect_raise.h"
#include "tests/support/required.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The source table the blobs are generated from: resource -> id -> text.
std::map<std::string, std::map<int32_t, std::string>> SourceTable() {
  // A file that cannot be opened gives no lines and so an empty map; the at() calls of the test
  // then throw and fail it.
  std::ifstream in(ORVEX_SOURCE_DIR "/resources/str0/messages.txt");
  std::map<std::string, std::map<int32_t, std::string>> tables;
  // The quoted part takes either a plain character or a backslash with the character after it, so
  // an escaped quote does not end the text.
  const std::regex line(R"(^(\w+)\s+(-?\d+)\s+\"((?:[^\"\\]|\\.)*)\"\s*$)");
  std::string raw;
  while (std::getline(in, raw)) {
    std::smatch m;
    // Lines of any other form are skipped silently, so a mistyped entry shows up only in the size
    // checks of the test.
    if (!std::regex_match(raw, m, line)) continue;
    // Unescaping drops the backslash and keeps the next character as it is: \" becomes a quote,
    // but \n would become the letter n. A repeated id keeps its last text.
    tables[m[1]][std::stoi(m[2])] = std::regex_replace(m[3].str(), std::regex(R"(\\(.))"), "$1");
  }
  return tables;
}

using TTables = std::map<std::string, std::map<int32_t, std::string>>;

// The message lists of one document: resource -> id -> text; empty when it has none.
TTables ListedTables(std::istream& in) {
  TTables tables;
  // The message table is a list of `- ID "TEXT"` lines, with a mark of where it is used; the
  // reader's own five texts are rows of `| ID | "TEXT" | when |`.
  const std::regex listed(R"re(^- (\d+) "(.*)"(?: \([ETL]\))?$)re");
  const std::regex tabled(R"re(^\| (\d+) \| "(.*)" \| .*\|$)re");
  // Which pattern applies depends on the part reached, so lists or table rows elsewhere in a
  // document are not taken for messages.
  enum { Before, Messages, AfterMessages, Reader } part = Before;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("Contents of the message table.")) part = Messages;
    if (part == Messages && line.starts_with("**Interfaces**")) part = AfterMessages;
    if (part == AfterMessages && line.starts_with("The reader raises `EStringResourceError`"))
      part = Reader;
    if (part == Reader && line.starts_with("**")) break;
    std::smatch m;
    // The greedy text group runs to the last quote that still lets the line match, so quotes
    // inside a text are kept and need no escape.
    if (part == Messages && std::regex_match(line, m, listed))
      tables["AB_STRINGS_ENGLISH"][std::stoi(m[1])] = m[2];
    if (part == Reader && std::regex_match(line, m, tabled))
      tables["ABSRMGR_STRINGS"][std::stoi(m[1])] = m[2];
  }
  return tables;
}

// The message lists of the system's own description in ../shared, which the tables were
// written from; found by what it holds, among the documents there. Nothing when none has them.
std::optional<TTables> DescribedTables() {
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception, and the result is nullopt.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ORVEX_SHARED_DIR, error)) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path());
    TTables tables = ListedTables(in);
    if (!tables.empty()) return tables;
  }
  return std::nullopt;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first: 80 06 00 00 gives 0x680, or 1664. The bytes are widened to
// unsigned before the shift, so a high top byte does not overflow a signed int. The caller must
// make sure that at + 3 lies inside the blob.
int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                 uint32_t(b[at + 3]) << 24);
}

TEST(StringResourceTest, CommittedBlobsHaveTheLayoutOfTheTables) {
  struct Case {
    const char* name;
    int32_t count;
    size_t size;
    int32_t firstOffset;
  };
  // The first offset is the 8 byte header plus 12 bytes per index record: 8 + 12 * 5 = 68 and 8 +
  // 12 * 138 = 1664.
  for (const Case& c :
       {Case{"ABSRMGR_STRINGS", 5, 320, 68}, Case{"AB_STRINGS_ENGLISH", 138, 7748, 1664}}) {
    SCOPED_TRACE(c.name);
    const auto blob = ReadFile(std::string(ORVEX_SOURCE_DIR "/resources/str0/") + c.name + ".bin");
    // Has to stop the test on a mismatch, since the reads below index the blob without a bounds
    // check; a missing file arrives here as size 0.
    ASSERT_EQ(blob.size(), c.size);
    EXPECT_EQ(std::memcmp(blob.data(), "STR0", 4), 0);
    ASSERT_EQ(Le32(blob, 4), c.count);
    // Texts follow the index back to back, in index order, up to the last byte.
    int32_t expected = c.firstOffset;
    int32_t previousId = INT32_MIN;
    for (int32_t i = 0; i < c.count; ++i) {
      const size_t rec = 8 + 12 * size_t(i);
      // Ids must rise strictly, so a duplicate fails as well as a wrong order.
      EXPECT_GT(Le32(blob, rec), previousId);
      previousId = Le32(blob, rec);
      EXPECT_EQ(Le32(blob, rec + 4), expected);
      // The record holds the length in 16-bit units, hence two bytes each. No terminator is
      // counted between texts.
      expected += 2 * Le32(blob, rec + 8);
    }
    EXPECT_EQ(size_t(expected), c.size);
  }
}

TEST(StringResourceTest, EveryIdOfBothTablesReadsBackItsText) {
  const auto tables = SourceTable();
  ASSERT_EQ(tables.at("ABSRMGR_STRINGS").size(), 5u);
  ASSERT_EQ(tables.at("AB_STRINGS_ENGLISH").size(), 138u);
  for (const auto& [id, text] : tables.at("ABSRMGR_STRINGS"))
    EXPECT_EQ(SrMgrStrings->GetString(id), text);
  for (const auto& [id, text] : tables.at("AB_STRINGS_ENGLISH"))
    EXPECT_EQ(AbStrRes->GetString(id), text);
}

// Independent of the source table the blobs are generated from: every text as the system's
// description lists it, and no other.
TEST(StringResourceTest, EveryIdReadsBackTheDescribedText) {
  const auto described = DescribedTables();
  if (!described) ORVEX_SKIP_OR_FAIL_UNDER_CI("no message lists in " ORVEX_SHARED_DIR);
  // A document counts as found when it holds either list, so both are checked before at() is used.
  ASSERT_EQ(described->count("ABSRMGR_STRINGS"), 1u);
  ASSERT_EQ(described->count("AB_STRINGS_ENGLISH"), 1u);
  const auto& reader = described->at("ABSRMGR_STRINGS");
  const auto& messages = described->at("AB_STRINGS_ENGLISH");
  ASSERT_EQ(reader.size(), 5u);
  ASSERT_EQ(messages.size(), 138u);
  for (const auto& [id, text] : reader) EXPECT_EQ(SrMgrStrings->GetString(id), text) << id;
  for (const auto& [id, text] : messages) EXPECT_EQ(AbStrRes->GetString(id), text) << id;
  // Ids between and around the described ones read as the empty text.
  for (int32_t id = -1; id <= 320; ++id) {
    if (!messages.count(id)) EXPECT_EQ(AbStrRes->GetString(id), "") << id;
    if (!reader.count(id)) EXPECT_EQ(SrMgrStrings->GetString(id), "") << id;
  }
}

TEST(StringResourceTest, GetStringOnTheMessageTable) {
  struct Case {
    int32_t id;
    const char* text;
  };
  const Case cases[] = {
      {28, "Invalid file - not a PKZip file"},
      {1, "Cannot extract file - newer version required"},
      {316, " logging "},
      {310, " added "},  // blanks belong to the text
      {116, "Compression Ratio: %2.0f%%"},
      {35, ""},  // a gap
      {0, ""},
      {-1, ""},
      {317, ""},
      {INT32_MAX, ""},
      {INT32_MIN, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AbStrRes->GetString(c.id), c.text) << c.id;
}

TEST(StringResourceTest, GetAsciiZCutsToTheBuffer) {
  char buffer[100];
  std::memset(buffer, 'x', sizeof buffer);
  // The size includes the terminator: 5 leaves room for four characters. The full text has 16, so
  // 17 just holds it and 16 loses the last one.
  EXPECT_STREQ(AbStrRes->GetAsciiZ(23, buffer, 5), "Fail");
  EXPECT_STREQ(AbStrRes->GetAsciiZ(23, buffer, 100), "Failed CRC Check");
  EXPECT_STREQ(AbStrRes->GetAsciiZ(23, buffer, 17), "Failed CRC Check");
  EXPECT_STREQ(AbStrRes->GetAsciiZ(23, buffer, 16), "Failed CRC Chec");
  EXPECT_STREQ(AbStrRes->GetAsciiZ(23, buffer, 1), "");
  // The previous call left a terminator in the first byte; without the refill, an empty text that
  // wrote nothing would pass too.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_STREQ(AbStrRes->GetAsciiZ(35, buffer, 100), "");
}

TEST(StringResourceTest, GetWideCharCutsToTheBuffer) {
  const std::u16string text = u"Process aborted by user";
  struct Case {
    int32_t chars;
    size_t expected;
  };
  // The text has 23 characters, so 24 is the smallest size that holds it whole, and 23 cuts it to
  // 22.
  for (const Case& c : {Case{8, 7}, Case{24, 23}, Case{23, 22}, Case{1, 0}, Case{100, 23}}) {
    std::vector<char16_t> buffer(size_t(c.chars) + 4, u'x');
    AbStrRes->GetWideChar(9, buffer.data(), c.chars);
    EXPECT_EQ(std::u16string(buffer.data()), text.substr(0, c.expected)) << c.chars;
  }
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  AbStrRes->GetWideChar(35, buffer, 4);
  EXPECT_EQ(buffer[0], 0);
}

TEST(StringResourceTest, OpeningFailuresRaiseWithTheReadersMessages) {
  EXPECT_RAISE(TAbStringResource(MainInstance(), "NO_SUCH_STRINGS"), EStringResourceError,
               "String resource not found: NO_SUCH_STRINGS");
  EXPECT_RAISE(TAbStringResource(MainInstance(), "TEST_NOT_STR0"), EStringResourceError,
               "Invalid string resource");
}

TEST(StringResourceTest, ClosedReaderCannotLock) {
  TAbStringResource reader(MainInstance(), "AB_STRINGS_ENGLISH");
  EXPECT_EQ(reader.GetString(23), "Failed CRC Check");
  reader.ChangeResource(MainInstance(), "");
  // A reader in this state raises, unlike an open one, which answers an unknown id with the empty
  // text.
  EXPECT_RAISE(reader.GetString(23), EStringResourceError, "Cannot lock resource");
  // And it can be opened again.
  reader.ChangeResource(MainInstance(), "ABSRMGR_STRINGS");
  EXPECT_EQ(reader.GetString(5), "Invalid string resource");
}

// Ids 6 and 8 lie on either side of the only entry, so the search must end in both directions
// without settling for the nearest id.
TEST(StringResourceTest, IndexOfOneEntryFindsOnlyItsId) {
  TAbStringResource reader(MainInstance(), "TEST_ONE_ENTRY");
  EXPECT_EQ(reader.GetString(7), "seven");
  EXPECT_EQ(reader.GetString(6), "");
  EXPECT_EQ(reader.GetString(8), "");
}

}  // namespace
