/*
 * Plays the client side of DDE against the scripted desktop: each call leaves a log line and talks
 * to no real server. A conversation opens only for a pair in ddeServers, and DdeStartServer can
 * add one, so a connect that failed may succeed after it.
 */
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
  // Numbers count up from 1, so none is mistaken for the 0 that means no answer.
  return desktop.nextConversation++;
}

bool DdeExecute(intptr_t /*conversation*/, const std::string& command, bool /*wait*/) {
  HeadlessDesktop().log.push_back("dde execute " + command);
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
