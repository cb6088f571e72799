// mksetup: builds an installer file from the bare installer image and a payload ZIP, and
// verifies a built one.
//
//   mksetup --stub installer.exe --payload payload.zip [--name NAME] -o Setup.exe
//   mksetup --verify Setup.exe
#include "tools/mksetup/mksetup.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/string_resource.h"
#include "payload/payload_header.h"
#include "platform/codepage.h"

namespace {

// Ends in a newline because it is printed straight in front of other text: the hint after a usage
// error, and kHelp when help is asked for.
constexpr const char* kUsage =
    "usage: mksetup --stub INSTALLER --payload ZIP [--name NAME] -o SETUP\n"
    "       mksetup --verify SETUP\n"
    "       mksetup -h | --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Builds an installer file: the installer image INSTALLER padded with zeros to offset\n"
    "523264, the 274-byte payload header (name, size, checksum) and the ZIP archive ZIP.\n"
    "\n"
    "  --stub INSTALLER  the bare installer image, at most 523264 bytes\n"
    "  --payload ZIP     the archive to carry\n"
    "  --name NAME       the file name the installer stages the archive under in the\n"
    "                    temporary directory (default: the file name of ZIP); a plain\n"
    "                    file name of at most 255 bytes\n"
    "  -o SETUP          the installer file to write\n"
    "  --verify SETUP    reads the payload header of SETUP, recomputes the checksum, and\n"
    "                    loads the payload and tests each of its entries\n"
    "\n"
    "Exit status: 0 built, or verified; 1 the stub or payload is too large, or the file\n"
    "does not verify (header, checksum or an entry); 2 a usage error, or a file that cannot\n"
    "be read or written.\n";

// Not derived from std::exception, so only a handler that names this type catches it.
// ParseArguments may therefore run only inside the first try block of main.
struct TUsageError {
  std::string message;
};

// The file name part of a path as given on this system's command line.
std::string LastComponent(const std::string& path) {
#ifdef _WIN32
  // The colon cuts a bare drive prefix as well: "C:payload.zip" gives "payload.zip". A path that
  // ends in a separator gives an empty string.
  const size_t cut = path.find_last_of("\\/:");
#else
  const size_t cut = path.find_last_of('/');
#endif
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

enum class TMode { Build, Verify, Help, Version };

// The mode tells which member counts: build for Build, verify for Verify, neither for Help and
// Version.
struct TArguments {
  TMode mode = TMode::Build;
  TBuildOptions build;
  std::string verify;
};

// Works in two steps: the loop collects the raw values, then the checks behind it decide between
// verifying and building and settle the payload name. Whatever it rejects leaves as TUsageError,
// which main turns into exit code 2.
TArguments ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) throw TUsageError{"nothing to do"};
  TArguments parsed;
  bool haveName = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index on to the value, so the loop does not read it again as an option.
    // The next argument is taken whatever it looks like: "--stub --payload" makes "--payload" the
    // stub's name. Empty values are refused, which lets an empty field mean "not given" everywhere
    // below.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size() || args[i + 1].empty())
        throw TUsageError{"option " + a + " needs a value"};
      return args[++i];
    };
    auto once = [&](std::string& field) {
      if (!field.empty()) throw TUsageError{"option " + a + " given twice"};
      field = value();
    };
    // Returns at once, so what follows is not looked at, but an error in front of it still wins:
    // "--help --bogus" prints the help, "--bogus --help" is a usage error.
    if (a == "-h" || a == "--help") return TArguments{TMode::Help, {}, {}};
    if (a == "--version") return TArguments{TMode::Version, {}, {}};
    if (a == "--stub") {
      once(parsed.build.stub);
    } else if (a == "--payload") {
      once(parsed.build.payload);
    } else if (a == "--name") {
      if (haveName) throw TUsageError{"option --name given twice"};
      parsed.build.name = value();
      haveName = true;
    } else if (a == "-o") {
      once(parsed.build.output);
    } else if (a == "--verify") {
      once(parsed.verify);
    } else if (a.size() > 1 && a[0] == '-') {
      throw TUsageError{"unknown option '" + a + "'"};
    } else {
      throw TUsageError{"unexpected argument '" + a + "'"};
    }
  }

  // A lone --name counts too, so it cannot slip through unnoticed beside --verify.
  const bool building = !parsed.build.stub.empty() || !parsed.build.payload.empty() ||
                        !parsed.build.output.empty() || haveName;
  if (!parsed.verify.empty()) {
    if (building) throw TUsageError{"--verify takes no other option"};
    parsed.mode = TMode::Verify;
    return parsed;
  }
  if (parsed.build.stub.empty()) throw TUsageError{"no --stub given"};
  if (parsed.build.payload.empty()) throw TUsageError{"no --payload given"};
  if (parsed.build.output.empty()) throw TUsageError{"no -o given"};

  // The messages below quote the console text in given, while the checks run on the ANSI form,
  // whose bytes are the ones counted against the header field.
  const std::string given = haveName ? parsed.build.name : LastComponent(parsed.build.payload);
  const std::string name = FromConsole(given);
  // The installer stages under exactly this name, so it must name a file in the temporary
  // directory and nothing else.
  if (PayloadStagingName(name) != name)
    throw TUsageError{"the name '" + given + "' is not a plain file name"};
  // One byte of the field is left for the closing NUL, without which RunVerify reports the name as
  // failed.
  if (name.size() >= static_cast<size_t>(kPayloadNameFieldSize))
    throw TUsageError{"the name '" + given + "' is longer than " +
                      std::to_string(kPayloadNameFieldSize - 1) + " bytes"};
  // From here on the name is ANSI, while stub, payload and output stay console text until RunBuild
  // converts them. Converting the name a second time would garble characters outside ASCII.
  parsed.build.name = name;
  return parsed;
}

}  // namespace

