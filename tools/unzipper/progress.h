// A one-line progress bar on standard error, redrawn in place.
#pragma once

#include <cstdint>
#include <string>

class TProgressBar {
public:
  // Draws nothing unless enabled (standard error is a terminal and the user did not ask for
  // quiet).
  explicit TProgressBar(bool enabled);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // Overall percentage, and the entry in work with its own percentage (console text).
  void SetOverall(uint8_t percent);
  void SetItem(const std::string& name, uint8_t percent);
  // Removes the bar, so that a message can take the line; the next update draws it again.
  void Clear();

private:
  void Draw();

  bool enabled_;
  bool shown_ = false;
  uint8_t overall_ = 0;
  uint8_t item_ = 0;
  std::string name_;
  std::string lastLine_;
};
