// unzipper test and unzipper extract, on the unzipper component.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "archive/string_resource.h"
#include "unzip/unzipper_component.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "tools/unzipper/cli.h"
#include "tools/unzipper/progress.h"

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

// What test and extract share: the component with the user's password, the terminal prompt
// for another one, and the progress bar fed by the component's events.
class TSession {
public:
  explicit TSession(const TOptions& options, bool quiet)
      : options_(options), unzipper_(nullptr), progress_(!quiet && StdErrIsTerminal()) {
    if (options.password) unzipper_.SetPassword(*options.password);
    // Asked only when the user gave no password and there is a terminal to ask on; otherwise a
    // wrong password fails the entry at once.
    if (!options.password) {
      unzipper_.OnNeedPassword = [this](TObject&, std::string& password) { AskPassword(password); };
    }
    unzipper_.OnArchiveItemProgress = [this](TObject&, TAbArchiveItem& item, uint8_t percent,
                                             bool&) {
      progress_.SetItem(ToConsole(item.GetFileName()), percent);
    };
    unzipper_.OnArchiveProgress = [this](TObject&, uint8_t percent, bool&) {
      progress_.SetOverall(percent);
    };
  }

  TAbUnZipper& Unzipper() { return unzipper_; }
  TProgressBar& Progress() { return progress_; }
  int Failures() const { return failures_; }

  void ReportFailure(const TAbArchiveItem& item, const std::string& message) {
    progress_.Clear();
    PrintError(ToConsole(item.GetFileName()), ToConsole(message));
    ++failures_;
  }

  // The indexes of the entries that the masks (default: all) select, in archive order.
  std::vector<int32_t> SelectedEntries() {
    unzipper_.ClearTags();
    if (options_.masks.empty()) {
      unzipper_.TagItems("*.*");
    } else {
      for (const std::string& mask : options_.masks) unzipper_.TagItems(FromConsole(mask));
    }
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < unzipper_.GetCount(); ++i)
      if (unzipper_.GetItem(i)->GetTagged()) selected.push_back(i);
    return selected;
  }

private:
  void AskPassword(std::string& password) {
    progress_.Clear();
    const TAbArchiveItem* item = unzipper_.GetZipArchive()->GetCurrentItem();
    const std::string name = item != nullptr ? ToConsole(item->GetFileName()) : std::string();
    std::string answer;
    // The bytes as typed: that is what the writers of such archives encrypted with.
    if (ReadTerminalPassword("[" + options_.archive + "] " + name + " password: ", answer))
      password = answer;
  }

  const TOptions& options_;
  TAbUnZipper unzipper_;
  TProgressBar progress_;
  int failures_ = 0;
};

}  // namespace

int RunTest(const TOptions& options) {
  TSession session(options, false);
  TAbUnZipper& unzipper = session.Unzipper();
  OpenArchive(unzipper, options);
  const std::vector<int32_t> selected = session.SelectedEntries();
  // The component's TestTaggedItems stops at the first failure. Each entry is untagged as its
  // test ends, so after a failure the next call goes on with the entries not yet tested; one
  // pass over the list when all is well.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  size_t done = 0;
  TAbArchiveItem* current = nullptr;
  zip.TestHelper = [inner = zip.TestHelper, &session, &current, &done, &selected](
                       TObject& sender, TAbArchiveItem& item) {
    current = &item;
    session.Progress().SetItem(ToConsole(item.GetFileName()), 0);
    struct Finish {
      TAbArchiveItem& item;
      TSession& session;
      size_t& done;
      size_t total;
      ~Finish() {
        item.SetTagged(false);
        ++done;
        session.Progress().SetOverall(static_cast<uint8_t>(done * 100 / total));
      }
    } finish{item, session, done, selected.size()};
    inner(sender, item);
  };
  while (done < selected.size()) {
    current = nullptr;
    try {
      unzipper.TestTaggedItems();
      break;
    } catch (const std::exception& e) {
      if (current == nullptr) {
        // Refused before any entry began: it counts against the next one, as it would have
        // had it been tested alone.
        for (int32_t index : selected) {
          TAbArchiveItem& item = *unzipper.GetItem(index);
          if (!item.GetTagged()) continue;
          item.SetTagged(false);
          current = &item;
          ++done;
          break;
        }
        if (current == nullptr) break;
      }
      session.ReportFailure(*current, e.what());
      // A user abort leaves the archive unusable; nothing follows then.
      if (unzipper.GetStatus() == asInvalid) break;
    }
  }
  session.Progress().Clear();
  return session.Failures() > 0 ? kExitEntryFailed : kExitOk;
}

int RunExtract(const TOptions& options) {
  TSession session(options, options.quiet);
  TAbUnZipper& unzipper = session.Unzipper();

  std::string directory = FromConsole(options.directory);
  AbUnfixName(directory);
  if (!directory.empty() && !AbDirectoryExists(directory)) AbCreateDirectory(directory);
  // Without --paths only the last name component is used, as the installer does.
  unzipper.SetExtractOptions(options.restorePaths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                                  : TAbExtractOptions{});
  unzipper.SetBaseDirectory(directory);
  if (options.noOverwrite) {
    unzipper.OnConfirmOverwrite = [](std::string&, bool& confirm) { confirm = false; };
  }
  OpenArchive(unzipper, options);

  // The failure event carries a class and code only; the extraction procedure is wrapped so
  // that the exception's own text reaches the user.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  std::string lastMessage;
  zip.ExtractHelper = [inner = zip.ExtractHelper, &lastMessage](
                          TObject& sender, TAbArchiveItem& item, const std::string& name) {
    lastMessage.clear();
    try {
      inner(sender, item, name);
    } catch (const std::exception& e) {
      lastMessage = e.what();
      throw;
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

  session.SelectedEntries();
  unzipper.ExtractTaggedItems();
  session.Progress().Clear();
  return session.Failures() > 0 ? kExitEntryFailed : kExitOk;
}
