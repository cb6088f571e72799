#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

#ifndef _WIN32
struct TArgumentCase {
  const char* native;  // as main receives it on this system
  const char* ansi;    // code page 1252
};

// On POSIX the command line is UTF-8 (on Windows it is ANSI already).
TEST(TerminalTest, ArgumentsBecomeAnsiText) {
  const TArgumentCase cases[] = {
      {"caf\xC3\xA9.zip", "caf\xE9.zip"},
      {"\xE2\x82\xAC 5", "\x80 5"},  // the euro sign sits at 0x80 in 1252
      {"docs/na\xC3\xAFve", "docs/na\xEFve"},
      {"plain.zip", "plain.zip"},
  };
  for (const TArgumentCase& c : cases) EXPECT_EQ(ArgumentToAnsi(c.native), c.ansi) << c.native;
}
#endif

TEST(TerminalTest, UserPathsUseTheSystemsSeparator) {
#ifdef _WIN32
  EXPECT_EQ(UserPath("out\\docs\\a.txt"), "out\\docs\\a.txt");
#else
  EXPECT_EQ(UserPath("out\\docs\\a.txt"), "out/docs/a.txt");
#endif
  EXPECT_EQ(UserPath("a.txt"), "a.txt");
}

#ifndef _WIN32
// Redirected (as under the test runner), the text reaches the stream converted, byte for byte.
TEST(TerminalTest, ConsoleTextReachesARedirectedStreamAsUtf8) {
  testing::internal::CaptureStdout();
  ConsoleWrite(TConsoleStream::Output, "caf\xE9 \x80\n");
  ASSERT_TRUE(ConsoleFlush(TConsoleStream::Output));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9 \xE2\x82\xAC\n");
}
#endif

}  // namespace
