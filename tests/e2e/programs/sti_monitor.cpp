// A stand-in for the still-image monitor: a hidden top-level window of class
// "STIExe_Window_Class" titled "STI Monitor". Asked to close (WM_CLOSE) it takes its time, as
// a real program may, and writes to its log when the request came, whether the watched file
// existed by then and when the window went.
//
//   sti_monitor DELAY_MS LOG WATCH
//
// It ends by itself after two minutes, so that no test can hang on it.
//
// A stand-in for an outside program, not part of the product: it talks to Windows directly.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kLifeTimer = 2;
constexpr UINT kLifeMs = 120000;

UINT delayMs = 0;
bool closing = false;
std::string logName;
std::string watchName;

void Log(const std::string& line) {
  HANDLE h = CreateFileA(logName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const std::string text = line + " tick=" + std::to_string(GetTickCount()) + "\r\n";
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

bool Exists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Log("close requested");
      // Asked again, it keeps to the first request's time.
      if (!closing) SetTimer(window, kCloseTimer, delayMs, nullptr);
      closing = true;
      return 0;
    case WM_TIMER:
      KillTimer(window, wParam);
      Log(wParam == kCloseTimer ? "closing" : "giving up");
      Log(std::string("watched file ") + (Exists(watchName) ? "present" : "absent"));
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      Log("closed");
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (__argc < 4) return 2;
  delayMs = static_cast<UINT>(std::strtoul(__argv[1], nullptr, 10));
  logName = __argv[2];
  watchName = __argv[3];
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = "STIExe_Window_Class";
  if (!RegisterClassA(&wc)) return 1;
  HWND window = CreateWindowExA(0, wc.lpszClassName, "STI Monitor", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetTimer(window, kLifeTimer, kLifeMs, nullptr);
  Log("up");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
