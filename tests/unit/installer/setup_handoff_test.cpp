// The hand-off: the still-image monitor, the extraction, the setup program, the Program
// Manager macro and the clean-up.
#include "installer/setup_handoff.h"

#include <gtest/gtest.h>

#include "tests/unit/installer/installer_fixture.h"

namespace installertest {
namespace {

using zip_test::Build;
using zip_test::Entry;
using zip_test::Named;

// Each test writes an installer with its own archive, runs the whole sequence once and then judges
// the hand-off by the order of lines in the desktop log and by the files left in the temporary
// directory.
class SetupHandoffTest : public InstallerTest {
protected:
  // The log from the first "post WM_CLOSE" line to the status text of the extraction.
  std::vector<std::string> MonitorLog() const {
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : desktop().log) {
      // The match is on the whole line, so the copy's "Percent: 100" does not end the scan; the
      // cleared percentage that opens the extraction does. Without a post the result is empty.
      if (line == "Percent: ") break;
      if (line.rfind("post WM_CLOSE", 0) == 0) in = true;
      if (in) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(SetupHandoffTest, MonitorIsClosedAndWaitedForBeforeExtraction) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram();
  THeadlessTopWindow monitor;
  monitor.className = "STIExe_Window_Class";
  monitor.title = "STI Monitor";
  // The window goes away at the second check, so one post is followed by two rounds of pumping and
  // pausing. That is well short of the 3 s after which the request is repeated.
  monitor.closesAfterChecks = 2;
  desktop().topWindows = {monitor};
  Run();
  const std::vector<std::string> expected = {
      "post WM_CLOSE STI Monitor", "process", "pause 100", "process", "pause 100",
  };
  EXPECT_EQ(MonitorLog(), expected);
  EXPECT_TRUE(Logged(kSuccessBox));
}

TEST_F(SetupHandoffTest, MonitorThatNeverClosesIsAskedAgainAndThenLeft) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram();
  THeadlessTopWindow monitor;
  monitor.className = "STIExe_Window_Class";
  monitor.title = "STI Monitor";
  // A negative count keeps the window open for good, so the wait has to run out by itself.
  monitor.closesAfterChecks = -1;
  desktop().topWindows = {monitor};
  Run();
  const std::vector<std::string> log = MonitorLog();
  int32_t posts = 0;
  int32_t pauses = 0;
  for (const std::string& line : log) {
    // Each comparison adds 1 or 0, which counts both kinds of line in one pass.
    posts += line == "post WM_CLOSE STI Monitor";
    pauses += line == "pause 100";
  }
  // 30 s in polls of 100 ms, WM_CLOSE again every 3 s.
  EXPECT_EQ(pauses, 300);
  // One request at the start and one more for each 30 pauses: 1 + 300 / 30 = 11.
  EXPECT_EQ(posts, 11);
  EXPECT_TRUE(Logged(kSuccessBox));
}

// Class name and title must both match. Each of the two windows here shares just one of them with
// the monitor, so neither may be sent a close request.
TEST_F(SetupHandoffTest, OnlyTheMonitorsOwnWindowIsClosed) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram();
  THeadlessTopWindow other;
  other.className = "STIExe_Window_Class";
  other.title = "Something else";
  THeadlessTopWindow third;
  third.className = "Other";
  third.title = "STI Monitor";
  desktop().topWindows = {other, third};
  Run();
  EXPECT_TRUE(Lines("post ").empty());
  // Straight on to the extraction's status text.
  EXPECT_EQ(IndexOf("Percent: "), IndexOf("Unpacktext: Checking file...") + 2);
}

TEST_F(SetupHandoffTest, EntriesLandFlatInTheTemporaryDirectory) {
  Entry readOnly = Named("web.w02", "from the archive");
  // The DOS attributes read-only (0x01) and archive (0x20). Windows refuses to delete a read-only
  // file, so the clean-up has to cope with entries marked this way.
  readOnly.externalAttributes = 0x21;
  Entry readOnlySetup = Named("web.exe", "MZ");
  readOnlySetup.externalAttributes = 0x21;
  // Both separators occur in the stored names, and with either one just the last part may become
  // the file name.
  WriteInstaller(Build({Named("drivers/x86/orvex.inf", "inf"), readOnly, readOnlySetup,
                        Named("docs\\readme.txt", "hi")}));
  InstallSetupProgram();
  Run();
  // Read-only or not, the three staged files go; the others stay, without their folders.
  EXPECT_EQ(DirectoryNames(temp_), (std::vector<std::string>{"orvex.inf", "readme.txt"}));
  std::string inf;
  ASSERT_TRUE(ReadFile(TempFile("orvex.inf"), inf));
  EXPECT_EQ(inf, "inf");
  EXPECT_TRUE(Logged(kSuccessBox));
}

TEST_F(SetupHandoffTest, DamagedEntryIsSkippedSilently) {
  Entry damaged = Named("readme.txt", "hello");
  // This is not the CRC-32 of "hello", so the entry fails its check. The entries after it must
  // still be extracted, or the setup program could not run.
  damaged.crc = 0x12345678;
  WriteInstaller(Build({damaged, Named("web.exe", "MZ"), Named("orvex.inf", "inf")}));
  InstallSetupProgram();
  Run();
  EXPECT_EQ(DirectoryNames(temp_), std::vector<std::string>{"orvex.inf"});
  // An error box for the damaged entry would make this three.
  EXPECT_EQ(Lines("box ").size(), 2u);  // the confirmation and the success box
  EXPECT_TRUE(Logged(kSuccessBox));
}

// Without a setup program that ran, there is no success to report; the clean-up still runs.
TEST_F(SetupHandoffTest, SetupProgramThatDoesNotStartIsReported) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
  } cases[] = {
      {"missing from the archive", {Named("orvex.inf", "inf")}},
      {"its entry damaged",
       {Named("orvex.inf", "inf"),
        [] {
          Entry e = Named("web.exe", "MZ");
          // The stored CRC no longer fits the data, so the archive lists web.exe but extraction
          // yields no usable file.
          e.crc = 1;
          return e;
        }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework prepares the fixture once per test, not once per loop pass. Renewing it
    // here keeps one case's files and log lines out of the next.
    TearDown();
    SetUp();
    WriteInstaller(Build(c.entries));
    InstallSetupProgram();
    // One left from an earlier run must not stand in for it.
    WriteFile(TempFile("web.exe"), "MZ old");
    // With a server present the macro reaches the log as executed, which shows that the steps
    // after the failed start still run.
    desktop().ddeServers.insert("ProgMan Progman");
    Run();
    // The attempt is logged even when it fails; the empty process list is what shows that nothing
    // started.
    EXPECT_TRUE(Logged("start " + TempDir() + "web.exe"));
    EXPECT_TRUE(desktop().processes.empty());
    EXPECT_FALSE(Logged("Unpacktext: Done!"));
    EXPECT_FALSE(Logged(kSuccessBox));
    EXPECT_TRUE(Logged("Unpacktext: Setup did not start"));
    EXPECT_TRUE(
        Logged("box Orvex Driver v1.1 | The setup program could not be started.  Please "
               "call technical support for assistance. | 16 -> 1"));
    EXPECT_TRUE(Logged("dde execute [DeleteGroup(Orvex  Scanner)]"));
    EXPECT_EQ(DirectoryNames(temp_), std::vector<std::string>{"orvex.inf"});
    EXPECT_TRUE(Logged("quit posted"));
  }
}

TEST_F(SetupHandoffTest, SetupProgramIsPolledWhileTheWindowPumpsMessages) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram(3);
  Run();
  const int32_t start = IndexOf("start " + TempDir() + "web.exe");
  // The index is used for iterator arithmetic below, so a missing start line must stop the test
  // here.
  ASSERT_GE(start, 0);
  // The range is half-open: seven lines after the start, made of three waits with pumping before,
  // between and after them.
  const std::vector<std::string> polls(desktop().log.begin() + start + 1,
                                       desktop().log.begin() + start + 8);
  const std::vector<std::string> expected = {"process", "wait 50", "process", "wait 50",
                                             "process", "wait 50", "process"};
  EXPECT_EQ(polls, expected);
  // The macro follows directly once the program has ended, with no further wait.
  EXPECT_EQ(desktop().log[size_t(start) + 8], "dde connect ProgMan Progman");
}

