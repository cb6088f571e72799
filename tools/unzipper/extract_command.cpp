// unzipper test and unzipper extract, on the unzipper component.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/exceptions.h"
#include "archive/path_utils.h"
#include "archive/string_resource.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/terminal.h"
#include "tools/unzipper/cli.h"
#include "tools/unzipper/progress.h"
#include "unzip/unzipper_component.h"
#include "zip/zip_records.h"

namespace {

bool IsDirectoryEntry(const TAbArchiveItem& item) {
  const std::string name = item.GetFileName();
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// With stored paths, a directory entry's directory is made before any entry is extracted, so
// that empty ones are restored too. Base is the archive's base directory.
void MakeDirectoryOf(const TAbArchiveItem& item, const std::string& base) {
  const std::string safe = AbSafeStoredPath(item.GetFileName());
  if (safe.empty()) return;
  AbCreateDirectory(AbAddBackSlash(base) + safe.substr(0, safe.size() - 1));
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

// Extraction as the command line asks it, for the one component and for each worker's own.
// With --no-overwrite an existing file is kept and `skipped` marks the entry, so that -v does
// not list it.
void SetUpExtract(TAbUnZipper& unzipper, const TOptions& options, const std::string& directory,
                  bool& skipped) {
  // Without --paths only the last name component is used, as the installer does.
  unzipper.SetExtractOptions(options.restorePaths ? TAbExtractOptions{eoCreateDirs, eoRestorePath}
                                                  : TAbExtractOptions{});
  unzipper.SetBaseDirectory(directory);
  if (options.noOverwrite) {
    unzipper.OnConfirmOverwrite = [&skipped](std::string&, bool& confirm) {
      confirm = false;
      skipped = true;
    };
  }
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
  // The progress line's next entry; a line that is never drawn needs no name.
  void BeginEntry(const TAbArchiveItem& item) {
    progress_->BeginEntry(progress_->Enabled() ? item.GetFileName() : std::string(),
                          DeclaredSize(item));
  }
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

// Makes the directories of the directory entries, in archive order, and reports each one that
// cannot be made.
void MakeDirectories(TSession& session, const std::vector<int32_t>& directories,
                     const std::string& base) {
  for (const int32_t index : directories) {
    const TAbArchiveItem& item = *session.Unzipper().GetItem(index);
    try {
      MakeDirectoryOf(item, base);
    } catch (const std::exception& e) {
      session.ReportFailure(item, e.what());
    }
  }
}

// A finished run's session goes with the process, which ends right after it: giving back its
// thousands of entries one by one takes longer than the system takes to drop the whole heap
// (half a millisecond of a 15 ms run on 1,700 entries). It stays reachable from a pointer
// that nothing destroys at exit, so a leak check does not take it for lost.
void KeepUntilExit(std::unique_ptr<TSession> session) {
  static auto* const kept = new std::vector<std::unique_ptr<TSession>>();
  kept->push_back(std::move(session));
}

// ---- many workers (-j N) ----
//
// The starting thread loads the directory once; each worker, the starting thread among them,
// opens the archive on a stream of its own, shares those entries, and takes the next batch of
// entries from a common cursor until none is left. What an entry has to say waits until every entry
// before it has been reported, so the messages, the files and the exit code are those of one
// worker.

bool AnyEncrypted(TAbUnZipper& unzipper, const std::vector<int32_t>& selected) {
  return std::any_of(selected.begin(), selected.end(),
                     [&](int32_t index) { return unzipper.GetItem(index)->GetIsEncrypted(); });
}

// Without -j, a run that may have to ask for a password keeps to one worker, which asks on
// the terminal as often as the entries need it; with -j the password is asked once, before the
// workers start.
unsigned WorkerCount(const TOptions& options, TAbUnZipper& unzipper,
                     const std::vector<int32_t>& selected) {
  if (options.jobs != 0) return options.jobs;
  if (!options.password && AnyEncrypted(unzipper, selected)) return 1;
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// What one entry leaves for the user, in the order it would have been printed.
struct TEntryReport {
  struct TLine {
    bool error;  // PrintError(subject, text), else Print(text)
    std::string subject;
    std::string text;
  };
  std::vector<TLine> lines;
  bool failed = false;
  bool aborted = false;  // the archive became unusable: nothing after this entry counts
};

// The workers hand in their reports here; the starting thread prints them in entry order.
// Each slot is written by the one worker that owns its entry and published by its flag, so
// handing in takes no lock. The printing looks at the flags when woken, at least every tenth
// of a second for the progress line, and when the last worker ends.
class TReportQueue {
public:
  explicit TReportQueue(size_t count)
      : reports_(count), done_(std::make_unique<std::atomic<bool>[]>(count)), stopAt_(count) {}

  // Once for each slot, by the worker that owns it. The printing is woken only for an entry
  // that has something to print or ends the run: small entries end by the thousand a second,
  // and a wake-up for each would cost more than the entry.
  void Finish(size_t slot, TEntryReport report, uint64_t bytes) {
    const bool urgent = report.aborted || !report.lines.empty();
    if (report.aborted) StopAt(slot);
    reports_[slot] = std::move(report);
    done_[slot].store(true);
    doneBytes_.fetch_add(bytes, std::memory_order_relaxed);
    lastDone_.store(slot, std::memory_order_relaxed);
    if (urgent && waitingFor_.load() == slot) Wake();
  }
  // A failure outside every entry, met at that slot (or before any, at the count of slots):
  // the run ends as the one-worker run would, by raising the first such failure once
  // everything before it is reported. A worker that fails before its first entry leaves the
  // entries to the others; only when none is left to do them is the failure raised.
  void Fail(size_t slot, std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!fatal_ || slot < fatalSlot_) {
        fatal_ = e;
        fatalSlot_ = slot;
      }
    }
    StopAt(slot);
    Wake();
  }
  // Entries behind an abort or a failure of the run are not worked on: one worker would
  // never have reached them. Those in front still are.
  bool Wanted(size_t slot) const { return slot < stopAt_.load(); }
  // A worker thread about to work; false once no more may start.
  bool WorkerStarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    ++started_;
    return true;
  }
  void WorkerEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ended_;
    changed_.notify_all();
  }
  void CloseStarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Prints, in order, the reports ready from the next one on, and shows the progress; false
  // once the run is over: an abort is printed. NameOf(slot) gives the progress line the stored
  // name of an entry.
  template <typename NameOf>
  bool PrintReady(TProgressLine& progress, NameOf name) {
    if (over_) return false;
    if (progress.Enabled()) {
      const uint64_t bytes = doneBytes_.load(std::memory_order_relaxed);
      progress.SetDone(bytes, bytes == 0 ? std::string() : name(lastDone_.load()));
    }
    const size_t count = reports_.size();
    while (next_ < count && done_[next_].load()) {
      const TEntryReport& r = reports_[next_++];
      if (!r.lines.empty()) progress.Clear();
      for (const TEntryReport::TLine& line : r.lines) {
        if (line.error)
          PrintError(line.subject, line.text);
        else
          Print("%s", line.text.c_str());
      }
      if (r.failed) ++failures_;
      if (r.aborted) {
        over_ = true;
        return false;
      }
    }
    return true;
  }

  // After CloseStarts: prints the reports as they come until the last one, or until every
  // worker thread that started has ended; then returns the failures, or raises a worker's fatal
  // failure where the one-worker run would have met it.
  template <typename NameOf>
  int Drain(TProgressLine& progress, NameOf name) {
    const size_t count = reports_.size();
    while (PrintReady(progress, name) && next_ < count) {
      waitingFor_.store(next_);
      std::unique_lock<std::mutex> lock(mutex_);
      if (closed_ && ended_ == started_) {
        lock.unlock();
        // Every worker has ended: what they left is printed, and an entry never reached means
        // that a failure outside the entries stopped the run there.
        if (PrintReady(progress, name) && next_ < count) break;
        return failures_;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(100),
                        [&] { return done_[next_].load() || (closed_ && ended_ == started_); });
    }
    if (over_ || next_ == count) return failures_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fatal_) std::rethrow_exception(fatal_);
    return failures_;
  }

private:
  void StopAt(size_t slot) {
    size_t at = stopAt_.load();
    while (slot < at && !stopAt_.compare_exchange_weak(at, slot)) {
    }
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  std::vector<TEntryReport> reports_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  std::atomic<uint64_t> doneBytes_{0};
  std::atomic<size_t> lastDone_{0};
  std::atomic<size_t> waitingFor_{0};
  std::atomic<size_t> stopAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  unsigned started_ = 0;
  unsigned ended_ = 0;
  std::exception_ptr fatal_;
  size_t fatalSlot_ = 0;
  // The printing's own: the next report to print, the failures printed, an abort printed.
  size_t next_ = 0;
  int failures_ = 0;
  bool over_ = false;
};

// The name as Windows compares it in code page 1252, letters of either case alike: entries
// whose names differ only so land on one file there.
std::string FoldCase(std::string s) {
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) {
      c = static_cast<char>(u + 0x20);
    } else if (u == 0x8A || u == 0x8C || u == 0x8E) {  // S, OE and Z with caron or ligature
      c = static_cast<char>(u + 0x10);
    } else if (u == 0x9F) {  // Y with diaeresis
      c = static_cast<char>(0xFF);
    }
  }
  return s;
}

