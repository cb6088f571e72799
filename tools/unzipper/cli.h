// What the commands of unzipper share: options, exit codes, console text and error lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "unzip/unzipper_component.h"

inline constexpr int kExitOk = 0;
inline constexpr int kExitEntryFailed = 1;
inline constexpr int kExitFatal = 2;

enum class TCommand { List, Test, Extract };

// Every text here is ANSI, converted from the command line once.
struct TOptions {
  TCommand command = TCommand::List;
  std::string archive;
  std::vector<std::string> masks;
  bool tsv = false;
  std::string directory;
  bool restorePaths = false;
  std::optional<std::string> password;
  bool noOverwrite = false;
  bool quiet = false;
  bool verbose = false;
  // Workers for test and extract; 0: one for each processor.
  unsigned jobs = 0;
};

// printf to standard output through the console (ANSI text).
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Print(const char* format, ...);

// A stored name as it may reach the terminal: controls, which could move the cursor or worse,
// show as '?'.
std::string PrintableName(const std::string& name);

// "unzipper: SUBJECT: MESSAGE" on standard error (ANSI text).
void PrintError(const std::string& subject, const std::string& message);

// Opens the archive on the component; a name that is no file raises the open error of the
// file system, as the component itself opens nothing for it.
void OpenArchive(TAbUnZipper& unzipper, const TOptions& options);

int RunList(const TOptions& options);
int RunTest(const TOptions& options);
int RunExtract(const TOptions& options);
