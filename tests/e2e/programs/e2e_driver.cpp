// The end-to-end test driver: starts the installer inside Wine, finds its windows by class and
// caption, reads the labels and the message box texts, presses buttons, and prints what it saw,
// one line an event, each stamped with GetTickCount, for tests/e2e/run.sh to assert on.
//
//   e2e_driver [--snap-dir DIR] STEP...
//
// Steps, run in order; the driver stops at the first that fails and exits 1:
//   temppath                          prints GetTempPathA's answer
//   env NAME=VALUE                    sets a variable for the processes started later
//   mkdir PATH                        creates a directory
//   monitor EXE DELAY_MS LOG WATCH    starts the stand-in still-image monitor, waits for its window
//   start EXE [cwd=DIR]               starts the installer
//   box CAPTION ANSWER [timeout=MS] [snap=NAME]
//                                     waits for the installer's message box with that caption,
//                                     prints its text, buttons and the labels, and presses
//                                     ANSWER (ok, cancel, yes, no); another box fails the
//                                     step; the caption * takes any box
//   alive MS                          the installer must still run, its window open, after MS
//   close                             asks the progress window to close (WM_CLOSE)
//   cancel-at TEXT [timeout=MS]       waits for a status line that begins with TEXT, then
//                                     clicks the progress window's Cancel button
//   exit [timeout=MS]                 waits for the installer to end, prints its exit code
//   finish                            as exit, but closes the progress window when the
//                                     installer is still open after 5 s without a box
//   snap-copy NAME                    from here on, slows the installer down while it stages
//                                     and snaps the progress window once mid-copy
// Arguments take \xHH escapes for bytes the command line would mangle (non-ASCII names).
//
// Snapshots: with --snap-dir, the driver writes DIR\NAME.ready holding the screen rectangle
// "x y w h" and waits (up to 30 s) for DIR\NAME.done, which the caller creates once it has
// taken the picture. Meanwhile the installer stands still.
//
// A test program, not part of the product: it talks to Windows directly.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgressCaption = "Orvex Driver v1.1";
constexpr const char* kMonitorClass = "STIExe_Window_Class";
constexpr const char* kMonitorTitle = "STI Monitor";
constexpr DWORD kDefaultTimeout = 60000;

struct TFailure {
  std::string reason;
};