// The work as it is handed out: batches of positions in `selected`, one at a time; batch b is
// slots[begin[b]] up to slots[begin[b + 1]], each unit of it in archive order.
struct TUnits {
  std::vector<size_t> slots;
  std::vector<size_t> begin;
  // By position in `selected`: the entry waits for the directory entries' directories, which
  // are made before every entry with one worker. Those are the entries whose file any of them
  // would take, or go through: with another order the one made first would make the other
  // fail. Every other entry finds the disk as it would after them: a directory it goes
  // through is made by whichever comes first.
  std::vector<bool> afterDirectories;
  size_t Count() const { return begin.size() - 1; }
};

// Calls each(i) for i from 0 to n - 1, in runs of neighbours shared out by run. A run that
// fails on another thread is done again on this one, where it fails as it would have.
void ForEachShared(const TAbZipLoadHelpers& run, size_t n,
                   const std::function<void(size_t)>& each) {
  constexpr size_t kRun = 128;
  const size_t parts = (n + kRun - 1) / kRun;
  auto part = [&](size_t p) {
    for (size_t i = p * kRun; i < std::min(n, (p + 1) * kRun); ++i) each(i);
  };
  std::vector<char> failed(parts);
  run(parts, [&](size_t p) {
    try {
      part(p);
    } catch (...) {
      failed[p] = 1;
    }
  });
  for (size_t p = 0; p < parts; ++p)
    if (failed[p] != 0) part(p);
}

