#include "installer/payload_staging.h"

#include <cstdio>
#include <vector>

#include "installer/chunked_file.h"
#include "installer/installer_texts.h"
#include "payload/payload_header.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_services.h"

namespace {

// Each failure ends the sequence here; the caller then terminates as after any other end.
bool CannotReadInstaller(const TInstallerLabels& labels) {
  ReportFailure(labels, kCannotReadStatus, kCannotReadText);
  return false;
}

bool Damaged(const TInstallerLabels& labels) {
  ReportFailure(labels, kDamagedStatus, kDamagedText);
  return false;
}

bool CannotWrite(const TInstallerLabels& labels, const std::string& path) {
  ReportFailure(labels, kCannotWriteStatus, Format(kCannotWriteFormat, {path}));
  return false;
}

bool CannotCheck(const TInstallerLabels& labels, const std::string& path) {
  ReportFailure(labels, kCannotCheckStatus, Format(kCannotCheckFormat, {path}));
  return false;
}

// The temporary directory, or when the system has none the current directory, which is where a
// bare name would land: every path built from it is a full one.
std::string TemporaryDirectory() {
  std::string dir = SystemTempPath();
  if (dir.empty()) dir = GetCurrentDir();
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir;
}

}  // namespace

int64_t CopyPercentage(int64_t total, int32_t size) {
  if (size <= 0) return 0;
  // volatile keeps each step rounded to the 64-bit significand, as the x87 unit stores it.
  volatile long double quotient = static_cast<long double>(total) / static_cast<long double>(size);
  volatile long double scaled = quotient * 100.0L;
  return static_cast<int64_t>(scaled);
}

void ClearReadOnly(const std::string& path) {
  const int32_t attr = FileGetAttr(path);
  if (attr != -1 && (attr & faReadOnly) != 0) FileSetAttr(path, attr & ~faReadOnly);
}

void DeleteStagedFile(const std::string& path) {
  if (FileGetAttr(path) == -1) return;
  ClearReadOnly(path);
  DeleteFile(path);
}

void ReportFailure(const TInstallerLabels& labels, const std::string& status,
                   const std::string& text) {
  labels.Unpacktext.SetCaption(status);
  Application->MessageBox(text, Application->GetTitle(), MB_OK | MB_ICONERROR);
}

bool StagePayload(const TInstallerLabels& labels, TStagedPayload& staged) {
  TPayloadHeader header;
  std::vector<uint8_t> block(kPayloadBlockSize);
  TChunkedReader installer(Application->ExeName());
  if (!installer.IsOpen()) {
    std::fputs("Cannot open input file.\n", stderr);
    return CannotReadInstaller(labels);
  }
  {
    TPayloadHeaderRecord record;
    if (!installer.Seek(kPayloadHeaderOffset)) return CannotReadInstaller(labels);
    const int32_t got = installer.Read(&record, kPayloadHeaderSize);
    if (got < 0) return CannotReadInstaller(labels);
    // An installer without its payload: nothing to stage.
    if (got < kPayloadHeaderSize) return Damaged(labels);
    header = ParsePayloadHeader(record);
  }
  // The header's name becomes a path only as a plain file name.
  const std::string name = PayloadStagingName(header.name);
  if (name.empty()) return Damaged(labels);
  labels.Unpacktext.SetCaption(Format(kInstallingFormat, {name}));

  staged.tempDir = TemporaryDirectory();
  staged.stagingPath = staged.tempDir + name;
  if (staged.stagingPath.size() > kMaxStagingPath) {
    std::fputs("Cannot open output file.\n", stderr);
    return CannotWrite(labels, staged.stagingPath);
  }

  {
    // A read-only file of that name is replaced like any other.
    ClearReadOnly(staged.stagingPath);
    TChunkedWriter output(staged.stagingPath);
    if (!output.IsOpen()) {
      std::fputs("Cannot open output file.\n", stderr);
      return CannotWrite(labels, staged.stagingPath);
    }
    // The whole rest of the file is the payload, whatever the size field says.
    int64_t total = 0;
    for (;;) {
      const uint8_t* data = nullptr;
      const int32_t n = installer.ReadInPlace(data, kPayloadBlockSize, block.data());
      if (n < 0) {
        output.Close();
        DeleteStagedFile(staged.stagingPath);
        return CannotReadInstaller(labels);
      }
      if (!output.Write(data, n)) {
        output.Close();
        DeleteStagedFile(staged.stagingPath);
        return CannotWrite(labels, staged.stagingPath);
      }
      total += n;
      labels.Percent.SetCaption(IntToStr(CopyPercentage(total, header.size)));
      Application->ProcessMessages();
      // A short block is the end of the file; a full one at the very end is followed by one
      // more pass that reads nothing.
      if (n < kPayloadBlockSize) break;
    }
    installer.Close();
    if (!output.Close()) {
      DeleteStagedFile(staged.stagingPath);
      return CannotWrite(labels, staged.stagingPath);
    }
  }

  uint16_t sum = 0;
  {
    TChunkedReader copy(staged.stagingPath);
    if (!copy.IsOpen()) {
      std::fputs("Cannot open input file.\n", stderr);
      return CannotCheck(labels, staged.stagingPath);
    }
    labels.Unpacktext.SetCaption(kCheckingText);
    for (;;) {
      const uint8_t* data = nullptr;
      const int32_t n = copy.ReadInPlace(data, kPayloadBlockSize, block.data());
      if (n < 0) {
        // A copy that cannot be read back is no use to anyone: it goes.
        copy.Close();
        DeleteStagedFile(staged.stagingPath);
        return CannotCheck(labels, staged.stagingPath);
      }
      sum = PayloadChecksumUpdate(sum, data, static_cast<size_t>(n));
      Application->ProcessMessages();
      if (n < kPayloadBlockSize) break;
    }
  }

  if (sum == header.checksum) return true;
  labels.Unpacktext.SetCaption(kCorruptText);
  if (Application->MessageBox(kDeleteCorruptText, kDeleteCorruptCaption, MB_ICONERROR | MB_YESNO) ==
      IDYES)
    DeleteFile(staged.stagingPath);
  return false;
}
