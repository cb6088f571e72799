// The sample payload's setup program. It shows for a moment what it is, records in web.log
// beside itself that it ran (command line, current directory, start and end ticks), waits as
// long as web.wait beside it says (milliseconds; or ORVEX_WEB_WAIT_MS), leaves web.w02 behind
// and exits with code 0. With web.quiet beside it (or ORVEX_WEB_QUIET set) it shows nothing.
//
// A stand-in for the vendor's program, not part of the product: it talks to Windows directly.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kShowAtLeast = 1500;

std::string OwnDirectory() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

void Append(const std::string& file, const std::string& line) {
  HANDLE h = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

std::string Tick() { return std::to_string(GetTickCount()); }

DWORD WaitMs(const std::string& dir) {
  if (FILE* f = std::fopen((dir + "web.wait").c_str(), "rb")) {
    char text[32] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
  }
  char text[32];
  if (GetEnvironmentVariableA("ORVEX_WEB_WAIT_MS", text, sizeof text) > 0)
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
  return 0;
}

bool Quiet(const std::string& dir) {
  return GetFileAttributesA((dir + "web.quiet").c_str()) != INVALID_FILE_ATTRIBUTES ||
         GetEnvironmentVariableA("ORVEX_WEB_QUIET", nullptr, 0) > 0;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

// A small window that says what this is and closes itself after ms.
void Show(HINSTANCE instance, DWORD ms) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "OrvexSampleSetup";
  RegisterClassA(&wc);
  const int w = 320, h = 110;
  HWND window = CreateWindowExA(
      WS_EX_TOOLWINDOW, wc.lpszClassName, "Orvex Scanner Setup (sample)",
      WS_CAPTION | WS_SYSMENU | WS_VISIBLE, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
      (GetSystemMetrics(SM_CYSCREEN) - h) / 2 + 140, w, h, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    Sleep(ms);
    return;
  }
  CreateWindowExA(0, "STATIC",
                  "Sample setup program of the Orvex installer.\r\nIt records that it ran and "
                  "closes by itself.",
                  WS_CHILD | WS_VISIBLE, 12, 12, w - 30, 40, window, nullptr, instance, nullptr);
  SetTimer(window, 1, ms, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const std::string dir = OwnDirectory();
  const std::string log = dir + "web.log";
  char cwd[MAX_PATH];
  const DWORD cwdLength = GetCurrentDirectoryA(sizeof cwd, cwd);
  Append(log, "start tick=" + Tick());
  Append(log, std::string("cmdline=") + GetCommandLineA());
  Append(log, "cwd=" + std::string(cwd, cwdLength));
  const DWORD wait = WaitMs(dir);
  Append(log, "wait=" + std::to_string(wait));
  if (Quiet(dir)) {
    Sleep(wait);
  } else {
    Show(instance, wait > kShowAtLeast ? wait : kShowAtLeast);
  }
  // What the vendor's program leaves behind for the installer to remove.
  if (FILE* f = std::fopen((dir + "web.w02").c_str(), "wb")) {
    std::fputs("setup state\r\n", f);
    std::fclose(f);
    Append(log, "wrote web.w02");
  }
  Append(log, "end tick=" + Tick() + " exit=0");
  return 0;
}
