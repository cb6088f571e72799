/*
 * Plays outside programs and windows from the scripted state in HeadlessDesktop(): no process is
 * started and no time passes. StartProgram turns a scripted program into a process entry, which
 * QueryProcess counts down to its end. FindTopWindow hands out ids that WindowExists and
 * PostCloseMessage turn back into entries of topWindows. Waiting and pausing only add to the log;
 * it is the asking that moves a process or a closing window on.
 */
#include "platform/system_services.h"

#include "platform/files.h"
#include "platform/posix/headless_desktop.h"

TProcessId StartProgram(const std::string& path) {
  THeadlessDesktop& desktop = HeadlessDesktop();
  desktop.log.push_back("start " + path);
  const auto program = desktop.programs.find(path);
  // As the system would, it runs only what is on disk.
  if (program == desktop.programs.end() || !FileExists(path)) return kNoProcess;
  const TProcessId pid = desktop.nextPid++;
  // The process is entered before onStart runs, so that callback already finds it in processes.
  desktop.processes[pid] = {program->second.runningPolls, program->second.exitCode};
  if (program->second.onStart) program->second.onStart();
  return pid;
}

TProcessState QueryProcess(TProcessId pid, uint32_t& exitCode) {
  auto& processes = HeadlessDesktop().processes;
  const auto process = processes.find(pid);
  if (process == processes.end()) return TProcessState::Unknown;
  // With pollsLeft at 2, two calls answer Running and the third answers Ended; exitCode is written
  // only then.
  if (process->second.pollsLeft > 0) {
    --process->second.pollsLeft;
    return TProcessState::Running;
  }
  exitCode = process->second.exitCode;
  return TProcessState::Ended;
}

void WaitForProcessOrMessage(TProcessId /*pid*/, uint32_t ms) {
  HeadlessDesktop().log.push_back("wait " + std::to_string(ms));
}

TWindowId FindTopWindow(const std::string& className, const std::string& title) {
  auto& windows = HeadlessDesktop().topWindows;
  for (size_t i = 0; i < windows.size(); ++i)
    if (windows[i].open && windows[i].className == className && windows[i].title == title)
      return static_cast<TWindowId>(i + 1);
  return 0;
}

bool WindowExists(TWindowId window) {
  auto& windows = HeadlessDesktop().topWindows;
  if (window <= 0 || static_cast<size_t>(window) > windows.size()) return false;
  THeadlessTopWindow& w = windows[static_cast<size_t>(window) - 1];
  // Checks count only after a close was posted. With closesAfterChecks at 2 the counter is
  // compared as 0, 1 and 2, so the third check closes the window; a negative value keeps it open
  // however often it is asked.
  if (w.open && w.posts > 0 && w.closesAfterChecks >= 0 &&
      w.checksSincePost++ >= w.closesAfterChecks)
    w.open = false;
  return w.open;
}

void PostCloseMessage(TWindowId window) {
  auto& windows = HeadlessDesktop().topWindows;
  if (window <= 0 || static_cast<size_t>(window) > windows.size()) return;
  THeadlessTopWindow& w = windows[static_cast<size_t>(window) - 1];
  HeadlessDesktop().log.push_back("post WM_CLOSE " + w.title);
  ++w.posts;
}

void Pause(uint32_t ms) { HeadlessDesktop().log.push_back("pause " + std::to_string(ms)); }

std::string WindowsDirectory() { return HeadlessDesktop().windowsDirectory; }

std::string SystemTempPath() {
  const auto& scripted = HeadlessDesktop().tempPath;
  return scripted ? *scripted : GetTempDir();
}
