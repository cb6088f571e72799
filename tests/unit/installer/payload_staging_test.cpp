// Reading the payload header, the copy in 16,385-byte blocks with its percentages, the
// checksum pass, and every way the first half of the sequence can end early.
#include "installer/payload_staging.h"

#include <gtest/gtest.h>

#include "tests/unit/installer/installer_fixture.h"

namespace installertest {
namespace {

using zip_test::Build;
using zip_test::Named;

TEST(CopyPercentageTest, ExtendedPrecisionThenTruncation) {
  struct Case {
    int64_t total;
    int32_t size;
    int64_t percent;
  } cases[] = {
      {2, 3, 66},     // not 67
      {53, 100, 52},  // 0.53 is just below in 64 bits of significand
      {1, 3, 33},
      {100, 100, 100},
      {300, 100, 300},  // a payload longer than its size field
      {0, 100, 0},
      {5, 0, 0},   // no size: no percentage
      {5, -7, 0},  // nor for a negative one
      {4000000000LL, 1, 400000000000LL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CopyPercentage(c.total, c.size), c.percent) << c.total << "/" << c.size;
}

class PayloadStagingTest : public InstallerTest {
protected:
  // Runs up to the checksum box (answered No) with a payload that is no archive.
  void StageOnly(const std::string& payload, const std::string& sizeField,
                 int32_t deleteAnswer = kNo) {
    WriteInstaller(payload, "Orvex.zip", sizeField, std::to_string(Checksum(payload) ^ 1));
    desktop().boxAnswers = {kOk, deleteAnswer};
    Run();
  }
};

// Every pass of the copy reads one block, shows its percentage and pumps messages; a payload
// that fills its last block exactly gets one more pass that reads nothing.
TEST_F(PayloadStagingTest, BlocksPercentagesAndMessagePumping) {
  struct Case {
    size_t length;
    std::string sizeField;
    std::vector<std::string> percents;
  } cases[] = {
      {0, "0", {"0"}},
      {1, "1", {"100"}},
      {16384, "16384", {"100"}},
      {16385, "16385", {"100", "100"}},
      {16386, "16386", {"99", "100"}},
      {32770, "32770", {"50", "100", "100"}},
      // Longer than its size field says: all of it is staged and the percentage passes 100.
      {32770, "16385", {"100", "200", "200"}},
      // Shorter: it ends below 100.
      {16385, "65540", {"25", "25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, size field " + c.sizeField);
    TearDown();
    SetUp();
    std::string payload(c.length, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + 3);
    StageOnly(payload, c.sizeField);

    std::vector<std::string> copyLog;
    for (const std::string& line : desktop().log) {
      if (line == "Unpacktext: Checking file...") break;
      if (line.rfind("Percent: ", 0) == 0 || line == "process") copyLog.push_back(line);
    }
    std::vector<std::string> expected;
    for (const std::string& p : c.percents) {
      expected.push_back("Percent: " + p);
      expected.push_back("process");
    }
    EXPECT_EQ(copyLog, expected);
    // The checksum pass reads the same blocks, each followed by pumping.
    const int32_t check = IndexOf("Unpacktext: Checking file...");
    const int32_t corrupt = IndexOf("Unpacktext: File is corrupt");
    ASSERT_GE(check, 0);
    ASSERT_GT(corrupt, check);
    EXPECT_EQ(corrupt - check - 1, static_cast<int32_t>(c.percents.size()));
    std::string staged;
    ASSERT_TRUE(ReadFile(TempFile("Orvex.zip"), staged));
    EXPECT_TRUE(staged == payload);
  }
}

// The header's number fields are read as atol would within their bytes; the checksum's low 16
// bits decide, so its signed and unsigned forms both verify.
TEST_F(PayloadStagingTest, HeaderFieldsAsTheInstallerReadsThem) {
  const std::string sevens(300, '\x7F');  // sums to 38,100
  struct Case {
    std::string size;
    std::string checksum;
    bool verifies;
    std::string percent;
  } cases[] = {
      {"300", "38100", true, "100"},
      {"300", "-27436", true, "100"},
      {std::string("300\0\0\0\0\0\0\0\0\0", 12), std::string("38100\0", 6), true, "100"},
      {"   300", "+38100", true, "100"},
      {"600", "38101", false, "50"},
      {"junk", "38100", true, "0"},  // no digits: size 0, percentage 0
      {"-300", "38100", true, "0"},  // a negative size shows 0 too
      {"300", "", false, "100"},     // an empty checksum field is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size '" + c.size + "' checksum '" + c.checksum + "'");
    TearDown();
    SetUp();
    WriteInstaller(sevens, "Orvex.zip", c.size, c.checksum);
    desktop().boxAnswers = {kOk, kNo};
    Run();
    EXPECT_EQ(Lines("Percent: ").front(), "Percent: " + c.percent);
    EXPECT_EQ(Logged("Unpacktext: File is corrupt"), !c.verifies);
    // A verified copy goes on to the hand-off.
    EXPECT_EQ(Logged("Unpacktext: Copying files...please wait"), c.verifies);
  }
}

TEST_F(PayloadStagingTest, ChecksumIsASumOfSignedBytes) {
  // 0x01 and 0xFF sum to 0; their unsigned sum 256 must not verify.
  for (const auto& [field, verifies] :
       std::vector<std::pair<std::string, bool>>{{"0", true}, {"256", false}}) {
    TearDown();
    SetUp();
    WriteInstaller(std::string("\x01\xFF", 2), "Orvex.zip", "2", field);
    desktop().boxAnswers = {kOk, kNo};
    Run();
    EXPECT_EQ(Logged("Unpacktext: File is corrupt"), !verifies) << field;
  }
}

TEST_F(PayloadStagingTest, CorruptFileIsDeletedOnlyOnYes) {
  for (const int32_t answer : {kYes, kNo}) {
    SCOPED_TRACE(answer);
    TearDown();
    SetUp();
    StageOnly(Build({Named("web.exe", "MZ")}), "100", answer);
    EXPECT_EQ(Lines(kCorruptBoxPrefix),
              std::vector<std::string>{kCorruptBoxPrefix + std::to_string(answer)});
    EXPECT_EQ(Exists(TempFile("Orvex.zip")), answer == kNo);
    // Nothing was extracted or run, and the installer ends.
    EXPECT_TRUE(Lines("start ").empty());
    EXPECT_FALSE(Logged("Unpacktext: Copying files...please wait"));
    EXPECT_TRUE(Logged("quit posted"));
  }
}

// The name in the header becomes a path only as a plain file name in the temporary directory.
TEST_F(PayloadStagingTest, HeaderNameIsStagedOnlyAsAPlainName) {
  struct Case {
    std::string headerName;
    std::string staged;  // empty: refused as a damaged installer
  } cases[] = {
      {"Orvex.zip", "Orvex.zip"},
      {"..\\..\\evil.zip", "evil.zip"},
      {"C:\\Windows\\evil.zip", "evil.zip"},
      {"sub/dir/x.zip", "x.zip"},
      {"CON", ""},
      {"aux.zip", ""},
      {"..", ""},
      {"", ""},
      {"name.", ""},
      {"a?b.zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerName);
    TearDown();
    SetUp();
    const std::string payload = "payload";
    WriteInstaller(payload, c.headerName, "7", std::to_string(Checksum(payload) ^ 1));
    desktop().boxAnswers = {kOk, kNo};
    Run();
    // Nothing lands outside the temporary directory.
    EXPECT_EQ(DirectoryNames(root_), (std::vector<std::string>{"Setup.exe", "temp"}));
    if (c.staged.empty()) {
      EXPECT_TRUE(DirectoryNames(temp_).empty());
      EXPECT_TRUE(Logged("Unpacktext: Installation file is damaged"));
      EXPECT_EQ(Lines("box Orvex Driver v1.1 | The installation file is damaged.").size(), 1u);
      EXPECT_TRUE(Lines("Unpacktext: Installing ").empty());
    } else {
      EXPECT_EQ(DirectoryNames(temp_), std::vector<std::string>{c.staged});
      EXPECT_TRUE(Logged("Unpacktext: Installing " + c.staged + "..."));
    }
    EXPECT_TRUE(Logged("quit posted"));
  }
}

// Each early end tells the user in the status line and a box, writes nothing that stays, and
// ends the installer.
TEST_F(PayloadStagingTest, FailuresBeforeTheCopyEndCleanly) {
  struct Case {
    const char* what;
    std::string status;
    std::string boxStart;
    void (*arrange)(PayloadStagingTest&);
  } cases[] = {
      {"no installer file", "Cannot read the installation file",
       "box Orvex Driver v1.1 | The installation file cannot be read.",
       [](PayloadStagingTest& t) { t.desktop().exeName += ".missing"; }},
      {"file shorter than the image", "Installation file is damaged",
       "box Orvex Driver v1.1 | The installation file is damaged.",
       [](PayloadStagingTest& t) { WriteFile(t.exe_, std::string(100, 'M')); }},
      {"file ends inside the header", "Installation file is damaged",
       "box Orvex Driver v1.1 | The installation file is damaged.",
       [](PayloadStagingTest& t) {
         WriteFile(t.exe_,
                   std::string(kImageSize, '\0') + Header("Orvex.zip", "1", "1").substr(0, 273));
       }},
      {"no temporary directory", "Cannot write the temporary file",
       "box Orvex Driver v1.1 | The file ",
       [](PayloadStagingTest& t) { t.desktop().tempPath = t.TempDir() + "gone\\"; }},
      {"staging path over 255 characters", "Cannot write the temporary file",
       "box Orvex Driver v1.1 | The file ",
       [](PayloadStagingTest& t) {
         t.desktop().tempPath = t.TempDir() + std::string(250, 'd') + "\\";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteInstaller(Build({Named("web.exe", "MZ")}));
    InstallSetupProgram();
    c.arrange(*this);
    Run();
    EXPECT_TRUE(Logged("Unpacktext: " + c.status));
    const auto boxes = Lines(c.boxStart);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(" | 16 -> 1"), std::string::npos) << boxes[0];
    EXPECT_TRUE(DirectoryNames(temp_).empty());
    EXPECT_TRUE(Lines("Percent: ").empty());
    EXPECT_TRUE(Lines("start ").empty());
    EXPECT_TRUE(Logged("quit posted"));
  }
}

TEST_F(PayloadStagingTest, WithoutATemporaryDirectoryTheCurrentOneServes) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(temp_.c_str()), 0);
  desktop().tempPath = "";
  WriteInstaller(Build({Named("web.exe", "MZ"), Named("readme.txt", "hi")}));
  InstallSetupProgram();
  Run();
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_TRUE(Logged("start " + TempDir() + "web.exe"));
  EXPECT_TRUE(Logged(kSuccessBox));
  EXPECT_EQ(DirectoryNames(temp_), std::vector<std::string>{"readme.txt"});
}

}  // namespace
}  // namespace installertest
