#include "platform/system_services.h"

#include "platform/files.h"
#include "platform/win32/win32_api.h"

namespace {

// The handles of the programs started here, kept until their end has been seen, so that a
// process id is never taken for another process that got the same number later.
struct TStartedProcess {
  DWORD pid;
  HANDLE process;
};
TStartedProcess started[4];

TStartedProcess* FindStarted(TProcessId pid) {
  for (TStartedProcess& p : started)
    if (p.process != nullptr && p.pid == static_cast<DWORD>(pid)) return &p;
  return nullptr;
}

void Remember(DWORD pid, HANDLE process) {
  for (TStartedProcess& p : started) {
    if (p.process == nullptr) {
      p = {pid, process};
      return;
    }
  }
  // No free place: the process is still asked about by its id.
  CloseHandle(process);
}

}  // namespace

TProcessId StartProgram(const std::string& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + path + "\"";
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return kNoProcess;
  CloseHandle(process.hThread);
  Remember(process.dwProcessId, process.hProcess);
  return static_cast<TProcessId>(process.dwProcessId);
}

TProcessState QueryProcess(TProcessId pid, uint32_t& exitCode) {
  if (pid == kNoProcess) return TProcessState::Unknown;
  TStartedProcess* known = FindStarted(pid);
  HANDLE process = known != nullptr ? known->process
                                    : OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE,
                                                  static_cast<DWORD>(pid));
  if (process == nullptr) return TProcessState::Unknown;
  // The wait, not the exit code, tells whether it ended: a program may end with code 259.
  TProcessState state = TProcessState::Running;
  if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
    DWORD code = 0;
    state = GetExitCodeProcess(process, &code) ? TProcessState::Ended : TProcessState::Unknown;
    exitCode = code;
  }
  if (known == nullptr) {
    CloseHandle(process);
  } else if (state != TProcessState::Running) {
    CloseHandle(known->process);
    known->process = nullptr;
  }
  return state;
}

void WaitForProcessOrMessage(TProcessId pid, uint32_t ms) {
  TStartedProcess* known = FindStarted(pid);
  if (known != nullptr)
    MsgWaitForMultipleObjects(1, &known->process, FALSE, ms, QS_ALLINPUT);
  else
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
}

TWindowId FindTopWindow(const std::string& className, const std::string& title) {
  return reinterpret_cast<TWindowId>(FindWindowA(className.c_str(), title.c_str()));
}

bool WindowExists(TWindowId window) { return IsWindow(reinterpret_cast<HWND>(window)) != FALSE; }

void PostCloseMessage(TWindowId window) {
  PostMessageA(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
}

void Pause(uint32_t ms) { Sleep(ms); }

std::string WindowsDirectory() {
  char buffer[MAX_PATH + 1];
  const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  std::string dir(buffer, n);
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

std::string SystemTempPath() { return GetTempDir(); }
