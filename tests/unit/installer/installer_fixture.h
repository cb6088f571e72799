// A whole installer run on the headless desktop: an installer file (image, payload header,
// payload) and a temporary directory in a scratch folder, the desktop scripted to play the
// user and the outside programs.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/installer_main.h"
#include "platform/posix/headless_desktop.h"
#include "platform/posix/native_path.h"
#include "tests/unit/zip/zip_test_writer.h"

namespace installertest {

constexpr size_t kImageSize = 523264;
constexpr int32_t kBlock = 16385;

// The additive checksum as the file format defines it: the unsigned sum, less 256 for every
// byte of 128 or more, modulo 65,536.
inline uint16_t Checksum(const std::string& bytes) {
  uint32_t sum = 0;
  for (const unsigned char c : bytes) sum += c >= 128 ? c + 65536u - 256u : c;
  return static_cast<uint16_t>(sum);
}

// The 274 header bytes from the fields' texts, each NUL-padded.
inline std::string Header(const std::string& name, const std::string& size,
                          const std::string& checksum) {
  std::string h(274, '\0');
  std::memcpy(&h[0], name.data(), std::min<size_t>(name.size(), 256));
  std::memcpy(&h[256], size.data(), std::min<size_t>(size.size(), 12));
  std::memcpy(&h[268], checksum.data(), std::min<size_t>(checksum.size(), 6));
  return h;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

inline bool ReadFile(const std::string& path, std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : DirectoryNames(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Public, so that a table of cases can arrange the fixture from plain functions.
class InstallerTest : public ::testing::Test {
public:
  void SetUp() override {
    ResetHeadlessDesktop();
    char pattern[] = "/tmp/orvex_installer_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    temp_ = root_ + "/temp";
    ASSERT_EQ(::mkdir(temp_.c_str(), 0700), 0);
    exe_ = root_ + "/Setup.exe";
    desktop().exeName = FromNativePath(exe_);
    desktop().tempPath = TempDir();
  }

  void TearDown() override {
    ResetHeadlessDesktop();
    RemoveTree(root_);
  }

  static THeadlessDesktop& desktop() { return HeadlessDesktop(); }

  // The temporary directory as the installer sees it: Windows form, ending in a backslash.
  std::string TempDir() const { return FromNativePath(temp_) + "\\"; }
  std::string TempFile(const std::string& name) const { return temp_ + "/" + name; }

  // An installer file carrying payload under a header with these field texts.
  void WriteInstaller(const std::string& payload, const std::string& name, const std::string& size,
                      const std::string& checksum) {
    WriteFile(exe_, std::string(kImageSize, '\0') + Header(name, size, checksum) + payload);
  }
  // ...with the true size and checksum.
  void WriteInstaller(const std::string& payload, const std::string& name = "Orvex.zip") {
    WriteInstaller(payload, name, std::to_string(payload.size()),
                   std::to_string(Checksum(payload)));
  }

  // The setup program the fake system runs when web.exe is started from the temporary
  // directory; it writes web.w02 there, as the real one may.
  void InstallSetupProgram(int32_t runningPolls = 0) {
    THeadlessProgram program;
    program.runningPolls = runningPolls;
    const std::string leftover = TempFile("web.w02");
    program.onStart = [leftover] { WriteFile(leftover, "log"); };
    desktop().programs[TempDir() + "web.exe"] = program;
  }

  void Run() { RunApplication(); }

  std::vector<std::string> Lines(const std::string& prefix) const {
    return desktop().Lines(prefix);
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : desktop().log)
      if (l == line) return true;
    return false;
  }
  // Position of the first line equal to line, or -1.
  int32_t IndexOf(const std::string& line) const {
    const auto& log = desktop().log;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == line) return static_cast<int32_t>(i);
    return -1;
  }

  std::string root_;
  std::string temp_;
  std::string exe_;
};

// Answers of the message boxes, as Windows numbers them.
constexpr int32_t kOk = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kYes = 6;
constexpr int32_t kNo = 7;

inline const std::string kConfirmBox =
    "box Driver installation - Lumora Orvex | NOTE: At the END of the installation you will be "
    "asked to restart your computer.\nAt that time click the Cancel button to complete the "
    "installation.\n\nClick OK to continue. | 1";
inline const std::string kSuccessBox =
    "box Installation complete | Installation successful.  Click OK to exit. | 0 -> 1";
inline const std::string kCorruptBoxPrefix =
    "box Delete corrupt file | The file you just installed is corrupted.  Please call technical "
    "support for assistance.  Would you like to delete the corrupt file? | 20 -> ";

}  // namespace installertest
