// What the installer deletes and replaces in the temporary directory, on the real file system,
// where a read-only file refuses both until its attribute is taken off.
#include <gtest/gtest.h>

#include <string>

#include "installer/chunked_file.h"
#include "installer/payload_staging.h"
#include "platform/files.h"
#include "tests/support/temp_name.h"

namespace {

void MakeReadOnlyFile(const std::string& path, const std::string& bytes) {
  {
    TChunkedWriter w(path);
    ASSERT_TRUE(w.IsOpen()) << path;
    ASSERT_TRUE(w.Write(bytes.data(), int32_t(bytes.size())));
    ASSERT_TRUE(w.Close());
  }
  ASSERT_EQ(FileSetAttr(path, faReadOnly | faArchive), 0);
  ASSERT_NE(FileGetAttr(path) & faReadOnly, 0);
  // The system's own deletion refuses it, or this test would show nothing.
  ASSERT_FALSE(DeleteFile(path));
}

TEST(StagedFilesWin32Test, ReadOnlyFilesAreDeleted) {
  const std::string path = GetTempDir() + test_support::TempName("orvex_staged_ro") + ".bin";
  MakeReadOnlyFile(path, "left over");
  DeleteStagedFile(path);
  EXPECT_EQ(FileGetAttr(path), -1);
  // One that is not there is no error.
  DeleteStagedFile(path);
}

TEST(StagedFilesWin32Test, ReadOnlyFileOfTheStagingNameCanBeReplaced) {
  const std::string path =
      GetTempDir() + test_support::TempName("orvex_staged_ro_replace") + ".bin";
  MakeReadOnlyFile(path, "old");
  ClearReadOnly(path);
  {
    TChunkedWriter w(path);
    EXPECT_TRUE(w.IsOpen());
  }
  EXPECT_EQ(FileGetAttr(path) & faReadOnly, 0);
  DeleteStagedFile(path);
  EXPECT_EQ(FileGetAttr(path), -1);
}

}  // namespace
