/*
 * Exercises the file layer on real files in a scratch directory: access and share modes, error
 * numbers, file dates, and the paths of the temporary directory, the current directory and the
 * program. MakeFile leaves a closed file behind, which the tests reopen through raw handles that
 * they must close themselves. After a failed open the error number is read at once, before another
 * file call. The expected numbers are the Windows ones on POSIX too; there the share-mode test is
 * skipped and a time zone test is added.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/exception.h"
#include "platform/stream.h"
#include "tests/support/expect_raise.h"
#include "tests/support/native_path.h"
#include "tests/support/scratch_dir.h"

namespace {

using test_support::NativePath;

// Packs a DOS stamp: years since 1980, month and day in the high word, hour, minute and half
// seconds in the low one. 2001-02-03 04:05:06 gives 0x2A43 and 0x20A3, so 0x2A4320A3. An odd
// second would lose one, hence the even seconds in the tests. Nothing is range-checked, which lets
// a test build month 0 or 13.
int32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const auto date = uint32_t((year - 1980) << 9 | month << 5 | day);
  const auto time = uint32_t(hour << 11 | minute << 5 | second / 2);
  return int32_t(date << 16 | time);
}

class FileBackendTest : public test_support::ScratchDirTest {
protected:
  FileBackendTest() : ScratchDirTest("orvex_files_") {}

  // The stream closes the file when it goes out of scope on return, so the caller can open it
  // again in whatever mode it likes.
  std::string MakeFile(const std::string& name, const std::string& contents) {
    std::string path = Path(name);
    TFileStream f(path, fmCreate);
    f.WriteBuffer(contents.data(), int32_t(contents.size()));
    return path;
  }
};

TEST_F(FileBackendTest, OpenModesGrantTheirAccessOnly) {
  const std::string path = MakeFile("a.bin", "abc");
  char buf[3] = {};

  THandle h = FileOpen(path, fmOpenRead | fmShareDenyNone);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(FileRead(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(FileWrite(h, "x", 1), -1);
  FileClose(h);

  h = FileOpen(path, fmOpenWrite | fmShareDenyNone);
  ASSERT_NE(h, kInvalidHandle);
  // A fresh handle stands at offset 0, so this replaces the 'a' and the file becomes "xbc".
  EXPECT_EQ(FileWrite(h, "x", 1), 1);
  EXPECT_EQ(FileRead(h, buf, 1), -1);
  FileClose(h);

  h = FileOpen(path, fmOpenReadWrite | fmShareExclusive);
  ASSERT_NE(h, kInvalidHandle);
  // The last argument is the origin: 0 for the start, 1 for the current position, 2 for the end.
  // The answer is the new position, so seeking 0 from the end also gives the size.
  EXPECT_EQ(FileSeek(h, 0, 2), 3);
  EXPECT_EQ(FileWrite(h, "d", 1), 1);
  EXPECT_EQ(FileSeek(h, 0, 0), 0);
  EXPECT_EQ(FileRead(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "xbc");
  // The read of three bytes left the position at 3, so one back is 2. FileTruncate cuts at the
  // current position, and "xbcd" becomes "xb".
  EXPECT_EQ(FileSeek(h, -1, 1), 2);
  EXPECT_TRUE(FileTruncate(h));
  EXPECT_EQ(FileSeek(h, 0, 2), 2);
  FileClose(h);
}

TEST_F(FileBackendTest, FailedOpensReportTheWindowsErrorNumber) {
  EXPECT_EQ(FileOpen(Path("missing.bin"), fmOpenRead), kInvalidHandle);
  EXPECT_EQ(GetLastOSError(), 2);  // ERROR_FILE_NOT_FOUND
  // Windows opens no directory as a file.
  EXPECT_EQ(FileOpen(dir_, fmOpenRead | fmShareDenyNone), kInvalidHandle);
  EXPECT_EQ(GetLastOSError(), 5);                                     // ERROR_ACCESS_DENIED
  EXPECT_RAISE_CODE(MkDir(dir_), EInOutError, 183, "I/O error 183");  // ERROR_ALREADY_EXISTS
}

TEST_F(FileBackendTest, ShareModesDecideWhetherASecondOpenSucceeds) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX files have no share modes";
#else
  const std::string path = MakeFile("shared.bin", "data");
  struct Case {
    uint16_t first;
    uint16_t second;
    bool opens;
  };
  // The second open needs the first's share mode to allow its access, and must itself allow
  // the first's access.
  const Case cases[] = {
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
  };
  for (const Case& c : cases) {
    const THandle first = FileOpen(path, c.first);
    ASSERT_NE(first, kInvalidHandle) << std::hex << c.first;
    // The first handle must still be open here, since its share mode only counts while it is. A
    // refusal has to be a sharing violation and not some other failure, so the error number is
    // checked as well.
    const THandle second = FileOpen(path, c.second);
    EXPECT_EQ(second != kInvalidHandle, c.opens) << std::hex << c.first << " then " << c.second;
    if (second != kInvalidHandle)
      FileClose(second);
    else
      EXPECT_EQ(GetLastOSError(), 32);  // ERROR_SHARING_VIOLATION
    FileClose(first);
  }
  // A file being created shares nothing.
  TFileStream created(Path("new.bin"), fmCreate);
  // The stream above is still in scope, so its handle is what refuses this open.
  EXPECT_EQ(FileOpen(Path("new.bin"), fmOpenRead | fmShareDenyNone), kInvalidHandle);
#endif
}

TEST_F(FileBackendTest, SetDateTakesTheDosTimeAsLocalTime) {
  const std::string path = MakeFile("dated.bin", "x");
  {
    const THandle h = FileOpen(path, fmOpenWrite | fmShareDenyNone);
    ASSERT_NE(h, kInvalidHandle);
    EXPECT_EQ(FileSetDate(h, DosDateTime(2001, 2, 3, 4, 5, 6)), 0);
    FileClose(h);
  }
  const auto written = std::filesystem::last_write_time(NativePath(path));
  // The stamp is turned back into local time before it is compared, so the test holds in whatever
  // zone the machine is set to.
  const std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  const std::tm local = *std::localtime(&t);
  EXPECT_EQ(local.tm_year + 1900, 2001);
  EXPECT_EQ(local.tm_mon + 1, 2);
  EXPECT_EQ(local.tm_mday, 3);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 6);

  // Fields no calendar has are refused with an error, never stored.
  const THandle h = FileOpen(path, fmOpenWrite | fmShareDenyNone);
  ASSERT_NE(h, kInvalidHandle);
  // Month 0, month 13 and day 0 all fit their bit fields, so they reach FileSetDate as given and
  // it has to notice them itself.
  for (const int32_t bad : {DosDateTime(2001, 0, 3, 4, 5, 6), DosDateTime(2001, 13, 3, 4, 5, 6),
                            DosDateTime(2001, 2, 0, 4, 5, 6)})
    EXPECT_NE(FileSetDate(h, bad), 0) << std::hex << bad;
  FileClose(h);
  // The handle was opened for writing but nothing was written, so the stamp must still be the one
  // set before.
  EXPECT_EQ(std::filesystem::last_write_time(NativePath(path)), written);
}

#ifndef _WIN32
// The local time is that of the zone TZ names at the call, also for a time asked before under
// another zone (an answer kept from then would be an hour or more off).
TEST_F(FileBackendTest, SetDateFollowsTheZoneTzNames) {
  const char* before = std::getenv("TZ");
  // Copied because setenv may overwrite or move the text that getenv points to. Afterwards the
  // pointer is only compared with null, to tell an unset TZ from an empty one.
  const std::string saved = before != nullptr ? before : "";
  const std::string path = MakeFile("zoned.bin", "x");
  const int32_t dos = DosDateTime(2010, 6, 7, 8, 9, 10);
  // Stamps the file with the same DOS time under the given zone and returns the instant stored, so
  // that two zones can be compared in seconds.
  auto stampIn = [&](const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    const THandle h = FileOpen(path, fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(FileSetDate(h, dos), 0);
    FileClose(h);
    return std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(NativePath(path))));
  };
  const std::time_t utc = stampIn("UTC0");
  const std::time_t east = stampIn("EST5");
  // UTC is asked again after the other zone, so a conversion remembered from either earlier call
  // would show in one of the two comparisons.
  const std::time_t utcAgain = stampIn("UTC0");
  if (before != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // In a TZ string a positive number lies west of Greenwich, so 08:09:10 in EST5 is 13:09:10 UTC,
  // 18,000 seconds later. EST5 names no summer time, so the June date adds no hour.
  EXPECT_EQ(east - utc, 5 * 3600);
  EXPECT_EQ(utcAgain, utc);
}
#endif

TEST(FileBackendNamesTest, TempDirCurrentDirAndProgramName) {
  const std::string temp = GetTempDir();
  ASSERT_FALSE(temp.empty());
  // The temporary directory ends in a backslash and the current one does not, so a name is
  // appended directly to the first but needs a separator after the second.
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(DirectoryExists(temp));

  const std::string cwd = GetCurrentDir();
  ASSERT_FALSE(cwd.empty());
  EXPECT_NE(cwd.back(), '\\');
  EXPECT_EQ(ExpandFileName("sub\\..\\.\\name.txt"), cwd + "\\name.txt");

  const std::string self = ParamStr0();
  EXPECT_TRUE(FileExists(self)) << self;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test and
  // leaves the extension open.
  EXPECT_EQ(ExtractFileName(self).rfind("unit_tests", 0), 0u) << self;
}

}  // namespace
