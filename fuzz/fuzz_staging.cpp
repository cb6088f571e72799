// Installer staging fuzz target: any bytes as what follows the installer's image (the payload
// header, then the payload), staged and verified by the installer's own sequence on the
// headless desktop. The installer file is sparse and lives in memory (/dev/shm when there is
// one), the image being a hole. A run that verifies must leave exactly the payload under its
// staging name and nothing else, and only a payload whose additive checksum (summed here)
// matches the header may verify; a run that does not verify leaves the temporary directory
// empty, the box's first answer deleting a corrupt copy.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "archive/string_resource.h"
#include "installer/payload_staging.h"
#include "payload/payload_header.h"
#include "platform/application.h"
#include "platform/form.h"
#include "platform/posix/headless_desktop.h"
#include "platform/posix/native_path.h"
#include "tests/support/staging_form.h"

namespace {

std::string workDir;
std::string installerPath;
std::string tempDir;

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The checksum field by the rules of atol, and the payload's sum of signed bytes, both modulo
// 65,536: written here from the file format, not taken from the installer.
uint16_t FieldChecksum(const uint8_t* field, size_t length) {
  size_t i = 0;
  while (i < length && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  const bool negative = i < length && field[i] == '-';
  if (i < length && (field[i] == '-' || field[i] == '+')) ++i;
  uint32_t value = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '9'; ++i)
    value = value * 10 + (field[i] - '0');
  return static_cast<uint16_t>(negative ? 0u - value : value);
}

uint16_t PayloadSum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i] >= 128 ? data[i] + 65536u - 256u : data[i];
  return static_cast<uint16_t>(sum);
}

void Clear(const std::string& dir) {
  for (const std::string& name : FilesIn(dir)) unlink((dir + "/" + name).c_str());
}

void RemoveWorkDir() {
  Clear(tempDir);
  rmdir(tempDir.c_str());
  unlink(installerPath.c_str());
  rmdir(workDir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AbCreateStringResources();
  struct stat st {};
  const std::string base = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
  workDir = base + "/orvex_fuzz_staging_" + std::to_string(getpid());
  tempDir = workDir + "/temp";
  installerPath = workDir + "/Setup.exe";
  mkdir(workDir.c_str(), 0700);
  mkdir(tempDir.c_str(), 0700);
  std::atexit(RemoveWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  {
    const int fd = open(installerPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) std::abort();
    // The image is a hole: only what follows it is ever read.
    if (ftruncate(fd, kPayloadHeaderOffset) != 0) std::abort();
    if (size > 0 && pwrite(fd, data, size, kPayloadHeaderOffset) != static_cast<ssize_t>(size))
      std::abort();
    close(fd);
  }
  ResetHeadlessDesktop();
  HeadlessDesktop().exeName = FromNativePath(installerPath);
  HeadlessDesktop().tempPath = FromNativePath(tempDir) + "\\";

  bool verified = false;
  {
    TApplication application;
    test_support::TStagingForm* form = nullptr;
    application.CreateForm(form);
    TStagedPayload staged;
    verified =
        StagePayload(TInstallerLabels{*form->Unpacktext, *form->Percent, *form->Label1}, staged);
  }

  const std::set<std::string> left = FilesIn(tempDir);
  if (!verified) {
    if (!left.empty()) std::abort();
    return 0;
  }
  if (size < static_cast<size_t>(kPayloadHeaderSize) || left.size() != 1) std::abort();
  const uint8_t* payload = data + kPayloadHeaderSize;
  const size_t payloadSize = size - kPayloadHeaderSize;
  if (FieldChecksum(data + kPayloadNameFieldSize + kPayloadSizeFieldSize,
                    kPayloadChecksumFieldSize) != PayloadSum(payload, payloadSize))
    std::abort();
  const std::string copy = ReadAll(tempDir + "/" + *left.begin());
  if (copy.size() != payloadSize || std::memcmp(copy.data(), payload, payloadSize) != 0)
    std::abort();
  Clear(tempDir);
  return 0;
}
