#include "platform/window_handle.h"

#include "platform/form.h"
#include "platform/win32/window_props.h"

namespace {

constexpr const char* kControlProp = "OrvexControl";

// Screen pixels per inch, asked once; the forms are designed at 96.
int ScreenDpi() {
  static int dpi = 0;
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (dpi <= 0) dpi = 96;
  }
  return dpi;
}

int Scale(int32_t v) { return MulDiv(v, ScreenDpi(), 96); }
int32_t Unscale(int v) { return MulDiv(v, 96, ScreenDpi()); }

// "MS Sans Serif", 8 pt (height -11 at 96 dpi), shared by every control for the process.
HFONT ControlFont() {
  static HFONT font = nullptr;
  if (font == nullptr) {
    font = CreateFontA(-Scale(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  }
  return font;
}

HWND ToWindow(TWindowHandle window) { return reinterpret_cast<HWND>(window); }

LRESULT HandleFormMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = dynamic_cast<TForm*>(ControlOfWindow(window));
  if (form == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        // The first control in tab order takes the focus, as on a dialog.
        if (HWND button = FindWindowExA(window, nullptr, "Button", nullptr)) SetFocus(button);
        form->DoActivate();
      }
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        if (auto* button = dynamic_cast<TButton*>(ControlOfWindow(reinterpret_cast<HWND>(lParam))))
          button->Click();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      // Labels take the form's colour; an opaque background erases the text they replace.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE: form->CloseRequested(); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetPropA(window, kControlProp, create->lpCreateParams);
  }
  if (message == WM_NCDESTROY) RemovePropA(window, kControlProp);
  // Nothing may unwind through the system's frames.
  try {
    return HandleFormMessage(window, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

void RegisterFormClass(const std::string& className) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA existing;
  if (GetClassInfoA(instance, className.c_str(), &existing)) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, "MAINICON");
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className.c_str();
  RegisterClassA(&wc);
}

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// A tool window keeps no taskbar button of its own; the application's would give it one, so it
// is asked for, and a form behind other windows can still be found.
constexpr DWORD kFormExStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW;

}  // namespace

TControl* ControlOfWindow(HWND window) {
  if (window == nullptr) return nullptr;
  return static_cast<TControl*>(GetPropA(window, kControlProp));
}

TWindowHandle CreateBackendWindow(TControl& owner, TWindowHandle parent, const TWindowSpec& spec) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND window = nullptr;
  if (spec.kind == TWindowKind::Form) {
    RegisterFormClass(spec.className);
    RECT r{0, 0, Scale(spec.width), Scale(spec.height)};
    AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
    window = CreateWindowExA(kFormExStyle, spec.className.c_str(), "", kFormStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                             instance, &owner);
  } else {
    const char* cls = spec.kind == TWindowKind::Button ? "BUTTON" : "STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (spec.kind == TWindowKind::Button) style |= WS_TABSTOP | BS_PUSHBUTTON;
    if (spec.kind == TWindowKind::Label) style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    if (spec.kind == TWindowKind::RightLabel) style |= SS_RIGHT | SS_NOPREFIX;
    window =
        CreateWindowExA(0, cls, "", style, Scale(spec.left), Scale(spec.top), Scale(spec.width),
                        Scale(spec.height), ToWindow(parent),
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), instance, nullptr);
    if (window != nullptr) {
      SetPropA(window, kControlProp, &owner);
      SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont()), FALSE);
    }
  }
  return reinterpret_cast<TWindowHandle>(window);
}

void DestroyBackendWindow(TWindowHandle window) {
  HWND w = ToWindow(window);
  if (!IsWindow(w)) return;
  RemovePropA(w, kControlProp);
  DestroyWindow(w);
}

void SetBackendWindowText(TWindowHandle window, const std::string& text) {
  SetWindowTextA(ToWindow(window), text.c_str());
}

void SetBackendWindowBounds(TWindowHandle window, int32_t left, int32_t top, int32_t width,
                            int32_t height) {
  MoveWindow(ToWindow(window), Scale(left), Scale(top), Scale(width), Scale(height), TRUE);
}

void ShowBackendForm(TWindowHandle window) {
  HWND w = ToWindow(window);
  RECT r;
  GetWindowRect(w, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
}

TTextExtent MeasureBackendText(TWindowHandle window, const std::string& text) {
  TTextExtent extent;
  HWND w = ToWindow(window);
  HDC dc = GetDC(w);
  if (dc == nullptr) return extent;
  HGDIOBJ old = SelectObject(dc, ControlFont());
  // Measured as the static control draws it, so that the text just fits.
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // Hinted glyphs may reach a pixel or two past their advance (the 't' of "wait" does in the
  // substitute fonts): that much room more, so the last one is never cut off.
  if (!text.empty()) r.right += 2;
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  // Rounded up on the way back to 96 dpi, so that scaling never takes a pixel off.
  extent.width = (r.right * 96 + ScreenDpi() - 1) / ScreenDpi();
  extent.height = Unscale(metrics.tmHeight);
  return extent;
}
