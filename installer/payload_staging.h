// The first half of the installation: the payload header behind the installer's image, the
// copy of the payload into the temporary directory and the check of its additive checksum.
#pragma once

#include <cstdint>
#include <string>

#include "platform/controls.h"

struct TInstallerLabels {
  TLabel& Unpacktext;
  TLabel& Percent;
  TLabel& Label1;
};

struct TStagedPayload {
  std::string tempDir;      // ends with a backslash
  std::string stagingPath;  // tempDir + the payload's staging name
};

// The longest staging path the installer writes.
inline constexpr size_t kMaxStagingPath = 255;

// Reads the header, stages and verifies the payload; true when the copy verifies. Every failure
// has been reported to the user (status line and box) when it answers false.
bool StagePayload(const TInstallerLabels& labels, TStagedPayload& staged);

// The whole part of (total / size) * 100, both steps in x87 extended precision; 0 for a size of
// 0 or below.
int64_t CopyPercentage(int64_t total, int32_t size);

// Takes the read-only attribute off a file, if it has one.
void ClearReadOnly(const std::string& path);
// Removes a file even when it is read-only; a missing file is no error.
void DeleteStagedFile(const std::string& path);

// The status line and an error box captioned with the application's title.
void ReportFailure(const TInstallerLabels& labels, const std::string& status,
                   const std::string& text);
