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

struct TOptions {
  TCommand command = TCommand::List;
  std::string archive;  // as given on the command line
  std::vector<std::string> masks;
  bool tsv = false;
  std::string directory;
  bool restorePaths = false;
  std::optional<std::string> password;
  bool noOverwrite = false;
  bool quiet = false;
};

// Text of the archive layer (ANSI) as the console takes it, and back.
std::string ToConsole(const std::string& ansi);
std::string FromConsole(const std::string& text);

// "unzipper: SUBJECT: MESSAGE" on standard error; both in console text.
void PrintError(const std::string& subject, const std::string& message);

// Opens the archive on the component; a name that is no file raises the open error of the
// file system, as the component itself opens nothing for it.
void OpenArchive(TAbUnZipper& unzipper, const TOptions& options);

int RunTest(const TOptions& options);
int RunExtract(const TOptions& options);
