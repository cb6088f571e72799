// A fixture with a fresh directory under the system's temporary directory for each test,
// removed again at its end; its name holds the prefix, the test's name and this process's id.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "tests/support/native_path.h"
#include "tests/support/temp_name.h"

namespace test_support {

class ScratchDirTest : public testing::Test {
protected:
  explicit ScratchDirTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = GetTempDir() +
           TempName(prefix_ + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(NativePath(dir_));
    MkDir(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(NativePath(dir_), ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

  std::string dir_;

private:
  std::string prefix_;
};

}  // namespace test_support
