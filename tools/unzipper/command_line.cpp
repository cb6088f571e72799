/*
 * Turns the argument words into a TCommandLine and builds the help, version and hint texts. Parse
 * first sorts the words into positionals and options, since an option may stand before the command
 * that decides whether it is allowed. It then applies the options valid for all commands, and only
 * after that settles the command and checks and applies the rest. Each step reports a mistake by
 * throwing TUsageError, which ParseCommandLine turns into an action and a message. ReadOption and
 * HelpText both walk kOptions, so a row there serves parsing and help alike.
 */
#include "tools/unzipper/command_line.h"

#include <cstddef>
#include <optional>

namespace {

// One bit for each command, so that a row can name several. Parse compares with kAll to find the
// options it applies before a command is known. The later pass would apply such a row again, so
// its apply must bear repeating.
enum TCommandSet : unsigned { kList = 1u, kTest = 2u, kExtract = 4u, kAll = 7u };

constexpr unsigned SetOf(TCommand command) {
  switch (command) {
    case TCommand::List: return kList;
    case TCommand::Test: return kTest;
    case TCommand::Extract: return kExtract;
  }
  return 0;
}

// Not derived from std::exception: a handler for that type does not catch it.
struct TUsageError {
  std::string message;
};

// Help and version are kept apart from the result's single action, because both may be given;
// ParseCommandLine chooses between them.
struct TParseState {
  TCommandLine result;
  bool help = false;
  bool version = false;
};

// The apply functions capture nothing, which lets them be plain pointers in a constexpr table.
// They get an empty value for a flag and may throw TUsageError.
struct TOptionRow {
  char shortName;         // 0: none
  const char* longName;   // without the dashes; nullptr: none
  const char* valueName;  // nullptr: a flag
  unsigned commands;
  const char* help;
  void (*apply)(TParseState& state, const std::string& value);
};

// A new option is one line here; the parser and the help text follow.
constexpr TOptionRow kOptions[] = {
    {0, "tsv", nullptr, kList, "one tab-separated line per entry",
     [](TParseState& s, const std::string&) { s.result.options.tsv = true; }},
    {'d', "directory", "DIR", kExtract, "write into DIR, not the current directory",
     [](TParseState& s, const std::string& v) { s.result.options.directory = v; }},
    {0, "paths", nullptr, kExtract, "restore the stored paths",
     [](TParseState& s, const std::string&) { s.result.options.restorePaths = true; }},
    {0, "no-overwrite", nullptr, kExtract, "keep files that exist already",
     [](TParseState& s, const std::string&) { s.result.options.noOverwrite = true; }},
    {'P', "password", "PASSWORD", kTest | kExtract, "the password of encrypted entries",
     [](TParseState& s, const std::string& v) { s.result.options.password = v; }},
    {'q', "quiet", nullptr, kTest | kExtract, "no progress line, no summary",
     [](TParseState& s, const std::string&) { s.result.options.quiet = true; }},
    {'v', "verbose", nullptr, kExtract, "name each file as it is written",
     [](TParseState& s, const std::string&) { s.result.options.verbose = true; }},
    {'j', "jobs", "N", kTest | kExtract, "N workers (default: one a processor)",
     [](TParseState& s, const std::string& v) {
       unsigned n = 0;
       for (char c : v) {
         // The limit is tested before the next digit is added, so n stays at 10009 or less and
         // cannot overflow. 10000 passes this test, as n is still 1000 at its last digit, and is
         // refused after the loop.
         if (c < '0' || c > '9' || n > 1000) throw TUsageError{"-j needs a number from 1 to 1000"};
         n = n * 10 + static_cast<unsigned>(c - '0');
       }
       // Also catches an empty value, as in "--jobs=", which leaves n at 0.
       if (n < 1 || n > 1000) throw TUsageError{"-j needs a number from 1 to 1000"};
       s.result.options.jobs = n;
     }},
    {'h', "help", nullptr, kAll, "print this help and exit",
     [](TParseState& s, const std::string&) { s.help = true; }},
    {0, "version", nullptr, kAll, "print the version and the build and exit",
     [](TParseState& s, const std::string&) { s.version = true; }},
};

// Written by hand, not made from kOptions: a new option appears in these lines only when it is
// added here too.
constexpr const char* kUsageLines =
    "Usage: unzipper list [--tsv] ARCHIVE\n"
    "       unzipper test ARCHIVE [MASK...] [-P PASSWORD] [-q] [-j N]\n"
    "       unzipper extract ARCHIVE [MASK...] [-d DIR] [--paths] [-P PASSWORD]\n"
    "                        [--no-overwrite] [-q] [-v] [-j N]\n";

std::optional<TCommand> CommandNamed(const std::string& name) {
  if (name == "list") return TCommand::List;
  if (name == "test") return TCommand::Test;
  if (name == "extract") return TCommand::Extract;
  return std::nullopt;
}

const char* CommandName(TCommand command) {
  switch (command) {
    case TCommand::List: return "list";
    case TCommand::Test: return "test";
    case TCommand::Extract: return "extract";
  }
  return "";
}

// The prefix of an option's help text: kTest | kExtract gives "test, extract: ", and kAll gives
// nothing.
std::string CommandsOf(unsigned commands) {
  if (commands == kAll) return "";
  std::string names;
  for (TCommand c : {TCommand::List, TCommand::Test, TCommand::Extract}) {
    if ((commands & SetOf(c)) == 0) continue;
    if (!names.empty()) names += ", ";
    names += CommandName(c);
  }
  return names + ": ";
}

// One option as it was written, with its row of the option table and its value, if it takes one.
struct TGivenOption {
  const TOptionRow* row;
  // Without an attached value: "--jobs" for "--jobs=4", "-j" for "-j4". Error messages quote this
  // form.
  std::string written;
  std::string value;
};

// Reads the option at args[i] (a word starting with '-'); i moves past its value, if any.
TGivenOption ReadOption(const std::vector<std::string>& args, size_t& i) {
  const std::string& word = args[i];
  std::string written = word;
  std::optional<std::string> attached;
  const TOptionRow* row = nullptr;
  // Parse passes only words of two characters or more and keeps "--" for itself, so word[1]
  // exists.
  if (word.size() > 2 && word[1] == '-') {
    const size_t eq = word.find('=');
    // For "--directory=out" eq is 11, so nine characters from position 2 give "directory". The
    // first '=' splits, so a value may itself contain one. Names must match in full; abbreviations
    // are unknown options.
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (eq != std::string::npos) {
      written = word.substr(0, eq);
      attached = word.substr(eq + 1);
    }
    for (const TOptionRow& o : kOptions)
      if (o.longName != nullptr && name == o.longName) row = &o;
  } else if (word.size() >= 2 && word[1] != '-') {
    for (const TOptionRow& o : kOptions)
      if (o.shortName != 0 && word[1] == o.shortName) row = &o;
    // -dDIR: a short option's value may follow it at once.
    if (row != nullptr && word.size() > 2) {
      // Short flags cannot be joined: "-qv" is an unknown option.
      if (row->valueName == nullptr)
        row = nullptr;
      else {
        written = word.substr(0, 2);
        attached = word.substr(2);
      }
    }
  }
  if (row == nullptr) throw TUsageError{"unknown option '" + word + "'"};
  if (row->valueName == nullptr) {
    if (attached) throw TUsageError{"option '" + written + "' takes no value"};
    return {row, written, ""};
  }
  if (attached) return {row, written, *attached};
  // The next word is taken whatever it looks like: "-d --help" names a directory and asks for no
  // help.
  if (i + 1 >= args.size())
    throw TUsageError{"option '" + written + "' needs a value (" + row->valueName + ")"};
  return {row, written, args[++i]};
}

void Parse(const std::vector<std::string>& args, TParseState& state) {
  std::vector<std::string> positional;
  std::vector<TGivenOption> given;
  std::optional<TUsageError> firstError;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // An empty word and a lone "-" count as positionals.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    try {
      // When this throws, i has not moved, so the scan goes on with the next word. A stray value
      // may then land among the positionals, but the kept error is raised before they are looked
      // at.
      given.push_back(ReadOption(args, i));
    } catch (const TUsageError& e) {
      // Kept: a help or version request later on the line still wins.
      if (!firstError) firstError = e;
    }
  }
  for (const TGivenOption& o : given) {
    if (o.row->commands == kAll) o.row->apply(state, o.value);
  }
  // Leaves before the command is looked at, so help needs neither a command nor an archive, and a
  // kept error is dropped.
  if (state.help || state.version) return;
  if (firstError) throw *firstError;

  if (positional.empty()) throw TUsageError{"no command given"};
  const std::optional<TCommand> command = CommandNamed(positional[0]);
  if (!command) throw TUsageError{"unknown command '" + positional[0] + "'"};
  TOptions& options = state.result.options;
  options.command = *command;
  // In the order written, so the last of a repeated option wins: "-j 2 -j 4" gives 4 workers.
  for (const TGivenOption& o : given) {
    if ((o.row->commands & SetOf(*command)) == 0)
      throw TUsageError{"option '" + o.written + "' does not apply to " + CommandName(*command)};
    o.row->apply(state, o.value);
  }
  if (positional.size() < 2) throw TUsageError{"no archive given"};
  options.archive = positional[1];
  // The size check above guarantees the two words skipped here, the command and the archive.
  options.masks.assign(positional.begin() + 2, positional.end());
  if (*command == TCommand::List && !options.masks.empty())
    throw TUsageError{"list takes one archive and no masks"};
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TParseState state;
  try {
    Parse(args, state);
  } catch (const TUsageError& e) {
    // The options may be partly filled by now; only action and error count.
    state.result.action = TCommandLine::TAction::UsageError;
    state.result.error = e.message;
    return state.result;
  }
  // Help wins when both were asked for.
  if (state.help)
    state.result.action = TCommandLine::TAction::Help;
  else if (state.version)
    state.result.action = TCommandLine::TAction::Version;
  return state.result;
}