void Print(const char* format, ...) {
  std::printf("@%lu ", static_cast<unsigned long>(GetTickCount()));
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

// A text as one printable line: quotes and control bytes escaped. Backslashes stay as they
// are, so that Windows paths read as they are.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"') {
      out += "\\\"";
    } else if (u < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::strtoul(text.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string WindowText(HWND window) {
  char text[1024];
  const int n = GetWindowTextA(window, text, sizeof text);
  return std::string(text, static_cast<size_t>(std::max(n, 0)));
}

std::string ClassOf(HWND window) {
  char name[256];
  const int n = GetClassNameA(window, name, sizeof name);
  return std::string(name, static_cast<size_t>(std::max(n, 0)));
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

struct TChild {
  HWND window;
  std::string className;
  std::string text;
  RECT rect;  // in the parent's client coordinates
};

BOOL CALLBACK AddChild(HWND child, LPARAM param) {
  auto& list = *reinterpret_cast<std::vector<TChild>*>(param);
  TChild c{child, ClassOf(child), WindowText(child), {}};
  GetWindowRect(child, &c.rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&c.rect), 2);
  list.push_back(c);
  return TRUE;
}

std::vector<TChild> ChildrenOf(HWND parent) {
  std::vector<TChild> children;
  EnumChildWindows(parent, AddChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

bool IsButton(const TChild& c) { return lstrcmpiA(c.className.c_str(), "Button") == 0; }

// The installer's top-level windows: the progress window and any message box.
struct TFound {
  DWORD pid = 0;
  HWND progress = nullptr;
  std::vector<HWND> boxes;
};

BOOL CALLBACK AddInstallerWindow(HWND window, LPARAM param) {
  auto& f = *reinterpret_cast<TFound*>(param);
  if (ProcessOf(window) != f.pid || !IsWindowVisible(window)) return TRUE;
  if (ClassOf(window) == "#32770")
    f.boxes.push_back(window);
  else if (WindowText(window) == kProgressCaption)
    f.progress = window;
  return TRUE;
}

TFound FindInstallerWindows(DWORD pid) {
  TFound found;
  found.pid = pid;
  EnumWindows(AddInstallerWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The three labels of the progress window, by where they sit: the status line on top, the
// number and the percent sign below it, left to right.
struct TLabels {
  std::string status, percent, sign;
  bool operator==(const TLabels&) const = default;
};

TLabels ReadLabels(HWND progress) {
  std::vector<TChild> labels;
  for (const TChild& c : ChildrenOf(progress))
    if (!IsButton(c)) labels.push_back(c);
  // Rows of 12 pixels: labels of one row need not share their top to the pixel.
  std::sort(labels.begin(), labels.end(), [](const TChild& a, const TChild& b) {
    if (a.rect.top / 12 != b.rect.top / 12) return a.rect.top < b.rect.top;
    return a.rect.left < b.rect.left;
  });
  TLabels l;
  if (labels.size() > 0) l.status = labels[0].text;
  if (labels.size() > 1) l.percent = labels[1].text;
  if (labels.size() > 2) l.sign = labels[2].text;
  return l;
}

class TDriver {
public:
  explicit TDriver(std::string snapDir) : snapDir_(std::move(snapDir)) {}
  ~TDriver() {
    Throttle(false);
    if (process_.hProcess != nullptr) {
      // A failed run must not leave the installer behind to hang the case.
      if (failed_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        Print("terminated the installer");
      }
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (monitor_.hProcess != nullptr) {
      CloseHandle(monitor_.hThread);
      CloseHandle(monitor_.hProcess);
    }
  }

  void Fail() { failed_ = true; }

  void TempPath() {
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    Print("temppath %s", Quote(std::string(path, n)).c_str());
  }

  void Env(const std::string& assignment) {
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) throw TFailure{"env needs NAME=VALUE"};
    const std::string name = assignment.substr(0, eq);
    const std::string value = Unescape(assignment.substr(eq + 1));
    SetEnvironmentVariableA(name.c_str(), value.c_str());
    Print("env %s=%s", name.c_str(), Quote(value).c_str());
  }

  void MkDir(const std::string& path) {
    const std::string p = Unescape(path);
    if (!CreateDirectoryA(p.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw TFailure{"cannot create " + Quote(p)};
    Print("mkdir %s", Quote(p).c_str());
  }

  void Monitor(const std::string& exe, const std::string& delay, const std::string& log,
               const std::string& watch) {
    const std::string command = "\"" + Unescape(exe) + "\" " + delay + " \"" + Unescape(log) +
                                "\" \"" + Unescape(watch) + "\"";
    monitor_ = Spawn(Unescape(exe), command, "");
    if (!WaitFor([] { return FindWindowA(kMonitorClass, kMonitorTitle) != nullptr; }, 10000))
      throw TFailure{"the monitor's window did not appear"};
    monitorUp_ = true;
    Print("monitor up");
  }

  void Start(const std::string& exe, const std::string& cwd) {
    const std::string path = Unescape(exe);
    process_ = Spawn(path, "\"" + path + "\"", Unescape(cwd));
    Print("started %s pid=%lu", Quote(path).c_str(),
          static_cast<unsigned long>(process_.dwProcessId));
  }

  void Box(const std::string& caption, const std::string& answer, DWORD timeout,
           const std::string& snap) {
    RequireStarted();
    HWND box = nullptr;
    const bool seen = WaitFor(
        [&] {
          const TFound f = FindInstallerWindows(process_.dwProcessId);
          if (f.boxes.empty()) return false;
          box = f.boxes.front();
          return true;
        },
        timeout);
    if (!seen) {
      if (Ended()) throw TFailure{"the installer ended before a box " + Quote(caption) + " showed"};
      throw TFailure{"no box " + Quote(caption) + " within " + std::to_string(timeout) + " ms"};
    }
    Throttle(false);
    const std::string got = WindowText(box);
    std::string buttons;
    std::string icon = "no";
    for (const TChild& c : ChildrenOf(box)) {
      if (IsButton(c)) {
        std::string label = c.text;
        label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
        buttons += (buttons.empty() ? "" : ",") + label;
      } else if ((GetWindowLongA(c.window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        // The box's template always holds the icon control; without an icon it holds none.
        DWORD_PTR shown = 0;
        SendMessageTimeoutA(c.window, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &shown);
        if (shown != 0) icon = "yes";
      }
    }
    HWND textChild = GetDlgItem(box, 0xFFFF);
    const TFound f = FindInstallerWindows(process_.dwProcessId);
    const TLabels labels = f.progress ? ReadLabels(f.progress) : TLabels{};
    Print("box %s text=%s buttons=%s icon=%s status=%s percent=%s sign=%s", Quote(got).c_str(),
          Quote(textChild ? WindowText(textChild) : std::string()).c_str(), buttons.c_str(),
          icon.c_str(), Quote(labels.status).c_str(), Quote(labels.percent).c_str(),
          Quote(labels.sign).c_str());
    if (caption != "*" && got != caption) throw TFailure{"expected the box " + Quote(caption)};
    if (!snap.empty()) {
      // Let it paint before the picture.
      Sleep(700);
      RECT r;
      GetWindowRect(box, &r);
      if (f.progress) {
        RECT p;
        GetWindowRect(f.progress, &p);
        UnionRect(&r, &r, &p);
      }
      Snap(snap, r);
    }
    static const struct {
      const char* name;
      int id;
    } kAnswers[] = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES}, {"no", IDNO}};
    for (const auto& a : kAnswers) {
      if (answer != a.name) continue;
      HWND button = GetDlgItem(box, a.id);
      if (button == nullptr) throw TFailure{"the box has no button for " + answer};
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(a.id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
      Print("pressed %s", answer.c_str());
      // The next step must not find this box again.
      if (!WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000))
        throw TFailure{"the box did not close"};
      Print("box closed");
      return;
    }
    throw TFailure{"unknown answer " + answer};
  }

  void Alive(DWORD ms) {
    RequireStarted();
    WaitFor([] { return false; }, ms);
    if (Ended()) throw TFailure{"the installer has ended"};
    const TFound f = FindInstallerWindows(process_.dwProcessId);
    if (f.progress == nullptr) throw TFailure{"the progress window is gone"};
    if (!f.boxes.empty()) throw TFailure{"a box shows: " + Quote(WindowText(f.boxes.front()))};
    Print("alive status=%s", Quote(ReadLabels(f.progress).status).c_str());
  }

  void Close() {
    RequireStarted();
    const TFound f = FindInstallerWindows(process_.dwProcessId);
    if (f.progress == nullptr) throw TFailure{"no progress window to close"};
    PostMessageA(f.progress, WM_CLOSE, 0, 0);
    Print("closed the progress window");
  }

  void CancelAt(const std::string& text, DWORD timeout) {
    RequireStarted();
    if (!WaitFor([&] { return labels_.status.rfind(text, 0) == 0; }, timeout))
      throw TFailure{"no status beginning with " + Quote(text)};
    const TFound f = FindInstallerWindows(process_.dwProcessId);
    if (f.progress == nullptr) throw TFailure{"no progress window"};
    for (const TChild& c : ChildrenOf(f.progress)) {
      if (!IsButton(c)) continue;
      PostMessageA(c.window, BM_CLICK, 0, 0);
      Print("clicked %s at %s", Quote(c.text).c_str(), Quote(labels_.status).c_str());
      return;
    }
    throw TFailure{"the progress window has no button"};
  }

  void Exit(DWORD timeout) {
    RequireStarted();
    std::string box;
    WaitFor(
        [&] {
          if (Ended()) return true;
          const TFound f = FindInstallerWindows(process_.dwProcessId);
          if (f.boxes.empty()) return false;
          box =
              WindowText(f.boxes.front()) + ": " + WindowText(GetDlgItem(f.boxes.front(), 0xFFFF));
          return true;
        },
        timeout);
    if (!box.empty()) throw TFailure{"a box shows while waiting for the end: " + Quote(box)};
    if (!Ended())
      throw TFailure{"the installer did not end within " + std::to_string(timeout) + " ms"};
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    Print("exit code=%lu", static_cast<unsigned long>(code));
  }

  void Finish() {
    RequireStarted();
    WaitFor([this] { return Ended(); }, 5000);
    if (!Ended()) {
      const TFound f = FindInstallerWindows(process_.dwProcessId);
      if (!f.boxes.empty()) throw TFailure{"a box shows: " + Quote(WindowText(f.boxes.front()))};
      Print("still open after 5 s");
      Close();
    }
    Exit(kDefaultTimeout);
  }

  void SnapCopy(const std::string& name) {
    if (snapDir_.empty()) throw TFailure{"snap-copy needs --snap-dir"};
    snapCopy_ = name;
  }

private:
  PROCESS_INFORMATION Spawn(const std::string& exe, const std::string& command,
                            const std::string& cwd) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
      throw TFailure{"cannot start " + Quote(exe) + ", error " + std::to_string(GetLastError())};
    return pi;
  }

  void RequireStarted() const {
    if (process_.hProcess == nullptr) throw TFailure{"no installer started"};
  }

  bool Ended() const {
    return process_.hProcess != nullptr &&
           WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
  }

  // Polls until done() or the timeout, printing every change of the labels and the
  // disappearance of the monitor's window on the way.
  template <typename TDone>
  bool WaitFor(TDone done, DWORD timeout) {
    const DWORD start = GetTickCount();
    for (;;) {
      Observe();
      if (done()) return true;
      if (GetTickCount() - start >= timeout) return false;
      if (throttled_) {
        // Mostly stopped: a short run, then a look at what changed.
        ResumeThread(process_.hThread);
        Sleep(1);
        SuspendThread(process_.hThread);
        Sleep(9);
      } else {
        // Often enough to see a label that shows for a few blocks of the copy.
        Sleep(1);
      }
    }
  }

  void Observe() {
    if (monitorUp_ && FindWindowA(kMonitorClass, kMonitorTitle) == nullptr) {
      monitorUp_ = false;
      Print("monitor gone");
    }
    if (process_.hProcess == nullptr || Ended()) return;
    const TFound f = FindInstallerWindows(process_.dwProcessId);
    if (f.progress == nullptr) return;
    const TLabels now = ReadLabels(f.progress);
    if (!(now == labels_)) {
      Print("labels %s %s %s", Quote(now.status).c_str(), Quote(now.percent).c_str(),
            Quote(now.sign).c_str());
      labels_ = now;
    }
    if (!snapCopy_.empty()) SnapCopyStep(f.progress, now);
  }

  // Slows the staging down until the number is well inside the copy, lets the window paint
  // what it shows, and takes the picture. A copy too short for that (a payload of a block or
  // two) leaves the extraction's status, which stands for seconds, to be taken instead.
  void SnapCopyStep(HWND progress, const TLabels& now) {
    const bool staging = now.status.rfind("Installing ", 0) == 0;
    if (!staging) {
      // Still before the copy, or already past it.
      if (now.status.empty() || now.status == "Installing") return;
      Throttle(false);
      if (now.status != "Copying files...please wait") {
        if (!snapMissed_) Print("snap-copy missed the copy");
        snapMissed_ = true;
        return;
      }
      // The window painted this status before its pause.
      Sleep(300);
      Print("snap-copy takes the extraction's status");
      RECT r;
      GetWindowRect(progress, &r);
      const std::string name = snapCopy_;
      snapCopy_.clear();
      Snap(name, r);
      return;
    }
    Throttle(true);
    const int percent = std::atoi(now.percent.c_str());
    if (percent < 20 || percent > 80) return;
    // Throttled, the window repaints at its next block; the surface reaches the screen within
    // a few of Wine's flush intervals.
    const DWORD until = GetTickCount() + 300;
    while (GetTickCount() < until) {
      ResumeThread(process_.hThread);
      Sleep(1);
      SuspendThread(process_.hThread);
      Sleep(29);
    }
    const TLabels shown = ReadLabels(progress);
    Print("snap-copy at percent %s", Quote(shown.percent).c_str());
    RECT r;
    GetWindowRect(progress, &r);
    const std::string name = snapCopy_;
    snapCopy_.clear();
    Snap(name, r);
    Throttle(false);
  }

  void Throttle(bool on) {
    if (on == throttled_) return;
    if (on) {
      SuspendThread(process_.hThread);
    } else {
      ResumeThread(process_.hThread);
    }
    throttled_ = on;
  }

  void Snap(const std::string& name, const RECT& r) {
    const std::string base = snapDir_ + "\\" + name;
    const std::string ready = base + ".ready";
    const std::string tmp = ready + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) throw TFailure{"cannot write " + Quote(tmp)};
    std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fclose(f);
    MoveFileA(tmp.c_str(), ready.c_str());
    Print("snap %s ready", name.c_str());
    const std::string done = base + ".done";
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (GetTickCount() - start > 30000) throw TFailure{"nobody took the picture " + name};
      Sleep(20);
    }
    Print("snap %s taken", name.c_str());
  }

  std::string snapDir_;
  PROCESS_INFORMATION process_{};
  PROCESS_INFORMATION monitor_{};
  bool monitorUp_ = false;
  bool failed_ = false;
  bool throttled_ = false;
  std::string snapCopy_;
  bool snapMissed_ = false;
  TLabels labels_;
};

// "key=VALUE" options after a step's fixed arguments.
std::string OptionOf(const std::vector<std::string>& args, size_t& i, const char* key) {
  const std::string prefix = std::string(key) + "=";
  if (i < args.size() && args[i].rfind(prefix, 0) == 0) return args[i++].substr(prefix.size());
  return {};
}

DWORD TimeoutOf(const std::string& text) {
  return text.empty() ? kDefaultTimeout
                      : static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

int Run(const std::vector<std::string>& args) {
  size_t i = 0;
  std::string snapDir;
  if (i + 1 < args.size() && args[i] == "--snap-dir") {
    snapDir = Unescape(args[i + 1]);
    i += 2;
  }
  TDriver driver(snapDir);
  auto need = [&](size_t n, const char* step) {
    if (i + n > args.size())
      throw TFailure{std::string(step) + " needs " + std::to_string(n) + " arguments"};
  };
  try {
    while (i < args.size()) {
      const std::string step = args[i++];
      if (step == "temppath") {
        driver.TempPath();
      } else if (step == "env") {
        need(1, "env");
        driver.Env(args[i++]);
      } else if (step == "mkdir") {
        need(1, "mkdir");
        driver.MkDir(args[i++]);
      } else if (step == "monitor") {
        need(4, "monitor");
        driver.Monitor(args[i], args[i + 1], args[i + 2], args[i + 3]);
        i += 4;
      } else if (step == "start") {
        need(1, "start");
        const std::string exe = args[i++];
        driver.Start(exe, OptionOf(args, i, "cwd"));
      } else if (step == "box") {
        need(2, "box");
        const std::string caption = Unescape(args[i]);
        const std::string answer = args[i + 1];
        i += 2;
        std::string timeout, snap;
        for (int n = 0; n < 2; ++n) {
          if (timeout.empty()) timeout = OptionOf(args, i, "timeout");
          if (snap.empty()) snap = OptionOf(args, i, "snap");
        }
        driver.Box(caption, answer, TimeoutOf(timeout), snap);
      } else if (step == "alive") {
        need(1, "alive");
        driver.Alive(TimeoutOf(args[i++]));
      } else if (step == "close") {
        driver.Close();
      } else if (step == "cancel-at") {
        need(1, "cancel-at");
        const std::string text = Unescape(args[i++]);
        driver.CancelAt(text, TimeoutOf(OptionOf(args, i, "timeout")));
      } else if (step == "exit") {
        driver.Exit(TimeoutOf(OptionOf(args, i, "timeout")));
      } else if (step == "finish") {
        driver.Finish();
      } else if (step == "snap-copy") {
        need(1, "snap-copy");
        driver.SnapCopy(args[i++]);
      } else {
        throw TFailure{"unknown step " + Quote(step)};
      }
    }
  } catch (const TFailure& f) {
    driver.Fail();
    Print("FAILED %s", f.reason.c_str());
    return 1;
  }
  Print("driver done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Plain line ends for the shell that reads the report.
  _setmode(_fileno(stdout), _O_BINARY);
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