// Entries that may meet on the disk form one unit: those written to the same file, and a file
// with the entries that need a directory of its name. Every other entry is a unit of its own.
// Units too heavy to hide behind the others go first, the heaviest first; the rest follow in
// archive order, so that the workers read neighbouring parts of the archive. The names are
// worked out on the threads of run, which would only wait for the units otherwise.
TUnits MakeUnits(TAbUnZipper& unzipper, const std::vector<int32_t>& selected,
                 const std::vector<int32_t>& directories, const TOptions& options,
                 unsigned workers, const TAbZipLoadHelpers& run) {
  const size_t n = selected.size();
  std::vector<bool> afterDirectories(n);
  // The first entry of each one's unit; only extraction has entries that meet.
  std::vector<size_t> group(n);
  std::iota(group.begin(), group.end(), size_t{0});
  auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  auto join = [&](size_t a, size_t b) {
    a = root(a);
    b = root(b);
    if (a != b) group[std::max(a, b)] = std::min(a, b);
  };
  bool joined = false;
  if (options.command == TCommand::Extract) {
    // The map looks at the keys where they lie: keys is never resized.
    std::vector<std::string> keys(n);
    ForEachShared(run, n, [&](size_t i) {
      std::string safe = AbSafeStoredPath(unzipper.GetItem(selected[i])->GetFileName());
      std::string key = FoldCase(options.restorePaths ? std::move(safe) : ExtractFileName(safe));
      while (!key.empty() && key.back() == '\\') key.pop_back();
      keys[i] = std::move(key);
    });
    std::unordered_map<std::string_view, size_t> byKey;
    byKey.reserve(n);
    // The first entry of each one's key.
    std::vector<size_t> firstOf(n);
    for (size_t i = 0; i < n; ++i) {
      const auto [at, fresh] = byKey.emplace(keys[i], i);
      firstOf[i] = at->second;
      if (!fresh) {
        join(i, at->second);
        joined = true;
      }
    }
    if (options.restorePaths) {
      for (size_t i = 0; i < n; ++i) {
        const std::string_view key = keys[i];
        for (size_t cut = key.find('\\'); cut != std::string_view::npos;
             cut = key.find('\\', cut + 1)) {
          const auto at = byKey.find(key.substr(0, cut));
          if (at != byKey.end()) {
            join(i, at->second);
            joined = true;
          }
        }
      }
      // Every directory that the directory entries make, each of their levels.
      std::vector<std::string> made(directories.size());
      std::unordered_set<std::string_view> levels;
      for (size_t d = 0; d < directories.size(); ++d) {
        made[d] = FoldCase(AbSafeStoredPath(unzipper.GetItem(directories[d])->GetFileName()));
        const std::string_view path = made[d];
        for (size_t cut = path.find('\\'); cut != std::string_view::npos;
             cut = path.find('\\', cut + 1))
          if (cut > 0) levels.insert(path.substr(0, cut));
        if (!path.empty() && path.back() != '\\') levels.insert(path);
      }
      // Looked up by level, of which there are fewer than entries; an entry's key is a level
      // when the first entry of that key has it.
      std::vector<bool> isLevel(n);
      for (const std::string_view level : levels) {
        const auto at = byKey.find(level);
        if (at != byKey.end()) isLevel[at->second] = true;
      }
      for (size_t i = 0; i < n; ++i) afterDirectories[i] = isLevel[firstOf[i]];
    }
  }
  // Units numbered by their first entry; each entry's unit and the units' sizes and weights.
  std::vector<size_t> unitOf(n);
  std::vector<size_t> size;
  std::vector<uint64_t> weight;
  size.reserve(n);
  weight.reserve(n);
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t first = joined ? root(i) : i;
    if (first == i) {
      unitOf[i] = size.size();
      size.push_back(0);
      weight.push_back(0);
    } else {
      unitOf[i] = unitOf[first];
    }
    ++size[unitOf[i]];
    // The bytes to read and to produce, and a little for the entry itself.
    const TAbArchiveItem& item = *unzipper.GetItem(selected[i]);
    const uint64_t w = DeclaredSize(item) + static_cast<uint32_t>(item.GetCompressedSize()) + 512;
    weight[unitOf[i]] += w;
    total += w;
  }
  const size_t count = size.size();
  const uint64_t heavy = total / (uint64_t{4} * workers);
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const uint64_t wa = weight[a] > heavy ? weight[a] : 0;
    const uint64_t wb = weight[b] > heavy ? weight[b] : 0;
    return wa > wb;
  });
  // Neighbouring units go out together, in batches: each worker then reads runs of the
  // archive, and a block of it that holds the ends of many small entries is fetched by one
  // worker, not by all of them. A batch is a quarter of a worker's share of what is left, so
  // the batches shrink towards the end and the workers end together; a 64th of a share at
  // least.
  const uint64_t smallest = std::max<uint64_t>(total / (uint64_t{64} * workers), 1);
  TUnits units;
  units.slots.reserve(n);
  units.begin.reserve(count + 1);
  std::vector<size_t> at(count);
  uint64_t left = total;
  uint64_t target = 0;
  uint64_t filled = 0;
  size_t next = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t u = order[k];
    if (filled >= target) {
      units.begin.push_back(next);
      filled = 0;
      target = std::max(left / (uint64_t{4} * workers), smallest);
    }
    at[u] = next;
    next += size[u];
    filled += weight[u];
    left -= weight[u];
  }
  units.begin.push_back(next);
  units.slots.resize(n);
  for (size_t i = 0; i < n; ++i) units.slots[at[unitOf[i]]++] = i;
  units.afterDirectories = std::move(afterDirectories);
  return units;
}

