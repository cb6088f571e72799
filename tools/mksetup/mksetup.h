// What the two commands of mksetup share: exit codes, console text and error lines.
#pragma once

#include <string>

inline constexpr int kExitOk = 0;
// The built file does not verify, or the inputs cannot make one.
inline constexpr int kExitFailed = 1;
// A usage error, or a file that cannot be read or written.
inline constexpr int kExitFatal = 2;

struct TBuildOptions {
  std::string stub;  // as given on the command line
  std::string payload;
  std::string name;  // ANSI, already checked to be a plain file name
  std::string output;
};

// Text of the archive layer (ANSI) as the console takes it, and back.
std::string ToConsole(const std::string& ansi);
std::string FromConsole(const std::string& text);

// "mksetup: SUBJECT: MESSAGE" on standard error, in console text.
void PrintError(const std::string& subject, const std::string& message);

int RunBuild(const TBuildOptions& options);
int RunVerify(const std::string& setupFile);
