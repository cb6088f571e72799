/*
 * Acts as a DDE client: it starts a server program, opens conversations with it and sends it
 * execute commands. The first open conversation initializes the shared DDEML instance and the last
 * one closed releases it, with openConversations keeping the count. Callers pass the value from
 * DdeOpenConversation to DdeExecute and finally, once, to DdeCloseConversation. DDEML ties an
 * instance to the thread that initialized it, so these calls belong on one thread.
 */
#include "platform/dde_client.h"

#include <vector>

#include "platform/win32/win32_api.h"

#include <ddeml.h>

namespace {

// One client instance for the process while a conversation is open.
DWORD ddeInstance = 0;
int openConversations = 0;

// DDEML requires a callback, but results are taken from DdeClientTransaction's return value, so
// nothing is handled here.
HDDEDATA CALLBACK DdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  return nullptr;
}

bool EnsureInstance() {
  if (ddeInstance != 0) return true;
  if (DdeInitializeA(&ddeInstance, DdeCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR)
    return true;
  ddeInstance = 0;
  return false;
}

void ReleaseInstanceIfIdle() {
  // Also reached after a failed connect, when other conversations may still need the instance.
  if (openConversations > 0 || ddeInstance == 0) return;
  DdeUninitialize(ddeInstance);
  ddeInstance = 0;
}

}  // namespace

intptr_t DdeOpenConversation(const std::string& service, const std::string& topic) {
  if (!EnsureInstance()) return 0;
  HSZ serviceName = DdeCreateStringHandleA(ddeInstance, service.c_str(), CP_WINANSI);
  HSZ topicName = DdeCreateStringHandleA(ddeInstance, topic.c_str(), CP_WINANSI);
  HCONV conversation = nullptr;
  if (serviceName != nullptr && topicName != nullptr)
    conversation = DdeConnect(ddeInstance, serviceName, topicName, nullptr);
  // The string handles are ours to free whether or not the connect succeeded.
  if (serviceName != nullptr) DdeFreeStringHandle(ddeInstance, serviceName);
  if (topicName != nullptr) DdeFreeStringHandle(ddeInstance, topicName);
  // 0 means no conversation; it was never counted, so it must not be passed to
  // DdeCloseConversation.
  if (conversation == nullptr) {
    ReleaseInstanceIfIdle();
    return 0;
  }
  ++openConversations;
  return reinterpret_cast<intptr_t>(conversation);
}

bool DdeExecute(intptr_t conversation, const std::string& command, bool wait) {
  // The command travels as its text with the terminating NUL.
  std::vector<BYTE> data(command.begin(), command.end());
  data.push_back(0);
  DWORD result = 0;
  constexpr DWORD kSyncTimeout = 10000;
  // With wait set, this blocks up to ten seconds for the server's acknowledgement; otherwise it
  // returns at once, and true means only that the transaction was begun.
  const HDDEDATA answer = DdeClientTransaction(
      data.data(), static_cast<DWORD>(data.size()), reinterpret_cast<HCONV>(conversation), nullptr,
      0, XTYP_EXECUTE, wait ? kSyncTimeout : TIMEOUT_ASYNC, &result);
  return answer != nullptr;
}

void DdeCloseConversation(intptr_t conversation) {
  DdeDisconnect(reinterpret_cast<HCONV>(conversation));
  --openConversations;
  ReleaseInstanceIfIdle();
}

bool DdeStartServer(const std::string& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  // The server starts minimized and leaves the focus where it is.
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  PROCESS_INFORMATION process{};
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + path + "\"";
  if (!CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  constexpr DWORD kReadyTimeout = 10000;
  // Gives the server time to reach its message loop before a conversation is tried. The result is
  // not checked, so a slow server still counts as started.
  WaitForInputIdle(process.hProcess, kReadyTimeout);
  CloseHandle(process.hThread);
  // Closing the handles does not end the process.
  CloseHandle(process.hProcess);
  return true;
}