// Without an answer from Program Manager the conversation starts nothing but the system's own
// Program Manager, and only where it is.
TEST_F(SetupHandoffTest, ProgramManagerIsStartedOnlyFromTheWindowsDirectory) {
  // The expected lines carry WINDIR as a placeholder because the directory's real path is known
  // only at run time.
  struct Case {
    const char* what;
    bool progmanOnDisk;
    bool serves;
    std::vector<std::string> dde;
  } cases[] = {
      {"no Program Manager", false, false, {"dde connect ProgMan Progman", "dde no answer"}},
      {"one that serves",
       true,
       true,
       {"dde connect ProgMan Progman", "dde no answer", "dde start WINDIR\\progman.exe",
        "dde connect ProgMan Progman", "dde execute [DeleteGroup(Orvex  Scanner)]",
        "dde disconnect"}},
      {"one that does not answer",
       true,
       false,
       {"dde connect ProgMan Progman", "dde no answer", "dde start WINDIR\\progman.exe",
        "dde connect ProgMan Progman", "dde no answer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteInstaller(Build({Named("web.exe", "MZ")}));
    InstallSetupProgram();
    const std::string windows = root_ + "/windows";
    ASSERT_EQ(::mkdir(windows.c_str(), 0700), 0);
    desktop().windowsDirectory = FromNativePath(windows);
    const std::string progman = FromNativePath(windows) + "\\progman.exe";
    if (c.progmanOnDisk) WriteFile(windows + "/progman.exe", "MZ");
    // Starting this program makes the service available, so the second connect succeeds. In the
    // last case the file exists but registers nothing, and the conversation gives up after one
    // retry.
    if (c.serves) desktop().ddeServerPrograms[progman] = "ProgMan Progman";
    Run();
    std::vector<std::string> expected;
    // Each line is taken by copy, since the placeholder is replaced in it and the case table is
    // const.
    for (std::string line : c.dde) {
      const size_t at = line.find("WINDIR");
      if (at != std::string::npos) line.replace(at, 6, FromNativePath(windows));
      expected.push_back(line);
    }
    EXPECT_EQ(Lines("dde "), expected);
    // Success depends on the setup program, not on whether Program Manager answered.
    EXPECT_TRUE(Logged(kSuccessBox));
  }
}

}  // namespace
}  // namespace installertest
