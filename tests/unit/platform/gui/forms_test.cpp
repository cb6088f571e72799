// The application object, the form and its controls on the headless desktop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/application.h"
#include "platform/form.h"
#include "platform/posix/headless_desktop.h"

namespace {

// A small form with one control for each behaviour tested. The names matter: the headless desktop
// finds a control by its name and writes the form's name in its log.
class TTestForm : public TForm {
public:
  explicit TTestForm(TComponent* AOwner) : TForm(AOwner, "TTestForm", 206, 101) {
    SetName("TestForm");
    // Left 100 and width 3 put the right edge at 103, the value the label test expects to stay
    // fixed.
    Right = new TLabel(*this, 100, 40, 3, 13, taRightJustify);
    Right->SetName("Right");
    Left = new TLabel(*this, 52, 16, 41, 13);
    Left->SetName("Left");
    // The last argument turns off sizing to the text, so this label keeps its width of 8 whatever
    // its caption.
    Fixed = new TLabel(*this, 112, 40, 8, 13, taLeftJustify, false);
    Fixed->SetName("Fixed");
    Cancel = new TButton(*this, 72, 64, 75, 25);
    Cancel->SetName("Cancel");
  }
  TLabel* Right;
  TLabel* Left;
  TLabel* Fixed;
  TButton* Cancel;
};

class FormsTest : public ::testing::Test {
protected:
  // The desktop and its log are shared by all tests, and several compare the log as a whole, so it
  // is cleared before and after each one.
  void SetUp() override { ResetHeadlessDesktop(); }
  void TearDown() override { ResetHeadlessDesktop(); }
};

TEST_F(FormsTest, ExceptionTextGetsAFullStopAfterACharacterAboveIt) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Disk full", "Disk full."},
      {"Done.", "Done."},
      {"Why?", "Why?."},
      {"Stop!", "Stop!"},
      {"(x)", "(x)"},
      {"Error 42", "Error 42."},
      {"path\\", "path\\."},
      {"", ""},
      {"a,", "a,"},
      {"a/", "a/."},
      {"\xE9t\xE9", "\xE9t\xE9."},
  };
  // The last character is compared by its code with the full stop, 0x2E. '?' (0x3F), '2' and even
  // '/' (0x2F) lie above it and get one; '!', ')' and ',' lie below and do not. 0xE9 counts as
  // above, so the byte is taken as unsigned. An empty message stays empty.
  for (const Case& c : cases) EXPECT_EQ(ExceptionBoxText(c.message), c.shown) << c.message;
}

TEST_F(FormsTest, ShowExceptionIsAnErrorBoxUnderTheTitle) {
  TApplication application;
  application.SetTitle("Orvex Driver v1.1");
  application.ShowException(std::runtime_error("Archive does not exist - FileName is blank"));
  // The 16 is the error icon with a lone OK button, and the 1 is the answer OK. The whole log is
  // compared, so nothing else may have been recorded.
  EXPECT_EQ(HeadlessDesktop().log,
            std::vector<std::string>{"box Orvex Driver v1.1 | Archive does not exist - FileName "
                                     "is blank. | 16 -> 1"});
}

TEST_F(FormsTest, LabelsSizeToTheirTextAndARightJustifiedOneKeepsItsRightEdge) {
  TApplication application;
  TTestForm* form = nullptr;
  application.CreateForm(form);
  // The headless desktop measures six pixels a character, 13 high.
  for (const std::string text : {"0", "66", "100", "12345", ""}) {
    form->Right->SetCaption(text);
    // The left edge moves to hold the right one: "12345" is 30 pixels wide, so the label starts at
    // 73. An empty caption leaves a width of 0 at 103.
    EXPECT_EQ(form->Right->GetLeft() + form->Right->GetWidth(), 103) << text;
    EXPECT_EQ(form->Right->GetWidth(), 6 * int32_t(text.size()));
    EXPECT_EQ(form->Right->GetHeight(), 13);
    // Asks the desktop as well as the label, so a move that never reached the control behind it
    // would show.
    EXPECT_EQ(HeadlessDesktop().FindControl("Right")->left, 103 - 6 * int32_t(text.size()));
  }
  form->Left->SetCaption("Copying files...please wait");
  EXPECT_EQ(form->Left->GetLeft(), 52);
  EXPECT_EQ(form->Left->GetWidth(), 6 * 27);
  form->Fixed->SetCaption("%%%%");
  // Sized to its text it would be 4 * 6 = 24 wide.
  EXPECT_EQ(form->Fixed->GetWidth(), 8);
}