// Waits until ready() holds: up to 10 ms on the processor (giving it up to anyone else who
// waits for one), then asleep until woken through mutex and changed. The waits of the workers
// are short, and a thread that sleeps is woken wherever the system finds room first, often
// beside another worker on one processor, and stays there for milliseconds.
template <typename Ready>
void AwaitReady(std::mutex& mutex, std::condition_variable& changed, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, ready);
}

// What comes before the entries when several workers share them: the batches, which the
// starting thread puts together with the pool's help before the workers start, and then the
// directories of the directory entries, which it makes in archive order while the workers
// start on the entries.
// An entry that has to find those directories made waits for them (TUnits::afterDirectories);
// the directories that could not be made are reported first, as with one worker.
class TPrelude {
public:
  TPrelude(std::vector<int32_t> directories, std::string base)
      : directories_(std::move(directories)), base_(std::move(base)) {}

  const std::vector<int32_t>& Directories() const { return directories_; }
  // The starting thread, once.
  void SetUnits(TUnits units) {
    units_ = std::move(units);
    unitsSet_.store(true);
    Wake();
  }
  const TUnits& WaitUnits() {
    AwaitReady(mutex_, changed_, [this] { return unitsSet_.load(); });
    return units_;
  }
  // The starting thread, once, after SetUnits; only it prints, and no entry has been printed
  // yet. A failure that one worker would not have survived stops the workers before any entry
  // that waits for the directories, and is raised.
  void MakeDirectories(TSession& session, TReportQueue& queue) {
    try {
      ::MakeDirectories(session, directories_, base_);
    } catch (...) {
      queue.Fail(0, std::current_exception());
      Made();
      throw;
    }
    Made();
  }
  void WaitDirectories() {
    AwaitReady(mutex_, changed_, [this] { return made_.load(); });
  }

private:
  void Made() {
    made_.store(true);
    Wake();
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  const std::vector<int32_t> directories_;
  const std::string base_;
  TUnits units_;
  std::atomic<bool> unitsSet_{false};
  std::atomic<bool> made_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// One worker: a component of its own on the loaded archive's entries, taking batches from the
// cursor and reporting each entry as it ends; Between runs after each entry.
void RunWorker(const TOptions& options, const std::optional<std::string>& password,
               const std::string& directory, TAbZipArchive& loaded,
               const std::vector<int32_t>& selected, TPrelude& prelude,
               std::atomic<size_t>& cursor, TReportQueue& queue,
               const std::function<void()>& between = {}) {
  const TUnits& units = prelude.WaitUnits();
  TAbUnZipper unzipper(nullptr);
  if (password) unzipper.SetPassword(*password);
  const bool extract = options.command == TCommand::Extract;
  bool skipped = false;
  if (extract) SetUpExtract(unzipper, options, directory, skipped);
  size_t slot = 0;
  try {
    unzipper.OpenArchiveSharing(loaded);
  } catch (...) {
    queue.Fail(selected.size(), std::current_exception());
    return;
  }
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  // The entry in work has been reported.
  bool reported = false;
  // What the entry in work raised, for its failure line.
  std::string lastMessage;
  auto finish = [&](const TAbArchiveItem& item, TEntryReport report) {
    if (reported) return;
    reported = true;
    queue.Finish(slot, std::move(report), DeclaredSize(item));
  };

  if (!extract) {
    zip.TestHelper = [inner = zip.TestHelper, &unzipper, &finish](TObject& sender,
                                                                  TAbArchiveItem& item) {
      TEntryReport report;
      try {
        inner(sender, item);
      } catch (const EAbUserAbort&) {
        // An abort ends the whole run; it is no entry's failure.
        report.aborted = true;
      } catch (const std::exception& e) {
        report.failed = true;
        report.lines.push_back({true, PrintableName(item.GetFileName()), e.what()});
        report.aborted = unzipper.GetStatus() == asInvalid;
      }
      finish(item, std::move(report));
    };
  } else {
    zip.ExtractHelper = [inner = zip.ExtractHelper, &lastMessage, &skipped, &options, &directory,
                         &finish](TObject& sender, TAbArchiveItem& item, const std::string& name) {
      lastMessage.clear();
      skipped = false;
      try {
        inner(sender, item, name);
      } catch (const std::exception& e) {
        lastMessage = e.what();
        throw;
      }
      TEntryReport report;
      if (options.verbose && !skipped && !IsDirectoryEntry(item)) {
        const std::string stored = AbSafeStoredPath(name);
        const std::string written = options.restorePaths ? stored : ExtractFileName(stored);
        const std::string path = directory.empty() ? written : AbAddBackSlash(directory) + written;
        report.lines.push_back({false, "", PrintableName(UserPath(path)) + "\n"});
      }
      finish(item, std::move(report));
    };
    unzipper.OnProcessItemFailure = [&](TObject&, TAbArchiveItem& item, TAbProcessType,
                                        TAbErrorClass errorClass, int32_t errorCode) {
      TEntryReport report;
      report.failed = true;
      report.lines.push_back(
          {true, PrintableName(item.GetFileName()),
           lastMessage.empty() ? FailureText(errorClass, errorCode) : lastMessage});
      report.aborted = unzipper.GetStatus() == asInvalid;
      finish(item, std::move(report));
    };
  }

  try {
    for (size_t u = cursor.fetch_add(1); u < units.Count(); u = cursor.fetch_add(1)) {
      for (size_t k = units.begin[u]; k < units.begin[u + 1]; ++k) {
        const size_t at = units.slots[k];
        if (units.afterDirectories[at]) prelude.WaitDirectories();
        if (!queue.Wanted(at)) break;
        slot = at;
        reported = false;
        const int32_t index = selected[at];
        if (extract)
          unzipper.ExtractAt(index, "");
        else
          unzipper.TestAt(index);
        // An entry that the loop passed over without a word still counts as reported.
        finish(*unzipper.GetItem(index), TEntryReport{});
        if (between) between();
      }
    }
  } catch (...) {
    queue.Fail(slot, std::current_exception());
  }
}

// The workers' threads, started before the directory is loaded so that starting them, and
// the moment the system takes to run a new thread, hide behind the loading. They wait until
// the run hands them their work, or ends without any. The starting thread starts them all: the
// system places a new thread by what its starter has been doing, and a thread that has only
// just started itself gets its first one put beside it, on one processor for the whole run
// (four of eight workers paired up so in one run of two, with other processors idle).
//
// Nobody waits for the threads to end. The threads share the pool's state, which lives as long
// as the last of them: a thread that the system runs only after the run is over finds it
// closed and ends, and one on its way out (which gives its stack back to the system, for
// milliseconds on a busy machine) holds up nothing.
class TWorkerPool {
public:
  using TWork = std::function<void()>;

  // Room for `count` workers, the starting thread among them; no thread when count is 1.
  explicit TWorkerPool(unsigned count) : state_(std::make_shared<TState>(count)) {
    threads_.reserve(count > 0 ? count - 1 : 0);
    // Their stacks in one piece, before the first of them runs.
    if (count > 1) ReserveThreadStacks(count - 1, kStackSize);
    for (unsigned k = 1; k < count; ++k) {
      try {
        threads_.push_back(std::make_unique<TThreadHandle>(
            [state = state_, k] { Body(state, k); }, kStackSize));
      } catch (...) {
        // The threads that did start share the work.
        break;
      }
    }
  }
  ~TWorkerPool() {
    Release(0, nullptr);
    for (std::unique_ptr<TThreadHandle>& thread : threads_) thread->LetEnd();
  }
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // The workers there is room for.
  unsigned Count() const { return std::max(state_->count, 1u); }
  bool HasThreads() const { return !threads_.empty(); }
  // Before Release, on the starting thread: part(0) up to part(count - 1), each once, on this
  // thread and on those of the pool that are waiting for their work; returns when all have
  // returned. A thread that comes late finds every part taken and goes back to waiting.
  void Share(size_t count, const std::function<void(size_t)>& part) {
    TState& state = *state_;
    TShare share{&part, count};
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.share = &share;
      state.shares.fetch_add(1);
      state.changed.notify_all();
    }
    TakeParts(share);
    // Every part is taken now; those taken by the threads in it are done once they are out.
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.share = nullptr;
    }
    AwaitReady(state.mutex, state.changed, [&share] { return share.inside.load() == 0; });
  }
  // Share, as the helpers that the directory's loading and the batches take.
  TAbZipLoadHelpers Lend() {
    return [this](size_t count, const std::function<void(size_t)>& part) { Share(count, part); };
  }
  // Threads 1 to active - 1 run Work once, unless Close came first; the others end. The first
  // call counts.
  void Release(unsigned active, const TWork* work) {
    TState& state = *state_;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.released.load(std::memory_order_relaxed)) return;
    state.active = active;
    state.work = work;
    // Set under the lock, for the threads that sleep; read without it by those that spin.
    state.released.store(true, std::memory_order_release);
    state.changed.notify_all();
  }
  // From here on no thread starts the work; returns once none is in it any more, so that what
  // the work uses may go.
  void CloseAndWait() {
    TState& state = *state_;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.closed = true;
    state.changed.wait(lock, [&state] { return state.running == 0; });
  }

