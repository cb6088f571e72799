// The progress window on the real window backend, as the system sees it: its class, style,
// client size, colour and font, its child windows, and the keys and messages that end it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "installer/unit1.h"
#include "platform/application.h"
#include "platform/win32/win32_api.h"

namespace {

class ProgressWindowWin32Test : public ::testing::Test {
protected:
  void SetUp() override {
    Open();
    if (form_ == nullptr) GTEST_SKIP() << "no window station to make windows on";
    HDC screen = GetDC(nullptr);
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  void TearDown() override {
    application_.reset();
    Form1 = nullptr;
  }

  // A new application and window, the old ones gone first.
  void Open() {
    application_.reset();
    application_ = std::make_unique<TApplication>();
    application_->SetTitle("Orvex Driver v1.1");
    application_->CreateForm(Form1);
    form_ = reinterpret_cast<HWND>(Form1->Handle());
  }

  // A length of the form description in this screen's pixels.
  int Px(int v) const { return MulDiv(v, dpi_, 96); }

  static std::string ClassOf(HWND w) {
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
  }
  static std::string TextOf(HWND w) {
    char text[256] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
  }
  // The child's rectangle in the form's client coordinates.
  RECT ChildRect(HWND child) const {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  std::unique_ptr<TApplication> application_;
  HWND form_ = nullptr;
  int dpi_ = 96;
};

TEST_F(ProgressWindowWin32Test, ToolWindowOfTheFormsClassSizeAndColour) {
  EXPECT_EQ(ClassOf(form_), "TForm1");
  EXPECT_EQ(TextOf(form_), "Orvex Driver v1.1");
  const LONG style = GetWindowLongA(form_, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(form_, GWL_EXSTYLE);
  EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_NE(style & WS_SYSMENU, 0);
  // No minimise or maximise box, and no sizing border.
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  RECT client;
  GetClientRect(form_, &client);
  EXPECT_EQ(client.right - client.left, Px(206));
  EXPECT_EQ(client.bottom - client.top, Px(101));
  EXPECT_EQ(GetClassLongPtrA(form_, GCLP_HBRBACKGROUND), LONG_PTR(COLOR_BTNFACE + 1));
}

TEST_F(ProgressWindowWin32Test, ShownCentredOnTheDesktop) {
  // Shown without its sequence, which would start with a box.
  Form1->OnActivate = nullptr;
  Form1->Show();
  EXPECT_TRUE(IsWindowVisible(form_));
  RECT r;
  GetWindowRect(form_, &r);
  EXPECT_NEAR(r.left + (r.right - r.left) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR(r.top + (r.bottom - r.top) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(ProgressWindowWin32Test, ChildWindowsInCreationOrderWithTheirPlacesAndFont) {
  struct Case {
    int id;
    const char* cls;
    const char* text;
    int left, top, height;
  } cases[] = {
      {1, "Static", "%", 112, 40, 13},
      {2, "Static", "", 100, 40, 13},
      {3, "Static", "Installing", 52, 16, 13},
      {4, "Button", "Cancel", 72, 64, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HWND child = GetDlgItem(form_, c.id);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ClassOf(child), c.cls);
    EXPECT_EQ(TextOf(child), c.text);
    const RECT r = ChildRect(child);
    if (c.id != 2) EXPECT_EQ(r.left, Px(c.left));
    EXPECT_EQ(r.top, Px(c.top));
    EXPECT_NEAR(r.bottom - r.top, Px(c.height), 1);
    LOGFONTA font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0));
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(GetObjectA(handle, sizeof font, &font), 0);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -Px(11));
  }
  EXPECT_EQ(ChildRect(GetDlgItem(form_, 4)).right, Px(72 + 75));
  // The number is drawn against its right edge.
  EXPECT_NE(GetWindowLongA(GetDlgItem(form_, 2), GWL_STYLE) & SS_RIGHT, 0);
}

TEST_F(ProgressWindowWin32Test, PercentKeepsItsRightEdgeAsItsTextGrows) {
  HWND percent = GetDlgItem(form_, 2);
  const LONG right = ChildRect(percent).right;
  EXPECT_NEAR(right, Px(103), 1);
  for (const char* text : {"0", "66", "100", "1000", ""}) {
    SCOPED_TRACE(text);
    Form1->Percent->SetCaption(text);
    EXPECT_EQ(TextOf(percent), text);
    EXPECT_NEAR(ChildRect(percent).right, right, 1);
    EXPECT_LE(ChildRect(percent).right, ChildRect(GetDlgItem(form_, 1)).left);
  }
}

// Esc on the window clicks Cancel, and the close box closes: both end the application.
TEST_F(ProgressWindowWin32Test, EscAndTheCloseBoxEndTheApplication) {
  struct Case {
    const char* how;
    int childId;  // 0: the window itself
    UINT message;
    WPARAM wParam;
  } cases[] = {
      {"Esc on the button", 4, WM_KEYDOWN, VK_ESCAPE},
      {"close box", 0, WM_CLOSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Open();
    HWND target = c.childId == 0 ? form_ : GetDlgItem(form_, c.childId);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(PostMessageA(target, c.message, c.wParam, 0));
    EXPECT_FALSE(application_->GetTerminated());
    application_->ProcessMessages();
    EXPECT_TRUE(application_->GetTerminated());
  }
}

}  // namespace
