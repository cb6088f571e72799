// unzipper test and unzipper extract, on the unzipper component.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "archive/string_resource.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "tools/unzipper/cli.h"
#include "tools/unzipper/progress.h"
#include "unzip/unzipper_component.h"

namespace {

bool IsDirectoryEntry(const TAbArchiveItem& item) {
  const std::string name = item.GetFileName();
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The text of a failure reported as class and code only.
std::string FailureText(TAbErrorClass errorClass, int32_t errorCode) {
  if (errorClass == ecArchive && AbStrRes != nullptr) return AbStrRes->GetString(errorCode);
  return "error " + std::to_string(errorCode);
}

// The declared size, which a forged entry may give as anything: the progress line only.
uint64_t DeclaredSize(const TAbArchiveItem& item) {
  return static_cast<uint32_t>(item.GetUncompressedSize());
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What test and extract share: the component with the user's password, the terminal prompt
// for another one, the selected entries and the progress line fed by the component's events.
class TSession {
public:
  explicit TSession(const TOptions& options) : options_(options), unzipper_(nullptr) {
    if (options.password) unzipper_.SetPassword(*options.password);
    // Asked only when the user gave no password and there is a terminal to ask on; otherwise a
    // wrong password fails the entry at once.
    if (!options.password) {
      unzipper_.OnNeedPassword = [this](TObject&, std::string& password) { AskPassword(password); };
    }
    unzipper_.OnArchiveItemProgress = [this](TObject&, TAbArchiveItem&, uint8_t percent, bool&) {
      if (progress_) progress_->SetEntryPercent(percent);
    };
  }

  TAbUnZipper& Unzipper() { return unzipper_; }
  TProgressLine& Progress() { return *progress_; }
  int Failures() const { return failures_; }

  // Tags the entries that the masks (default: all) select and starts the progress line on
  // their bytes. Returns their indexes, in archive order.
  std::vector<int32_t> SelectEntries() {
    unzipper_.ClearTags();
    if (options_.masks.empty()) {
      unzipper_.TagItems("*.*");
    } else {
      for (const std::string& mask : options_.masks) unzipper_.TagItems(mask);
    }
    std::vector<int32_t> selected;
    uint64_t total = 0;
    for (int32_t i = 0; i < unzipper_.GetCount(); ++i) {
      if (!unzipper_.GetItem(i)->GetTagged()) continue;
      selected.push_back(i);
      total += DeclaredSize(*unzipper_.GetItem(i));
    }
    // The line reports on standard error but belongs to an interactive run: it stays off when
    // either stream goes elsewhere.
    const bool shown =
        !options_.quiet && IsTerminal(TConsoleStream::Error) && IsTerminal(TConsoleStream::Output);
    progress_ = std::make_unique<TProgressLine>(shown, total);
    return selected;
  }

  void ReportFailure(const TAbArchiveItem& item, const std::string& message) {
    if (progress_) progress_->Clear();
    PrintError(PrintableName(item.GetFileName()), message);
    ++failures_;
  }

private:
  void AskPassword(std::string& password) {
    if (progress_) progress_->Clear();
    const TAbArchiveItem* item = unzipper_.GetZipArchive()->GetCurrentItem();
    const std::string name = item != nullptr ? PrintableName(item->GetFileName()) : std::string();
    std::string answer;
    // The bytes as typed: that is what the writers of such archives encrypted with.
    if (ReadTerminalPassword("[" + options_.archive + "] " + name + " password: ", answer))
      password = answer;
  }

  const TOptions& options_;
  TAbUnZipper unzipper_;
  std::unique_ptr<TProgressLine> progress_;
  int failures_ = 0;
};

}  // namespace

int RunTest(const TOptions& options) {
  TSession session(options);
  TAbUnZipper& unzipper = session.Unzipper();
  OpenArchive(unzipper, options);

  // The component's TestTaggedItems stops at the first failure; the test procedure is wrapped
  // so that a failed entry is reported and the others are tested all the same, in one pass.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  bool aborted = false;
  zip.TestHelper = [inner = zip.TestHelper, &session, &unzipper, &aborted](TObject& sender,
                                                                           TAbArchiveItem& item) {
    session.Progress().BeginEntry(item.GetFileName(), DeclaredSize(item));
    try {
      inner(sender, item);
    } catch (const std::exception& e) {
      session.Progress().EndEntry();
      session.ReportFailure(item, e.what());
      // A user abort leaves the archive unusable; nothing follows then.
      if (unzipper.GetStatus() == asInvalid) {
        aborted = true;
        throw;
      }
      return;
    }
    session.Progress().EndEntry();
  };

  const std::vector<int32_t> selected = session.SelectEntries();
  uint64_t bytes = 0;
  for (int32_t index : selected) bytes += DeclaredSize(*unzipper.GetItem(index));
  try {
    unzipper.TestTaggedItems();
  } catch (const std::exception&) {
    if (!aborted) throw;
  }
  session.Progress().Clear();
  if (!options.quiet) {
    const uint64_t count = selected.size();
    if (session.Failures() == 0)
      Print("No errors detected in %s (%s).\n", Plural(count, "entry", "entries").c_str(),
            Plural(bytes, "byte", "bytes").c_str());
    else
      Print("%d of %s failed.\n", session.Failures(), Plural(count, "entry", "entries").c_str());
  }
  const bool written = ConsoleFlush(TConsoleStream::Output);
  if (session.Failures() > 0) return kExitEntryFailed;
  return written ? kExitOk : kExitFatal;
}

int RunExtract(const TOptions& options) {
  TSession session(options);
  TAbUnZipper& unzipper = session.Unzipper();

  std::string directory = options.directory;
  AbUnfixName(directory);
  if (!directory.empty() && !AbDirectoryExists(directory)) AbCreateDirectory(directory);
  // Without --paths only the last name component is used, as the installer does.
  unzipper.SetExtractOptions(options.restorePaths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                                  : TAbExtractOptions{});
  unzipper.SetBaseDirectory(directory);
  bool skipped = false;
  if (options.noOverwrite) {
    unzipper.OnConfirmOverwrite = [&skipped](std::string&, bool& confirm) {
      confirm = false;
      skipped = true;
    };
  }
  OpenArchive(unzipper, options);

  // The failure event carries a class and code only; the extraction procedure is wrapped so
  // that the exception's own text reaches the user, and so that the progress line and the
  // verbose listing follow each entry.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  std::string lastMessage;
  zip.ExtractHelper = [inner = zip.ExtractHelper, &lastMessage, &session, &skipped, &options,
                       &directory](TObject& sender, TAbArchiveItem& item, const std::string& name) {
    lastMessage.clear();
    skipped = false;
    session.Progress().BeginEntry(item.GetFileName(), DeclaredSize(item));
    try {
      inner(sender, item, name);
    } catch (const std::exception& e) {
      lastMessage = e.what();
      session.Progress().EndEntry();
      throw;
    }
    session.Progress().EndEntry();
    if (options.verbose && !skipped && !IsDirectoryEntry(item)) {
      const std::string stored = AbSafeStoredPath(name);
      const std::string written = options.restorePaths ? stored : ExtractFileName(stored);
      const std::string path = directory.empty() ? written : AbAddBackSlash(directory) + written;
      session.Progress().Clear();
      Print("%s\n", PrintableName(UserPath(path)).c_str());
    }
  };
  unzipper.OnProcessItemFailure = [&](TObject&, TAbArchiveItem& item, TAbProcessType,
                                      TAbErrorClass errorClass, int32_t errorCode) {
    session.ReportFailure(item,
                          lastMessage.empty() ? FailureText(errorClass, errorCode) : lastMessage);
  };

  // Directory entries name no file: with stored paths their directories are made, so that
  // empty ones are restored too.
  if (options.restorePaths && options.masks.empty()) {
    for (int32_t i = 0; i < unzipper.GetCount(); ++i) {
      const TAbZipItem& item = *unzipper.GetItem(i);
      if (!IsDirectoryEntry(item)) continue;
      const std::string safe = AbSafeStoredPath(item.GetFileName());
      if (safe.empty()) continue;
      try {
        AbCreateDirectory(AbAddBackSlash(zip.GetBaseDirectory()) + safe.substr(0, safe.size() - 1));
      } catch (const std::exception& e) {
        session.ReportFailure(item, e.what());
      }
    }
  }

  session.SelectEntries();
  unzipper.ExtractTaggedItems();
  session.Progress().Clear();
  const bool written = ConsoleFlush(TConsoleStream::Output);
  if (session.Failures() > 0) return kExitEntryFailed;
  return written ? kExitOk : kExitFatal;
}