private:
  struct TShare {
    TShare(const std::function<void(size_t)>* p, size_t n) : part(p), count(n) {}
    const std::function<void(size_t)>* const part;
    const size_t count;
    std::atomic<size_t> next{0};
    // Threads of the pool in it; changed under the pool's lock.
    std::atomic<unsigned> inside{0};
  };
  struct TState {
    explicit TState(unsigned n) : count(n) {}
    const unsigned count;
    std::atomic<bool> released{false};
    // The parts to share out, and how many times there were some.
    TShare* share = nullptr;
    std::atomic<unsigned> shares{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    unsigned active = 0;
    unsigned running = 0;
    const TWork* work = nullptr;
  };
  static void Body(const std::shared_ptr<TState>& shared, unsigned k) {
    TState& state = *shared;
    Prepare();
    // The directory of a common archive loads in a few milliseconds: for that long the thread
    // keeps the processor it was started on.
    for (unsigned seen = 0;;) {
      AwaitReady(state.mutex, state.changed,
                 [&] { return state.released.load() || state.shares.load() != seen; });
      if (state.shares.load() == seen) break;
      seen = state.shares.load();
      TShare* share = nullptr;
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        share = state.share;
        if (share != nullptr) share->inside.fetch_add(1);
      }
      if (share == nullptr) continue;
      TakeParts(*share);
      std::lock_guard<std::mutex> lock(state.mutex);
      share->inside.fetch_sub(1);
      state.changed.notify_all();
    }
    const TWork* work = nullptr;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (k < state.active && !state.closed && state.work != nullptr) {
        work = state.work;
        ++state.running;
      }
    }
    if (work != nullptr) {
      (*work)();
      std::lock_guard<std::mutex> lock(state.mutex);
      if (--state.running == 0) state.changed.notify_all();
    }
  }

  // A new thread's first allocation has the C library set up a heap for it, and the first touch
  // of each page of that heap maps the page: changes of the address space, which threads make
  // one after another. Made at once by eight threads as they help with the directory, they
  // made a part of it take up to forty times as long as the same part on the starting thread.
  // Made here, as the thread starts, they are out of the way. The pieces stay below the size
  // that the C library maps apart, and the heap keeps them once given back (main.cpp).
  static void Prepare() {
    constexpr size_t kPiece = 64 * 1024;
    constexpr size_t kPage = 4096;
    std::unique_ptr<char[]> pieces[4];
    for (std::unique_ptr<char[]>& piece : pieces) {
      piece = std::make_unique_for_overwrite<char[]>(kPiece);
      volatile char* bytes = piece.get();
      for (size_t at = 0; at < kPiece; at += kPage) bytes[at] = 0;
    }
  }

  static void TakeParts(TShare& share) {
    for (size_t i = share.next.fetch_add(1); i < share.count; i = share.next.fetch_add(1))
      (*share.part)(i);
  }

  // A worker's deepest calls take a few hundred KiB (the inflate and copy buffers on the
  // stack). The system's default of 8 MiB on Linux makes eight of them too many for the C
  // library to keep for the next thread: each ending thread's stack would be unmapped, and
  // every unmapping stops the other workers' processors to flush their address translations.
  static constexpr size_t kStackSize = size_t{1} << 20;

  std::shared_ptr<TState> state_;
  std::vector<std::unique_ptr<TThreadHandle>> threads_;
};