std::string HelpText() {
  std::string text = kUsageLines;
  text +=
      "List, test or extract the entries of a ZIP archive.\n"
      "\n"
      "Commands:\n"
      "  list     print the entries as a table\n"
      "  test     check the matching entries (all by default) and sum up the result\n"
      "  extract  write the matching entries (all by default) to files\n"
      "\n"
      "Options may come before or after the archive; \"--\" ends them.\n";
  for (const TOptionRow& o : kOptions) {
    // Two spaces stand in for a missing short name, so the long names line up.
    std::string left = o.shortName != 0 ? std::string("-") + o.shortName : std::string("  ");
    if (o.longName != nullptr) left += std::string(o.shortName != 0 ? ", --" : "  --") + o.longName;
    if (o.valueName != nullptr) left += std::string(" ") + o.valueName;
    constexpr size_t kColumn = 27;
    std::string line = "  " + left;
    // "  -d, --directory DIR" is 21 characters and gets 6 spaces; a line of 27 or more still gets
    // two.
    line += line.size() < kColumn ? std::string(kColumn - line.size(), ' ') : std::string("  ");
    text += line + CommandsOf(o.commands) + o.help + "\n";
  }
  text +=
      "\n"
      "MASK is a wildcard (* and ?) matched against the stored names.\n"
      "Without -P, a password is asked for on the terminal when an entry needs one;\n"
      "with -j it is asked once, before the workers start. Without -j, such a run\n"
      "keeps to one worker.\n"
      "On a terminal, test and extract show their progress on standard error.\n"
      "\n"
      "Exit status: 0 all done; 1 at least one entry failed; 2 the archive could not\n"
      "be opened or loaded, or a usage error.\n";
  return text;
}

// Joined by the compiler, so both macros must be string literals.
std::string VersionText() { return "unzipper " ORVEX_VERSION "\nbuild: " ORVEX_BUILD "\n"; }

std::string UsageHint() { return "Try 'unzipper --help' for more information.\n"; }
