// unzipper: lists, tests and extracts the entries of a ZIP archive through the unzipper
// component.
//
// The command line is in command_line.cpp. Exit codes: 0 all done; 1 at least one entry failed;
// 2 the archive could not be opened or loaded, or a usage error. Names and messages are ANSI
// text inside; the platform's console writes them as the user's terminal shows them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "archive/exceptions.h"
#include "archive/string_resource.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/terminal.h"
#include "tools/unzipper/cli.h"
#include "tools/unzipper/command_line.h"
#include "zip/zip_archive.h"

namespace {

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
    Print("%s\t%d\t%04x\t%d\t%d\t%08x\t%s\t%08x\n", item.GetFileName().c_str(),
          int(item.GetCompressionMethod()), unsigned(item.GetGeneralPurposeBitFlag()),
          item.GetCompressedSize(), item.GetUncompressedSize(),
          static_cast<uint32_t>(item.GetCRC32()),
          DosDateTime(item.GetLastModFileDate(), item.GetLastModFileTime()).c_str(),
          static_cast<uint32_t>(item.GetExternalFileAttributes()));
  }
}

void ListTable(TAbZipArchive& archive) {
  Print("Archive:  %s\n", UserPath(archive.GetArchiveName()).c_str());
  Print("  Length  Method      Size  Ratio  Date       Time      CRC-32    Name\n");
  Print("--------  -------  -------  -----  ---------- --------  --------  ----\n");
  int64_t totalLength = 0;
  int64_t totalSize = 0;
  for (int32_t i = 0; i < archive.GetItemCount(); ++i) {
    const TAbZipItem& item = *archive.GetItem(i);
    std::string method = MethodName(item.GetCompressionMethod());
    // Encrypted entries are marked as other listers do.
    if (item.GetIsEncrypted()) method += "*";
    Print("%8d  %-7s  %7d  %4.0f%%  %s  %08x  %s\n", item.GetUncompressedSize(), method.c_str(),
          item.GetCompressedSize(), item.GetCompressionRatio(),
          DosDateTime(item.GetLastModFileDate(), item.GetLastModFileTime()).c_str(),
          static_cast<uint32_t>(item.GetCRC32()), PrintableName(item.GetFileName()).c_str());
    totalLength += item.GetUncompressedSize();
    totalSize += item.GetCompressedSize();
  }
  Print("--------           -------                                     ----\n");
  Print("%8lld           %7lld                                     %d %s\n",
        static_cast<long long>(totalLength), static_cast<long long>(totalSize),
        int(archive.GetItemCount()), archive.GetItemCount() == 1 ? "file" : "files");
  const std::string comment = archive.GetZipFileComment();
  if (!comment.empty()) Print("Comment:  %s\n", comment.c_str());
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

void Print(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    ConsoleWrite(TConsoleStream::Output, std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  text.pop_back();
  ConsoleWrite(TConsoleStream::Output, text);
}

std::string PrintableName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // The five bytes that code page 1252 leaves unassigned stand for C1 controls.
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
      c = '?';
  }
  return out;
}

void PrintError(const std::string& subject, const std::string& message) {
  ConsoleWrite(TConsoleStream::Error, "unzipper: " + subject + ": " + message + "\n");
}

void OpenArchive(TAbUnZipper& unzipper, const TOptions& options) {
  if (!FileExists(options.archive)) {
    // Raises the file system's reason.
    TFileStream probe(options.archive, TAbCustomZipBrowser::ArchiveOpenMode);
  }
  unzipper.OpenArchive(options.archive);
  if (unzipper.GetZipArchive() == nullptr) throw EAbFileNotFound();
}

int RunList(const TOptions& options) {
  TAbUnZipper unzipper(nullptr);
  OpenArchive(unzipper, options);
  TAbZipArchive& archive = *unzipper.GetZipArchive();
  if (options.tsv)
    ListTsv(archive);
  else
    ListTable(archive);
  return ConsoleFlush(TConsoleStream::Output) ? kExitOk : kExitFatal;
}

// What the command returns, as the exit code of the process. On Windows the process then ends
// without the C++ run time's exit handlers: once worker threads have ended, the threads library
// there may go on counting a reader of its lock on thread-local keys, and the run time's
// deletion of such a key at exit waits for that reader for ever (seen under Wine now and then
// after runs with workers). None of those handlers is ours to need: the files are closed, and
// the output is flushed here.
int Finish(int code) {
#if defined(_WIN32)
  ConsoleFlush(TConsoleStream::Output);
  ConsoleFlush(TConsoleStream::Error);
  std::fflush(nullptr);
  _exit(code);
#endif
  return code;
}

int main(int argc, char** argv) {
  // Ctrl+C, SIGTERM or a closed console must not leave a half-written file behind.
  InstallInterruptionCleanup();
#if defined(__GLIBC__)
  // Each entry takes and gives back the engine's buffers. With workers, every heap that grows
  // or shrinks by them makes the kernel flush the address space on all processors; heaps that
  // keep what they once had do not. Untouched pages cost no memory.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 8 << 20);
#endif
#if !defined(_WIN32)
  // Without TZ the C library reads /etc/localtime again, under a lock of its own, for every
  // local time it converts: each extracted file's date would cost a system call and hold up
  // every other worker. Naming that same default once lets it read the zone one time.
  setenv("TZ", ":/etc/localtime", 0);
#endif
  std::unique_ptr<TAbStringResourcesScope> strings;
  try {
    strings = std::make_unique<TAbStringResourcesScope>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unzipper: cannot open the message tables: %s\n", e.what());
    return kExitFatal;
  }

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(ArgumentToAnsi(argv[i]));
  const TCommandLine commandLine = ParseCommandLine(args);
  switch (commandLine.action) {
    case TCommandLine::TAction::Help:
      ConsoleWrite(TConsoleStream::Output, HelpText());
      return ConsoleFlush(TConsoleStream::Output) ? kExitOk : kExitFatal;
    case TCommandLine::TAction::Version:
      ConsoleWrite(TConsoleStream::Output, VersionText());
      return ConsoleFlush(TConsoleStream::Output) ? kExitOk : kExitFatal;
    case TCommandLine::TAction::UsageError:
      ConsoleWrite(TConsoleStream::Error, "unzipper: " + commandLine.error + "\n" + UsageHint());
      return kExitFatal;
    case TCommandLine::TAction::Run: break;
  }

  const TOptions& options = commandLine.options;
  try {
    return Finish(Run(options));
  } catch (const Exception& e) {
    // An archive-level failure: opening or loading.
    PrintError(options.archive, e.Message);
    return Finish(kExitFatal);
  } catch (const std::exception& e) {
    PrintError(options.archive, e.what());
    return Finish(kExitFatal);
  }
}