// The pool for a run of test or extract, made before the directory loads: as many workers as
// -j asks, or one for each processor, and no more than the archive has entries. The directory
// has not been read yet; an archive without a comment ends in its end record, whose count of
// entries one small read gives (any other archive is taken to have enough). A pool holds 64 at
// most (or one for each processor, where there are more). Without -j, one for each 256 KiB of
// the archive file at most: starting a thread costs about what testing that much does, and
// small archives need none.
unsigned PoolSize(const TOptions& options) {
  const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
  const unsigned most = std::max(processors, 64u);
  uint64_t size = 0;
  uint64_t entries = UINT64_MAX;
  const THandle handle = FileOpen(options.archive, TAbCustomZipBrowser::ArchiveOpenMode);
  if (handle != kInvalidHandle) {
    const int32_t end = FileSeek(handle, 0, soFromEnd);
    if (end > 0) size = static_cast<uint32_t>(end);
    TAbZipDirectoryFileFooterRec record;
    constexpr auto kSize = static_cast<int32_t>(sizeof record);
    if (end >= kSize && FileSeek(handle, end - kSize, soFromBeginning) >= 0 &&
        FileRead(handle, &record, kSize) == kSize &&
        record.signature == Ab_ZipEndCentralDirectorySignature && record.zipfileCommentLength == 0)
      entries = std::max<uint64_t>(record.totalEntries, 1);
    FileClose(handle);
  }
  const uint64_t wanted = options.jobs != 0
                              ? std::min(options.jobs, most)
                              : std::min<uint64_t>(processors, size / (256 * 1024) + 1);
  return static_cast<unsigned>(std::min(wanted, entries));
}

