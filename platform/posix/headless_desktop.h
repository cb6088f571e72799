// The headless desktop of the POSIX build: it shows nothing, records every visible effect as a
// line of text, answers message boxes from a script and plays the outside programs (the
// programs the installer starts, a top-level window to be closed, DDE servers), so that a
// whole GUI sequence runs in a unit test without a screen or a clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/window_handle.h"

struct THeadlessWindow {
  TControl* owner = nullptr;
  TWindowKind kind = TWindowKind::Form;
  std::string text;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool shown = false;
  bool destroyed = false;
};

// A program the fake system runs when it is started by its path.
struct THeadlessProgram {
  int32_t runningPolls = 0;  // queries answered "running" before it ends
  uint32_t exitCode = 0;
  std::function<void()> onStart;  // what it does at once (write a file, say)
};

// A top-level window of another program.
struct THeadlessTopWindow {
  std::string className;
  std::string title;
  bool open = true;
  // After the first WM_CLOSE it goes after this many existence checks; -1: it never goes.
  int32_t closesAfterChecks = 0;
  int32_t posts = 0;
  int32_t checksSincePost = 0;
};

struct THeadlessDesktop {
  // Lines, in order: "Name: text" for a caption, "box CAPTION | TEXT | FLAGS -> ANSWER",
  // "process", "pause MS", "wait MS", "show NAME", "activate NAME", "quit posted",
  // "start PATH", "post WM_CLOSE TITLE", "dde connect SERVICE TOPIC", "dde no answer",
  // "dde start PATH", "dde execute COMMAND", "dde disconnect".
  std::vector<std::string> log;

  // Answers for the boxes in order; with none left a box gets its first button (OK or Yes).
  std::deque<int32_t> boxAnswers;
  // Run during the Nth call of ProcessMessages (counted from 1): a click, an activation...
  std::map<int32_t, std::function<void()>> duringProcessMessages;
  int32_t processMessagesCalls = 0;

  std::string exeName;                  // what ExeName answers; empty: this program
  std::optional<std::string> tempPath;  // what SystemTempPath answers; unset: GetTempDir()
  std::string windowsDirectory;         // what WindowsDirectory answers

  std::map<std::string, THeadlessProgram> programs;  // by the path they are started with
  std::vector<THeadlessTopWindow> topWindows;

  std::set<std::string> ddeServers;  // "SERVICE TOPIC" pairs that answer
  // Server programs by path, and the pair each serves once started; any program on disk starts.
  std::map<std::string, std::string> ddeServerPrograms;

  // Backend state.
  std::vector<THeadlessWindow> windows;  // handle = index + 1
  bool quitPosted = false;
  struct TRunning {
    int32_t pollsLeft;
    uint32_t exitCode;
  };
  std::map<int32_t, TRunning> processes;
  int32_t nextPid = 1000;
  int32_t nextConversation = 1;

  // The window of a control by its component name, or null.
  const THeadlessWindow* FindControl(const std::string& name) const;
  // The log lines that begin with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;
};

THeadlessDesktop& HeadlessDesktop();
// A fresh desktop for the next test.
void ResetHeadlessDesktop();
