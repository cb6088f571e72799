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
#include <thread>
#include <vector>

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
      RemoveInterruptionCleanupFile(AddInterruptionCleanupFile(released.string()));
      TInterruptionCleanupScope scope(named.string());
      raise(sig);
    });
    EXPECT_EQ(ended, sig);
    EXPECT_FALSE(fs::exists(named));
    EXPECT_TRUE(fs::exists(released));
  }
  fs::remove_all(dir);
}

// Parallel extraction has one file in flight per worker: every one of them goes.
TEST(InterruptionCleanup, EveryFileNamedAtOnceIsDeleted) {
  const fs::path dir =
      fs::temp_directory_path() / test_support::TempName("orvex_interruption_many");
  fs::create_directories(dir);
  std::vector<fs::path> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(dir / ("worker" + std::to_string(i) + ".tmp"));
    std::ofstream(files.back()) << "partial";
  }
  const fs::path released = dir / "done.bin";
  std::ofstream(released) << "complete";
  const int ended = EndingSignal([&] {
    InstallInterruptionCleanup();
    std::vector<std::thread> workers;
    for (const fs::path& f : files) {
      workers.emplace_back([&f] { EXPECT_GE(AddInterruptionCleanupFile(f.string()), 0); });
    }
    for (std::thread& t : workers) t.join();
    RemoveInterruptionCleanupFile(AddInterruptionCleanupFile(released.string()));
    raise(SIGTERM);
  });
  EXPECT_EQ(ended, SIGTERM);
  for (const fs::path& f : files) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(released));
  fs::remove_all(dir);
}

// A name reserved for a file about to be made stays out of the handler's reach until it is
// covered: the file of that name may be someone else's.
TEST(InterruptionCleanup, ReservedNamesGoOnlyOnceCovered) {
  const fs::path dir = fs::temp_directory_path() / test_support::TempName("orvex_interruption_reserved");
  fs::create_directories(dir);
  const fs::path reserved = dir / "not_ours.bin";
  const fs::path covered = dir / "ours.tmp";
  const fs::path freed = dir / "freed.tmp";
  for (const fs::path& f : {reserved, covered, freed}) std::ofstream(f) << "x";
  const int ended = EndingSignal([&] {
    InstallInterruptionCleanup();
    EXPECT_GE(ReserveInterruptionCleanupFile(reserved.string()), 0);
    const int32_t slot = ReserveInterruptionCleanupFile(covered.string());
    CoverInterruptionCleanupFile(slot);
    const int32_t gone = ReserveInterruptionCleanupFile(freed.string());
    CoverInterruptionCleanupFile(gone);
    RemoveInterruptionCleanupFile(gone);
    raise(SIGTERM);
  });
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_TRUE(fs::exists(reserved));
  EXPECT_FALSE(fs::exists(covered));
  EXPECT_TRUE(fs::exists(freed));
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