// Opens the archive, its directory read with the help of the pool's threads where it has any:
// they would only wait for it otherwise.
void OpenArchiveWith(TWorkerPool& pool, TAbUnZipper& unzipper, const TOptions& options) {
  if (!pool.HasThreads()) {
    OpenArchive(unzipper, options);
    return;
  }
  // The helpers go with the loading: nothing may call on the pool after it.
  struct TDropHelpers {
    TAbUnZipper& unzipper;
    ~TDropHelpers() {
      unzipper.SetLoadHelpers({});
      if (TAbZipArchive* zip = unzipper.GetZipArchive()) zip->SetLoadHelpers({});
    }
  } drop{unzipper};
  unzipper.SetLoadHelpers(pool.Lend());
  OpenArchive(unzipper, options);
}

// Runs the selected entries on the workers and prints what they report; returns the failures.
// Directories are the directory entries whose directories come first (extraction with stored
// paths): the starting thread makes them while the workers begin, which the caller leaves to
// it only where no password is to be asked, since one worker asks after making them.
int RunShared(const TOptions& options, TSession& session, const std::vector<int32_t>& selected,
              const std::string& directory, std::vector<int32_t> directories, unsigned workers,
              TWorkerPool& pool) {
  TAbUnZipper& unzipper = session.Unzipper();
  // Asked once, before the workers start: they ask nobody.
  std::optional<std::string> password = options.password;
  if (!password) {
    std::string answer;
    if (AnyEncrypted(unzipper, selected) &&
        ReadTerminalPassword("[" + options.archive + "] password: ", answer))
      password = answer;
  }
  TAbZipArchive& loaded = *unzipper.GetZipArchive();
  TPrelude prelude(std::move(directories), loaded.GetBaseDirectory());
  TReportQueue queue(selected.size());
  std::atomic<size_t> cursor{0};
  const TWorkerPool::TWork work = [&] {
    if (!queue.WorkerStarts()) return;
    RunWorker(options, password, directory, loaded, selected, prelude, cursor, queue);
    queue.WorkerEnded();
  };
  // However the run ends, nothing that the workers use goes before they are out of it.
  struct TCloseOnExit {
    TWorkerPool& pool;
    ~TCloseOnExit() { pool.CloseAndWait(); }
  } close{pool};
  // The pool's threads help to put the batches together; then they wait for them on their
  // processors, and one that finds no batch left ends.
  prelude.SetUnits(
      MakeUnits(unzipper, selected, prelude.Directories(), options, workers, pool.Lend()));
  pool.Release(std::min(workers, pool.Count()), &work);
  prelude.MakeDirectories(session, queue);
  auto name = [&](size_t slot) { return unzipper.GetItem(selected[slot])->GetFileName(); };
  // Between its entries the starting thread prints what is ready, so that messages and the
  // progress line keep up while it works too.
  const std::function<void()> between = [&] { queue.PrintReady(session.Progress(), name); };
  RunWorker(options, password, directory, loaded, selected, prelude, cursor, queue, between);
  // The starting thread has found no batch left: a worker that has not started by now has
  // nothing to do.
  queue.CloseStarts();
  return queue.Drain(session.Progress(), name);
}

}  // namespace

