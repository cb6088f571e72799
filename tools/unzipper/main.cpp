// unzipper: lists, tests and extracts the entries of a ZIP archive through the unzipper
// component.
//
//   unzipper list [--tsv] ARCHIVE
//   unzipper test ARCHIVE [MASK...] [-P PASSWORD]
//   unzipper extract ARCHIVE [MASK...] [-d DIR] [--paths] [-P PASSWORD] [--no-overwrite] [-q]
//
// Exit codes: 0 all done; 1 at least one entry failed; 2 the archive could not be opened or
// loaded, or a usage error. Names and messages are ANSI text inside; they print as UTF-8 on
// Linux and as they are on Windows.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/string_resource.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/interruption.h"
#include "tools/unzipper/cli.h"
#include "zip/zip_archive.h"

namespace {

constexpr const char* kUsage =
    "usage: unzipper list [--tsv] ARCHIVE\n"
    "       unzipper test ARCHIVE [MASK...] [-P PASSWORD]\n"
    "       unzipper extract ARCHIVE [MASK...] [-d DIR] [--paths] [-P PASSWORD]\n"
    "                        [--no-overwrite] [-q]\n";

// A usage error: the message goes to standard error with the usage text.
struct TUsageError {
  std::string message;
};

TOptions ParseArguments(const std::vector<std::string>& args) {
  if (args.empty()) throw TUsageError{"no command given"};
  TOptions options;
  const std::string& command = args[0];
  if (command == "list")
    options.command = TCommand::List;
  else if (command == "test")
    options.command = TCommand::Test;
  else if (command == "extract")
    options.command = TCommand::Extract;
  else
    throw TUsageError{"unknown command '" + command + "'"};

  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw TUsageError{"option " + a + " needs a value"};
      return args[++i];
    };
    if (a == "--tsv" && options.command == TCommand::List)
      options.tsv = true;
    else if (a == "-P" && options.command != TCommand::List)
      options.password = value();
    else if (a == "-d" && options.command == TCommand::Extract)
      options.directory = value();
    else if (a == "--paths" && options.command == TCommand::Extract)
      options.restorePaths = true;
    else if (a == "--no-overwrite" && options.command == TCommand::Extract)
      options.noOverwrite = true;
    else if (a == "-q" && options.command == TCommand::Extract)
      options.quiet = true;
    else if (a.size() > 1 && a[0] == '-')
      throw TUsageError{"unknown option '" + a + "' for " + command};
    else
      positional.push_back(a);
  }
  if (positional.empty()) throw TUsageError{"no archive given"};
  options.archive = positional[0];
  options.masks.assign(positional.begin() + 1, positional.end());
  if (options.command == TCommand::List && !options.masks.empty())
    throw TUsageError{"list takes one archive and no masks"};
  return options;
}

std::string MethodName(int method) {
  switch (method) {
    case cmStored: return "Stored";
    case cmShrunk: return "Shrunk";
    case cmReduced1:
    case cmReduced2:
    case cmReduced3:
    case cmReduced4: return "Reduce" + std::to_string(method - cmReduced1 + 1);
    case cmImploded: return "Implode";
    case cmTokenized: return "Token";
    case cmDeflated: return "Deflate";
    case cmEnhancedDeflated: return "Defl64";
    case cmDCLImploded: return "DCLImp";
    default: return "Unk:" + std::to_string(method);
  }
}

// The DOS fields as they are: no range check, no normalising.
std::string DosDateTime(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2u);
  return text;
}

void ListTsv(TAbZipArchive& archive) {
  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    const TAbZipItem& item = *archive.GetItem(i);
    std::printf("%s\t%d\t%04x\t%d\t%d\t%08x\t%s\t%08x\n", ToConsole(item.GetFileName()).c_str(),
                int(item.GetCompressionMethod()), unsigned(item.GetGeneralPurposeBitFlag()),
                item.GetCompressedSize(), item.GetUncompressedSize(),
                static_cast<uint32_t>(item.GetCRC32()),
                DosDateTime(item.GetLastModFileDate(), item.GetLastModFileTime()).c_str(),
                static_cast<uint32_t>(item.GetExternalFileAttributes()));
  }
}

void ListTable(TAbZipArchive& archive) {
  std::printf("Archive:  %s\n", ToConsole(archive.GetArchiveName()).c_str());
  std::printf("  Length  Method      Size  Ratio  Date       Time      CRC-32    Name\n");
  std::printf("--------  -------  -------  -----  ---------- --------  --------  ----\n");
  int64_t totalLength = 0;
  int64_t totalSize = 0;
  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    const TAbZipItem& item = *archive.GetItem(i);
    std::string method = MethodName(item.GetCompressionMethod());
    // Encrypted entries are marked as other listers do.
    if (item.GetIsEncrypted()) method += "*";
    std::printf("%8d  %-7s  %7d  %4.0f%%  %s  %08x  %s\n", item.GetUncompressedSize(),
                method.c_str(), item.GetCompressedSize(), item.GetCompressionRatio(),
                DosDateTime(item.GetLastModFileDate(), item.GetLastModFileTime()).c_str(),
                static_cast<uint32_t>(item.GetCRC32()), ToConsole(item.GetFileName()).c_str());
    totalLength += item.GetUncompressedSize();
    totalSize += item.GetCompressedSize();
  }
  std::printf("--------           -------                                     ----\n");
  std::printf("%8lld           %7lld                                     %d %s\n",
              static_cast<long long>(totalLength), static_cast<long long>(totalSize),
              int(archive.GetItemCount()), archive.GetItemCount() == 1 ? "file" : "files");
  const std::string comment = archive.GetZipFileComment();
  if (!comment.empty()) std::printf("Comment:  %s\n", ToConsole(comment).c_str());
}

int RunList(const TOptions& options) {
  TAbUnZipper unzipper(nullptr);
  OpenArchive(unzipper, options);
  TAbZipArchive& archive = *unzipper.GetZipArchive();
  if (options.tsv)
    ListTsv(archive);
  else
    ListTable(archive);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFatal;
}

int Run(const TOptions& options) {
  switch (options.command) {
    case TCommand::List: return RunList(options);
    case TCommand::Test: return RunTest(options);
    case TCommand::Extract: return RunExtract(options);
  }
  return kExitFatal;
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
  std::fprintf(stderr, "unzipper: %s: %s\n", subject.c_str(), message.c_str());
}

void OpenArchive(TAbUnZipper& unzipper, const TOptions& options) {
  const std::string name = FromConsole(options.archive);
  if (!FileExists(name)) {
    // Raises the file system's reason.
    TFileStream probe(name, TAbCustomZipBrowser::ArchiveOpenMode);
  }
  unzipper.OpenArchive(name);
  if (unzipper.GetZipArchive() == nullptr) throw EAbFileNotFound();
}

int main(int argc, char** argv) {
  // Ctrl+C, SIGTERM or a closed console must not leave a half-written file behind.
  InstallInterruptionCleanup();
  std::unique_ptr<TAbStringResourcesScope> strings;
  try {
    strings = std::make_unique<TAbStringResourcesScope>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unzipper: cannot open the message tables: %s\n", e.what());
    return kExitFatal;
  }

  TOptions options;
  try {
    options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "unzipper: %s\n%s", e.message.c_str(), kUsage);
    return kExitFatal;
  }

  try {
    return Run(options);
  } catch (const Exception& e) {
    // An archive-level failure: opening or loading.
    PrintError(options.archive, ToConsole(e.Message));
    return kExitFatal;
  } catch (const std::exception& e) {
    PrintError(options.archive, e.what());
    return kExitFatal;
  }
}
