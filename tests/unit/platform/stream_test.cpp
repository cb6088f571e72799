/*
 * Exercises the memory, file and buffered streams through their sizes, positions, contents and
 * exceptions. The buffered reader and writer wrap a memory stream, whose position and size show
 * when bytes really move between the two. Their scopes matter: leaving one runs the destructor,
 * which settles the underlying stream before the next check.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "tests/support/expect_raise.h"
#include "tests/support/temp_name.h"

namespace {

// Values wrap at 256: index 36 holds 253 and index 37 holds 4. The pattern repeats after 256
// bytes, so data shifted by less than that does not match.
std::vector<uint8_t> Ramp(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
  return v;
}

TEST(StreamTest, MemoryStreamSeeksFromEveryOrigin) {
  TMemoryStream m;
  const auto data = Ramp(10);
  m.WriteBuffer(data.data(), 10);
  EXPECT_EQ(m.Size(), 10);
  EXPECT_EQ(m.Seek(2, soFromBeginning), 2);
  EXPECT_EQ(m.Seek(3, soFromCurrent), 5);
  EXPECT_EQ(m.Seek(-1, soFromEnd), 9);
  uint8_t b = 0;
  EXPECT_EQ(m.Read(&b, 1), 1);
  EXPECT_EQ(b, data[9]);
  EXPECT_EQ(m.Read(&b, 1), 0);
  EXPECT_RAISE(m.ReadBuffer(&b, 1), EReadError, "Stream read error");
  // The position stood at 10, after the last byte; shrinking the stream pulls it back to the new
  // end.
  m.SetSize(4);
  EXPECT_EQ(m.Position(), 4);
}

TEST(StreamTest, MemoryStreamThatCannotGrowRaisesOutOfMemory) {
  // A 32-bit process cannot hold 2 GiB in one block; a 64-bit one might, so it is not asked.
  if (sizeof(void*) > 4) GTEST_SKIP() << "only a 32-bit address space refuses this for sure";
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  EXPECT_RAISE(m.SetSize(INT32_MAX), EOutOfMemory, "Out of memory");
  // Seeking past the end is accepted by itself. The write of one byte is what asks for a block of
  // nearly 2 GiB.
  m.SetPosition(INT32_MAX - 2);
  EXPECT_RAISE(m.Write("x", 1), EOutOfMemory, "Out of memory");
  EXPECT_EQ(m.Size(), 3);  // what it held stays
}

TEST(StreamTest, BufferedReaderGivesBackWhatItReadAhead) {
  TMemoryStream m;
  const auto data = Ramp(10000);
  m.WriteBuffer(data.data(), int32_t(data.size()));
  m.SetPosition(100);
  {
    TBufferedReader reader(m);
    uint8_t buf[30];
    reader.ReadBuffer(buf, 30);
    EXPECT_EQ(buf[0], data[100]);
    EXPECT_EQ(m.Position(), 100 + 4096);  // fetched ahead
  }
  // Of the 4096 bytes fetched, 30 were used. The reader's destructor moves the stream back by the
  // other 4066, from 4196 to 130.
  EXPECT_EQ(m.Position(), 130);
  {
    TBufferedReader reader(m);
    std::vector<uint8_t> big(6000);
    reader.ReadBuffer(big.data(), 6000);  // past one buffer
    EXPECT_EQ(big[5999], data[130 + 5999]);
  }
  EXPECT_EQ(m.Position(), 6130);
  {
    // A short stream raises and still hands back the unread bytes.
    TBufferedReader reader(m);
    std::vector<uint8_t> rest(5000);
    // Only 3870 bytes remain after position 6130, too few for the 5000 asked.
    EXPECT_RAISE(reader.ReadBuffer(rest.data(), 5000), EReadError, "Stream read error");
  }
  EXPECT_EQ(m.Position(), 10000);
}

TEST(StreamTest, BufferedWriterFlushesInOrder) {
  TMemoryStream m;
  const auto data = Ramp(9000);
  {
    TBufferedWriter writer(m);
    for (size_t i = 0; i < data.size(); i += 1000) writer.WriteBuffer(data.data() + i, 1000);
    // Nine writes make 9000 bytes, of which 8192 have gone through; the last 808 follow when the
    // writer is destroyed.
    EXPECT_EQ(m.Size(), 8192);
  }
  EXPECT_EQ(m.Bytes(), data);
}

TEST(StreamTest, FileStreamCreateWriteReopenAndTruncate) {
  const std::string name = GetTempDir() + test_support::TempName("orvex_stream_test") + ".bin";
  const auto data = Ramp(5000);
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer(data.data(), 5000);
    EXPECT_EQ(f.Size(), 5000);
    f.SetSize(1234);
    EXPECT_EQ(f.Size(), 1234);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    std::vector<uint8_t> back(1234);
    f.ReadBuffer(back.data(), 1234);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    // Write reports a failure by its count, while WriteBuffer turns the same short count into an
    // exception.
    EXPECT_EQ(f.Write(data.data(), 10), 0);  // read-only
    EXPECT_RAISE(f.WriteBuffer(data.data(), 10), EWriteError, "Stream write error");
  }
  EXPECT_TRUE(DeleteFile(name));
  // The system's own reason follows the name.
  EXPECT_RAISE(TFileStream(name, fmOpenRead), EFOpenError,
               testing::StartsWith("Cannot open file \"" + name + "\". "));
  const std::string missing = GetTempDir() + "no_such_dir_orvex\\x.bin";
  EXPECT_RAISE(TFileStream(missing, fmCreate), EFCreateError,
               testing::StartsWith("Cannot create file \"" + missing + "\". "));
}

}  // namespace
