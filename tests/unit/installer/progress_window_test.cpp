// The progress window as its form description sets it out: components in their order of
// creation, where each control sits, how it sizes itself, and the two non-visual components.
#include <gtest/gtest.h>

#include "installer/unit1.h"
#include "platform/application.h"
#include "platform/posix/headless_desktop.h"

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHeadlessDesktop();
    application_.SetTitle("Orvex Driver v1.1");
    application_.CreateForm(Form1);
  }
  void TearDown() override {
    Form1 = nullptr;
    ResetHeadlessDesktop();
  }

  TApplication application_;
};

TEST_F(ProgressWindowTest, ComponentsInTheirOrderOfCreation) {
  const std::vector<std::string> expected = {"Label1",  "Percent",     "Unpacktext",
                                             "Button1", "AbUnZipper1", "DdeClientConv1"};
  std::vector<std::string> names;
  for (int32_t i = 0; i < Form1->GetComponentCount(); ++i)
    names.push_back(Form1->GetComponent(i)->GetName());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(application_.GetMainForm(), Form1);
  EXPECT_EQ(Form1->GetCaption(), "Orvex Driver v1.1");
  EXPECT_EQ(Form1->GetWidth(), 206);
  EXPECT_EQ(Form1->GetHeight(), 101);
}

// The headless desktop measures six pixels a character, one line 13 high.
TEST_F(ProgressWindowTest, ControlsSitWhereTheFormPutsThem) {
  struct Case {
    TControl* control;
    const char* caption;
    int32_t left, top, width, height;
  } cases[] = {
      // Auto-sized to "Installing".
      {Form1->Unpacktext, "Installing", 52, 16, 60, 13},
      // Empty, right-justified: its design size until a text arrives.
      {Form1->Percent, "", 100, 40, 3, 13},
      // A fixed size, not its text's.
      {Form1->Label1, "%", 112, 40, 8, 13},
      {Form1->Button1, "Cancel", 72, 64, 75, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->GetName());
    EXPECT_EQ(c.control->GetCaption(), c.caption);
    const THeadlessWindow* w = HeadlessDesktop().FindControl(c.control->GetName());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text, c.caption);
    EXPECT_EQ((std::vector<int32_t>{w->left, w->top, w->width, w->height}),
              (std::vector<int32_t>{c.left, c.top, c.width, c.height}));
  }
  EXPECT_EQ(Form1->Percent->GetAlignment(), taRightJustify);
  EXPECT_TRUE(Form1->Button1->GetCancel());
}

// The number grows to the left and stays just before the percent sign; the status line grows
// to the right from its place.
TEST_F(ProgressWindowTest, PercentKeepsItsRightEdgeAsItsTextGrows) {
  for (const char* text : {"0", "66", "100", "1000", ""}) {
    SCOPED_TRACE(text);
    Form1->Percent->SetCaption(text);
    const THeadlessWindow* w = HeadlessDesktop().FindControl("Percent");
    EXPECT_EQ(w->left + w->width, 103);
    EXPECT_EQ(w->width, 6 * int32_t(std::string(text).size()));
    EXPECT_LE(w->left + w->width, HeadlessDesktop().FindControl("Label1")->left);
  }
  Form1->Unpacktext->SetCaption("Copying files...please wait");
  const THeadlessWindow* status = HeadlessDesktop().FindControl("Unpacktext");
  EXPECT_EQ(status->left, 52);
  EXPECT_EQ(status->width, 6 * 27);
}

TEST_F(ProgressWindowTest, NonVisualComponentsAtTheirSettings) {
  // Only the extract options differ from the component's defaults: no stored paths, no folders.
  const TAbUnZipper& unzipper = *Form1->AbUnZipper1;
  EXPECT_TRUE(unzipper.GetExtractOptions().Empty());
  EXPECT_EQ(unzipper.GetPasswordRetries(), 3);
  EXPECT_EQ(unzipper.GetPassword(), "");
  EXPECT_EQ(unzipper.GetBaseDirectory(), "");
  EXPECT_EQ(unzipper.GetFileName(), "");
  EXPECT_EQ(unzipper.GetZipArchive(), nullptr);

  const TDdeClientConv& dde = *Form1->DdeClientConv1;
  EXPECT_EQ(dde.GetConnectMode(), ddeAutomatic);
  EXPECT_EQ(dde.GetDdeService(), "");
  EXPECT_EQ(dde.GetDdeTopic(), "");
}

// The button and the window's close box only ask the application to end.
TEST_F(ProgressWindowTest, CancelAndCloseAskTheApplicationToEnd) {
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
    HeadlessDesktop().log.clear();
    c.press();
    EXPECT_EQ(HeadlessDesktop().log, std::vector<std::string>{"quit posted"});
    application_.ProcessMessages();
    EXPECT_TRUE(application_.GetTerminated());
  }
}

}  // namespace
