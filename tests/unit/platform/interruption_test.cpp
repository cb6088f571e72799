// The interruption handler of the command-line tools: a signal deletes the file named for it and
// ends the process by that signal; a file no longer named stays. Each case runs in a child
// process, since the handler ends the process it runs in.
#include "platform/interruption.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_name.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a child and answers the signal that ended it (0: it exited).
template <typename Body>
int EndingSignal(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(InterruptionCleanup, SignalDeletesTheNamedFileAndEndsTheProcess) {
  const fs::path dir =
      fs::temp_directory_path() / test_support::TempName("orvex_interruption_test");
  fs::create_directories(dir);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const fs::path named = dir / "in_flight.tmp";
    const fs::path released = dir / "verified.bin";
    std::ofstream(named) << "partial";
    std::ofstream(released) << "complete";
    const int ended = EndingSignal([&] {
      InstallInterruptionCleanup();
      SetInterruptionCleanupFile(released.string());
      SetInterruptionCleanupFile(std::string());
      TInterruptionCleanupScope scope(named.string());
      raise(sig);
    });
    EXPECT_EQ(ended, sig);
    EXPECT_FALSE(fs::exists(named));
    EXPECT_TRUE(fs::exists(released));
  }
  fs::remove_all(dir);
}

TEST(InterruptionCleanup, NothingNamedNothingDeleted) {
  const fs::path file =
      fs::temp_directory_path() / test_support::TempName("orvex_interruption_untouched");
  std::ofstream(file) << "x";
  const int ended = EndingSignal([] {
    InstallInterruptionCleanup();
    raise(SIGTERM);
  });
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);
}

}  // namespace
#endif
