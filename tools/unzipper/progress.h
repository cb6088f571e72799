// The progress line of test and extract on standard error: the whole run's bytes with the
// percentage, the rate and the time left, and the entry in work, redrawn in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class TProgressLine {
public:
  using TClock = std::chrono::steady_clock;

  // Draws nothing unless enabled. TotalBytes is the sum of the declared sizes of the entries
  // the run will process.
  TProgressLine(bool enabled, uint64_t totalBytes);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // The next entry (its stored name, ANSI) and its declared size; the one before counts as
  // done, whatever became of it.
  void BeginEntry(const std::string& name, uint64_t size);
  // Percentage of the entry in work, as the engine reports it.
  void SetEntryPercent(uint8_t percent);
  void EndEntry();
  // For work spread over workers: the bytes of the entries done so far and one name to show.
  void SetDone(uint64_t bytes, const std::string& name);
  // Removes the line, so that a message can take it; the next update draws it again.
  void Clear();
  // Whether the line is drawn at all.
  bool Enabled() const { return enabled_; }

private:
  void Update();

  bool enabled_;
  uint64_t total_;
  uint64_t finished_ = 0;  // bytes of the entries done
  uint64_t entrySize_ = 0;
  uint64_t entryDone_ = 0;
  bool inEntry_ = false;
  std::string name_;
  TClock::time_point start_;
  TClock::time_point lastDraw_;
  TClock::duration interval_;
  size_t shownWidth_ = 0;  // columns of the line on the terminal; 0: none shown
};