std::string ToConsole(const std::string& ansi) {
#ifdef _WIN32
  return ansi;
#else
  return AnsiToUtf8(ansi);
#endif
}

std::string FromConsole(const std::string& text) {
#ifdef _WIN32
  return text;
#else
  return Utf8ToAnsi(text);
#endif
}

void PrintError(const std::string& subject, const std::string& message) {
  std::fprintf(stderr, "mksetup: %s: %s\n", subject.c_str(), message.c_str());
}

int main(int argc, char** argv) {
  TArguments args;
  try {
    args = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "mksetup: %s\n%sTry 'mksetup --help' for more.\n", e.message.c_str(),
                 kUsage);
    return kExitFatal;
  }
  switch (args.mode) {
    case TMode::Help:
      std::printf("%s%s", kUsage, kHelp);
      // Output to a full disk or a closed pipe may fail only when the buffer is flushed, so the
      // exit code waits for that.
      return std::fflush(stdout) == 0 ? kExitOk : kExitFatal;
    case TMode::Version:
      std::printf("mksetup %s\nbuild: %s\n", ORVEX_VERSION, ORVEX_BUILD);
      return std::fflush(stdout) == 0 ? kExitOk : kExitFatal;
    case TMode::Build:
    case TMode::Verify: break;
  }

  // Declared outside the try block so that the tables stay open through the whole command and the
  // handler at the end. Help and version have returned by now and do not depend on them.
  std::unique_ptr<TAbStringResourcesScope> strings;
  try {
    strings = std::make_unique<TAbStringResourcesScope>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksetup: cannot open the message tables: %s\n", e.what());
    return kExitFatal;
  }
  try {
    return args.mode == TMode::Verify ? RunVerify(args.verify) : RunBuild(args.build);
  } catch (const std::exception& e) {
    PrintError(args.mode == TMode::Verify ? args.verify : args.build.output, e.what());
    return kExitFatal;
  }
}
