#include "platform/interruption.h"

#include <cstring>

#include "platform/win32/win32_api.h"

namespace {

// The console handler runs on a thread of its own; the names are guarded by a critical
// section that lives from the handler's installation to the end of the process.
constexpr int32_t kSlots = 128;
struct TCleanupSlot {
  bool named;     // the handler deletes it
  bool reserved;  // taken, the name waiting for its file
  char path[MAX_PATH * 4];
};
// Made when the handler is installed: programs without one (the installer) carry no table.
TCleanupSlot* slots = nullptr;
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
      // The files are still open; created shareable for deletion, each goes with its last
      // handle.
      for (int32_t i = 0; i < kSlots; ++i) {
        if (slots[i].named) DeleteFileA(slots[i].path);
        slots[i].named = false;
      }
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
  slots = new TCleanupSlot[kSlots]();
  installed = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int32_t ReserveInterruptionCleanupFile(const std::string& fileName) {
  if (!installed || fileName.empty() || fileName.size() >= sizeof TCleanupSlot::path) return -1;
  int32_t claimed = -1;
  EnterCriticalSection(&guard);
  for (int32_t i = 0; i < kSlots; ++i) {
    if (slots[i].named || slots[i].reserved) continue;
    std::memcpy(slots[i].path, fileName.data(), fileName.size());
    slots[i].path[fileName.size()] = '\0';
    slots[i].reserved = true;
    claimed = i;
    break;
  }
  LeaveCriticalSection(&guard);
  return claimed;
}

void CoverInterruptionCleanupFile(int32_t slot) {
  if (!installed || slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&guard);
  slots[slot].named = true;
  LeaveCriticalSection(&guard);
}

void RemoveInterruptionCleanupFile(int32_t slot) {
  if (!installed || slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&guard);
  slots[slot].named = false;
  slots[slot].reserved = false;
  LeaveCriticalSection(&guard);
}