int RunTest(const TOptions& options) {
  TWorkerPool pool(PoolSize(options));
  std::unique_ptr<TSession> owned = std::make_unique<TSession>(options);
  TSession& session = *owned;
  TAbUnZipper& unzipper = session.Unzipper();
  OpenArchiveWith(pool, unzipper, options);

  // The component's TestTaggedItems stops at the first failure; the test procedure is wrapped
  // so that a failed entry is reported and the others are tested all the same, in one pass.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  bool aborted = false;
  zip.TestHelper = [inner = zip.TestHelper, &session, &aborted](TObject& sender,
                                                                TAbArchiveItem& item) {
    session.BeginEntry(item);
    try {
      inner(sender, item);
    } catch (const EAbUserAbort&) {
      // An abort ends the whole run; it is no entry's failure.
      session.Progress().EndEntry();
      aborted = true;
      throw;
    } catch (const std::exception& e) {
      session.Progress().EndEntry();
      session.ReportFailure(item, e.what());
      return;
    }
    session.Progress().EndEntry();
  };

  const std::vector<int32_t> selected = session.SelectEntries();
  uint64_t bytes = 0;
  for (int32_t index : selected) bytes += DeclaredSize(*unzipper.GetItem(index));
  const auto workers = static_cast<unsigned>(
      std::min<size_t>(WorkerCount(options, unzipper, selected), selected.size()));
  int failures = 0;
  if (workers > 1) {
    failures = RunShared(options, session, selected, std::string(), {}, workers, pool);
  } else {
    // The threads have nothing to do: they end now, not spin beside the one that works.
    pool.Release(1, nullptr);
    try {
      unzipper.TestTaggedItems();
    } catch (const std::exception&) {
      if (!aborted) throw;
    }
    failures = session.Failures();
  }
  session.Progress().Clear();
  if (!options.quiet) {
    const uint64_t count = selected.size();
    if (failures == 0)
      Print("No errors detected in %s (%s).\n", Plural(count, "entry", "entries").c_str(),
            Plural(bytes, "byte", "bytes").c_str());
    else
      Print("%d of %s failed.\n", failures, Plural(count, "entry", "entries").c_str());
  }
  const bool written = ConsoleFlush(TConsoleStream::Output);
  KeepUntilExit(std::move(owned));
  if (failures > 0) return kExitEntryFailed;
  return written ? kExitOk : kExitFatal;
}

int RunExtract(const TOptions& options) {
  TWorkerPool pool(PoolSize(options));
  std::unique_ptr<TSession> owned = std::make_unique<TSession>(options);
  TSession& session = *owned;
  TAbUnZipper& unzipper = session.Unzipper();

  std::string directory = options.directory;
  AbUnfixName(directory);
  if (!directory.empty() && !AbDirectoryExists(directory)) AbCreateDirectory(directory);
  bool skipped = false;
  SetUpExtract(unzipper, options, directory, skipped);
  OpenArchiveWith(pool, unzipper, options);

  // The failure event carries a class and code only; the extraction procedure is wrapped so
  // that the exception's own text reaches the user, and so that the progress line and the
  // verbose listing follow each entry.
  TAbZipArchive& zip = *unzipper.GetZipArchive();
  std::string lastMessage;
  zip.ExtractHelper = [inner = zip.ExtractHelper, &lastMessage, &session, &skipped, &options,
                       &directory](TObject& sender, TAbArchiveItem& item, const std::string& name) {
    lastMessage.clear();
    skipped = false;
    session.BeginEntry(item);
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

  // Directory entries name no file: with stored paths their directories are made first, so
  // that empty ones are restored too.
  std::vector<int32_t> directories;
  if (options.restorePaths && options.masks.empty()) {
    for (int32_t i = 0; i < unzipper.GetCount(); ++i)
      if (IsDirectoryEntry(*unzipper.GetItem(i))) directories.push_back(i);
  }
  const std::vector<int32_t> selected = session.SelectEntries();
  const auto workers = static_cast<unsigned>(
      std::min<size_t>(WorkerCount(options, unzipper, selected), selected.size()));
  // With workers they are made as the entries begin, unless the password question has to come
  // after them.
  if (workers <= 1 || (!options.password && AnyEncrypted(unzipper, selected))) {
    MakeDirectories(session, directories, zip.GetBaseDirectory());
    directories.clear();
  }
  int failures = 0;
  if (workers > 1) {
    const int shared =
        RunShared(options, session, selected, directory, std::move(directories), workers, pool);
    failures = session.Failures() + shared;
  } else {
    pool.Release(1, nullptr);
    unzipper.ExtractTaggedItems();
    failures = session.Failures();
  }
  session.Progress().Clear();
  const bool written = ConsoleFlush(TConsoleStream::Output);
  KeepUntilExit(std::move(owned));
  if (failures > 0) return kExitEntryFailed;
  return written ? kExitOk : kExitFatal;
}
