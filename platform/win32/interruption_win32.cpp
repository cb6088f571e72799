#include "platform/interruption.h"

#include <cstring>

#include "platform/win32/win32_api.h"

namespace {

// The console handler runs on a thread of its own; the name is guarded by a critical section
// that lives from the handler's installation to the end of the process.
char cleanupPath[MAX_PATH * 4];
bool hasCleanupPath = false;
CRITICAL_SECTION guard;
bool installed = false;

// STATUS_CONTROL_C_EXIT: how a console process ends on Ctrl+C.
constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EnterCriticalSection(&guard);
      // The file is still open; created shareable for deletion, it goes with its last handle.
      if (hasCleanupPath) DeleteFileA(cleanupPath);
      hasCleanupPath = false;
      LeaveCriticalSection(&guard);
      // Ended here with the status the default handler gives, which not every system's
      // default handler reports (Wine's ends with 0).
      ExitProcess(kControlCExit);
    default: return FALSE;
  }
}

}  // namespace

void InstallInterruptionCleanup() {
  if (installed) return;
  InitializeCriticalSection(&guard);
  installed = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetInterruptionCleanupFile(const std::string& fileName) {
  if (!installed) return;
  EnterCriticalSection(&guard);
  hasCleanupPath = false;
  if (!fileName.empty() && fileName.size() < sizeof cleanupPath) {
    std::memcpy(cleanupPath, fileName.data(), fileName.size());
    cleanupPath[fileName.size()] = '\0';
    hasCleanupPath = true;
  }
  LeaveCriticalSection(&guard);
}
