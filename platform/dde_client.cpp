#include "platform/dde_client.h"

#include "platform/files.h"
#include "platform/system_services.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The server program that may be started for a service: only Program Manager is known, and
// only at its place in the Windows directory. Empty when nothing may be started.
std::string KnownServerPath(const std::string& service) {
  if (!SameText(service, "ProgMan")) return {};
  const std::string windows = WindowsDirectory();
  if (windows.empty()) return {};
  const std::string path = windows + "\\progman.exe";
  return FileExists(path) ? path : std::string();
}

}  // namespace

TDdeClientConv::~TDdeClientConv() { CloseLink(); }

bool TDdeClientConv::SetLink(const std::string& Service, const std::string& Topic) {
  CloseLink();
  service_ = Service;
  topic_ = Topic;
  conversation_ = DdeOpenConversation(service_, topic_);
  if (conversation_ == 0 && connectMode_ == ddeAutomatic) {
    const std::string server = KnownServerPath(service_);
    if (!server.empty() && DdeStartServer(server))
      conversation_ = DdeOpenConversation(service_, topic_);
  }
  return conversation_ != 0;
}

bool TDdeClientConv::ExecuteMacro(const std::string& Cmd, bool WaitFlg) {
  if (conversation_ == 0) return false;
  return DdeExecute(conversation_, Cmd, WaitFlg);
}

void TDdeClientConv::CloseLink() {
  if (conversation_ == 0) return;
  DdeCloseConversation(conversation_);
  conversation_ = 0;
}
