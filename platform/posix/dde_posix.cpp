#include "platform/dde_client.h"

#include "platform/files.h"
#include "platform/posix/headless_desktop.h"

intptr_t DdeOpenConversation(const std::string& service, const std::string& topic) {
  THeadlessDesktop& desktop = HeadlessDesktop();
  desktop.log.push_back("dde connect " + service + " " + topic);
  if (desktop.ddeServers.count(service + " " + topic) == 0) {
    desktop.log.push_back("dde no answer");
    return 0;
  }
  return desktop.nextConversation++;
}

bool DdeExecute(intptr_t /*conversation*/, const std::string& data, bool wait) {
  // Every byte shows, a NUL as \0, and whether the client waits for the server.
  std::string shown;
  for (const char c : data) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  HeadlessDesktop().log.push_back("dde execute " + shown + (wait ? " (wait)" : " (no wait)"));
  return true;
}

void DdeCloseConversation(intptr_t /*conversation*/) {
  HeadlessDesktop().log.push_back("dde disconnect");
}

bool DdeStartServer(const std::string& path) {
  THeadlessDesktop& desktop = HeadlessDesktop();
  desktop.log.push_back("dde start " + path);
  // It starts when it is on disk, and serves only what it was made to serve.
  if (!FileExists(path)) return false;
  const auto server = desktop.ddeServerPrograms.find(path);
  if (server != desktop.ddeServerPrograms.end()) desktop.ddeServers.insert(server->second);
  return true;
}
