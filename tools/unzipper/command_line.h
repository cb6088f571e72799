// The command line of unzipper: one table of options, from which both the parser and the
// help text are made.
#pragma once

#include <string>
#include <vector>

#include "tools/unzipper/cli.h"

struct TCommandLine {
  enum class TAction { Run, Help, Version, UsageError };
  TAction action = TAction::Run;
  TOptions options;
  std::string error;  // for UsageError: what is wrong, without the program's name
};

// Parses the arguments after the program's name (ANSI already). -h, --help and --version win
// over everything else before "--".
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();
// The second line of a usage error.
std::string UsageHint();
