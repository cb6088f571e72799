// The installation sequence from the first activation to the last box, on the headless desktop.
#include <gtest/gtest.h>

#include "installer/unit1.h"
#include "platform/application.h"
#include "tests/unit/installer/installer_fixture.h"

namespace installertest {
namespace {

using zip_test::Build;
using zip_test::Named;

class InstallerSequenceTest : public InstallerTest {};

TEST_F(InstallerSequenceTest, WholeRunShowsWhatTheWindowSaysInOrder) {
  WriteInstaller(Build({Named("web.exe", "MZ setup"), Named("readme.txt", "hello")}));
  InstallSetupProgram(2);
  desktop().ddeServers.insert("ProgMan Progman");
  Run();

  const std::string web = TempDir() + "web.exe";
  const std::vector<std::string> expected = {
      "Form1: Orvex Driver v1.1",
      "Label1: %",
      "Unpacktext: Installing",
      "Button1: Cancel",
      "show Form1",
      "activate Form1",
      kConfirmBox + " -> 1",
      "activate Form1",
      "Unpacktext: Installing Orvex.zip...",
      "Percent: 100",
      "process",
      "Unpacktext: Checking file...",
      "process",
      "Percent: ",
      "Label1: ",
      "Unpacktext: Copying files...please wait",
      "process",
      "pause 4000",
      "start " + web,
      "process",
      "wait 50",
      "process",
      "wait 50",
      "process",
      "dde connect ProgMan Progman",
      "dde execute [DeleteGroup(Orvex  Scanner)]",
      "dde disconnect",
      "process",
      "pause 3000",
      "Unpacktext: Done!",
      kSuccessBox,
      "activate Form1",
      "quit posted",
      "process",
  };
  EXPECT_EQ(desktop().log, expected);

  // The staged archive, the setup program and its leftover are gone; the rest stays.
  EXPECT_EQ(DirectoryNames(temp_), std::vector<std::string>{"readme.txt"});
}

TEST_F(InstallerSequenceTest, CancelAtTheConfirmationWritesNothing) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram();
  desktop().boxAnswers = {kCancel};
  Run();
  EXPECT_TRUE(DirectoryNames(temp_).empty());
  EXPECT_TRUE(Lines("Unpacktext: Installing ").empty());
  EXPECT_TRUE(Lines("start ").empty());
  EXPECT_TRUE(Logged("quit posted"));
}

TEST_F(InstallerSequenceTest, ActivationsDuringTheRunStartNoSecondSequence) {
  WriteInstaller(Build({Named("web.exe", "MZ")}));
  InstallSetupProgram(3);
  // The user switches away and back during the copy, the check and the setup program's run.
  for (int32_t call : {1, 2, 4, 5})
    desktop().duringProcessMessages[call] = [] {
      HeadlessDesktop().log.push_back("activate Form1");
      Form1->DoActivate();
    };
  Run();
  EXPECT_EQ(Lines("box Driver installation").size(), 1u);
  EXPECT_EQ(Lines("Unpacktext: Installing ").size(), 1u);
  EXPECT_EQ(Lines("start ").size(), 1u);
  EXPECT_EQ(Lines("box Installation complete").size(), 1u);
}

// Cancel, Esc and closing the window only ask the application to end: the sequence goes on to
// its last box, and the installer ends after it.
TEST_F(InstallerSequenceTest, CancelDuringTheCopyDoesNotStopIt) {
  struct Case {
    const char* how;
    void (*press)();
  } cases[] = {
      {"Cancel button", [] { Form1->Button1->Click(); }},
      {"Esc key", [] { Form1->ClickCancelButton(); }},
      {"window closed", [] { Form1->CloseRequested(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TearDown();
    SetUp();
    // Three blocks of payload: the press comes during the first.
    std::string big(2 * kBlock + 100, 'x');
    WriteInstaller(Build({Named("web.exe", "MZ"), Named("big.bin", big)}));
    InstallSetupProgram();
    desktop().duringProcessMessages[1] = c.press;
    Run();
    std::string staged;
    EXPECT_EQ(Lines("Percent: ").size(), 4u);  // three blocks, then "" in the hand-off
    EXPECT_TRUE(Logged("Unpacktext: Checking file..."));
    EXPECT_TRUE(Logged(kSuccessBox));
    EXPECT_TRUE(Exists(TempFile("big.bin")));
    EXPECT_TRUE(Application == nullptr);
  }
}

TEST_F(InstallerSequenceTest, ArchiveFailureIsShownAndLeavesTheWindowOpen) {
  // A payload that verifies but is no ZIP archive.
  const std::string notZip(300, '\x7F');
  WriteInstaller(notZip);
  InstallSetupProgram();
  TApplication application;
  application.Initialize();
  application.SetTitle("Orvex Driver v1.1");
  application.CreateForm(Form1);
  application.Run();

  const auto boxes = Lines("box Orvex Driver v1.1 | ");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(" | 16 -> 1"), std::string::npos) << boxes[0];
  // Nothing was started or deleted, and nothing asked the application to end.
  EXPECT_TRUE(Lines("start ").empty());
  EXPECT_TRUE(Lines("dde ").empty());
  EXPECT_TRUE(Exists(TempFile("Orvex.zip")));
  EXPECT_FALSE(Logged("quit posted"));
  EXPECT_FALSE(application.GetTerminated());
  EXPECT_EQ(Form1->Unpacktext->GetCaption(), "Copying files...please wait");

  // Cancel now ends the installer at once.
  Form1->Button1->Click();
  application.ProcessMessages();
  EXPECT_TRUE(application.GetTerminated());
  Form1 = nullptr;
}

}  // namespace
}  // namespace installertest