TEST_F(FormsTest, EscClicksTheCancelButtonOnly) {
  TApplication application;
  TTestForm* form = nullptr;
  application.CreateForm(form);
  int32_t clicks = 0;
  form->Cancel->OnClick = [&](TObject&) { ++clicks; };
  // The button is called Cancel but its cancel flag is not set yet, and only the flag makes Esc
  // click it.
  form->ClickCancelButton();
  EXPECT_EQ(clicks, 0);
  form->Cancel->SetCancel(true);
  form->ClickCancelButton();
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, HandlerExceptionsAreShownAndGoNoFurther) {
  TApplication application;
  application.SetTitle("T");
  TTestForm* form = nullptr;
  application.CreateForm(form);
  // Only the first time: the error box activates its owner again when it goes.
  bool thrown = false;
  form->OnActivate = [&](TObject&) {
    if (thrown) return;
    thrown = true;
    throw std::runtime_error("from activate");
  };
  form->Cancel->OnClick = [](TObject&) { throw std::runtime_error("from click"); };
  // The exception must end inside DoActivate and Click: each is turned into an error box, and the
  // caller sees nothing of it.
  EXPECT_NO_THROW(form->DoActivate());
  EXPECT_NO_THROW(form->Cancel->Click());
  // Exactly two boxes, in the order of the calls; the full stops are added because both messages
  // end in a letter.
  EXPECT_EQ(HeadlessDesktop().Lines("box "),
            (std::vector<std::string>{"box T | from activate. | 16 -> 1",
                                      "box T | from click. | 16 -> 1"}));
}

// A quit request made while a box is up waits for the box, so that no box closes unanswered;
// the next pumping of messages then marks the application as terminated.
TEST_F(FormsTest, TerminateDuringABoxIsHeldUntilItIsAnswered) {
  TApplication application;
  TTestForm* form = nullptr;
  application.CreateForm(form);
  form->OnActivate = [&](TObject&) {
    // Terminate is asked for only while the log has no quit line, so a further activation would
    // not post a second request.
    if (HeadlessDesktop().Lines("quit").empty()) application.Terminate();
  };
  // The box's own activation of its owner asks for the end while the box is up.
  application.MessageBox("text", "caption", MB_OK);
  const auto& log = HeadlessDesktop().log;
  // The order shows the nesting: the box is logged first, then the activation it causes, then the
  // quit request made from that handler.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "box caption | text | 0 -> 1");
  EXPECT_EQ(log[1], "activate TestForm");
  EXPECT_EQ(log[2], "quit posted");
  // The request is only posted at this point; the flag changes when ProcessMessages takes it from
  // the queue.
  EXPECT_FALSE(application.GetTerminated());
  application.ProcessMessages();
  EXPECT_TRUE(application.GetTerminated());
}

TEST_F(FormsTest, TheFirstFormCreatedIsTheMainFormAndClosingItTerminates) {
  TApplication application;
  TTestForm* first = nullptr;
  TTestForm* second = nullptr;
  application.CreateForm(first);
  application.CreateForm(second);
  EXPECT_EQ(application.GetMainForm(), first);
  // The second form is closed first, to show that only the main form's closing posts the quit
  // request.
  second->CloseRequested();
  EXPECT_TRUE(HeadlessDesktop().Lines("quit").empty());
  first->CloseRequested();
  EXPECT_EQ(HeadlessDesktop().Lines("quit"), std::vector<std::string>{"quit posted"});
}

}  // namespace
