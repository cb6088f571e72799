// The engine frame: stored method, sizes, method dispatch, progress, output failures, the
// input variable, and the bound on output size.
#include "engine/unzip_helper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "tests/support/expect_raise.h"
#include "tests/unit/engine/engine_test_support.h"
#include "zip/zip_decoder.h"

namespace {

using engine_test::Bytes;
using engine_test::DeflateWriter;
using engine_test::RecordingStream;
using engine_test::RunSettings;

// A fixed seed makes the bytes the same on every run, so a failure can be repeated. Each draw of
// the generator is cut to its low 8 bits.
Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// data as deflate stored blocks of at most 65535 bytes: deflate data of any content and size.
Bytes StoredDeflate(const Bytes& data) {
  DeflateWriter w;
  size_t at = 0;
  // The body runs before the test, so empty data still gives one final block of length 0. 100000
  // bytes give two blocks, 65535 and 34465, and only the second carries the final bit.
  do {
    const size_t n = std::min<size_t>(65535, data.size() - at);
    // A stored block's length starts on a byte boundary, so the bits left after the three header
    // bits are padded first.
    w.Bits(at + n == data.size() ? 1 : 0, 1).Bits(0, 2).Align();  // BFINAL, BTYPE 0
    // The length is followed by its ones' complement, which an inflater compares with it: 5 is
    // written as 0x0005 and then 0xFFFA.
    w.Bits(static_cast<uint32_t>(n), 16).Bits(static_cast<uint32_t>(~n & 0xFFFF), 16);
    for (size_t i = 0; i < n; ++i) w.Byte(data[at + i]);
    at += n;
  } while (at < data.size());
  return w.Data();
}

// One dynamic block: literal 0, then `matches` copies of length 258 at distance 1, two bits
// each, and the end code. It inflates to 1 + 258 * matches zero bytes.
Bytes DeflateBomb(size_t matches) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(2, 2);  // final dynamic block
  // The code lengths 2, 2 and 1 fill the code space exactly (1/4 + 1/4 + 1/2). The short code goes
  // to symbol 285, a length of 258 with no extra bits, and the single distance code is also one
  // bit long, which makes two bits a copy.
  std::vector<int> lit(286, 0);
  lit[0] = 2;
  lit[256] = 2;
  lit[285] = 1;
  const engine_test::DynamicCodes c = engine_test::WriteDynamicHeader(w, lit, {1});
  // A copy at distance 1 needs a byte before it, so this literal must come ahead of the loop.
  engine_test::Lit(w, c, 0);
  for (size_t i = 0; i < matches; ++i) {
    engine_test::Lit(w, c, 285);
    engine_test::Dist(w, c, 0);
  }
  engine_test::Lit(w, c, 256);
  return w.Data();
}

TEST(UnzipHelperStored, CopiesChunksOf4096StraightToTheOutput) {
  const Bytes data = Noise(10000, 1);
  RecordingStream out;
  RunSettings s;
  s.method = cmStored;
  const uint32_t crc = engine_test::RunInto(data, out, s);
  // Stored data does not wait for a 32768-byte window as inflated data does: each chunk is a write
  // of its own, and the last holds the remainder, 10000 - 2 * 4096 = 1808.
  EXPECT_EQ(out.writes, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(out.data, data);
  EXPECT_EQ(crc, engine_test::BitwiseCrc32(data));
}

TEST(UnzipHelperStored, EmptyEntries) {
  {
    RecordingStream out;
    RunSettings s;
    s.method = cmStored;
    // The CRC-32 of no bytes is 0, since the initial all-ones value is inverted at the end.
    EXPECT_EQ(engine_test::RunInto({}, out, s), 0u);
    EXPECT_TRUE(out.writes.empty());
  }
  {
    // Encrypted: only the 12-byte header, which is consumed and checked.
    const uint8_t head[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The last two header bytes, 0x34 and 0x12, match the upper half of the decoder's check value
    // 0x12340000.
    const Bytes entry = engine_test::TraditionalEncrypt("pw", {}, head, 0x34, 0x12);
    TMemoryStream input;
    engine_test::Fill(input, entry);
    TStream* inputVar = &input;
    TAbZDecoder decoder("pw", inputVar, 0x12340000, true);
    RecordingStream out;
    // No compressed size is set, so the helper takes the input's size at construction. The input
    // must therefore be filled before this line; its 12 bytes are all header, leaving 0 bytes of
    // data.
    TAbUnzipHelper helper(inputVar, out, &decoder);
    helper.SetCompressionMethod(cmStored);
    EXPECT_EQ(helper.Execute(), 0u);
    EXPECT_TRUE(out.writes.empty());
    EXPECT_EQ(input.Position(), 12);
  }
}

TEST(UnzipHelperStored, EncryptedDataIsDecryptedOnTheWay) {
  const Bytes plain = Noise(9000, 2);
  const uint8_t head[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const uint32_t crc = engine_test::BitwiseCrc32(plain);
  // The header ends in the two high bytes of the plain data's CRC, and the same CRC is passed as
  // the check value below.
  const Bytes entry = engine_test::TraditionalEncrypt(
      "secret", plain, head, static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24));
  // For deflate the compressed bytes are what is encrypted, so the engine must decrypt before it
  // inflates. The CRC is that of the plain bytes for both methods.
  for (TAbZipCompressionMethod method : {cmStored, cmDeflated}) {
    const Bytes data = method == cmStored
                           ? entry
                           : engine_test::TraditionalEncrypt("secret", StoredDeflate(plain), head,
                                                             static_cast<uint8_t>(crc >> 16),
                                                             static_cast<uint8_t>(crc >> 24));
    RunSettings s;
    s.method = method;
    s.encrypted = true;
    s.password = "secret";
    s.checkValue = static_cast<int32_t>(crc);
    const engine_test::RunResult r = engine_test::Run(data, s);
    EXPECT_EQ(r.output, plain) << "method " << int(method);
    EXPECT_EQ(r.crc, crc);
  }
}

TEST(UnzipHelperSizes, CompressedSizeTheCountCannotStartFrom) {
  struct Case {
    int32_t compressedSize;
    bool encrypted;
  };
  const uint8_t head[10] = {};
  // The entry is the same 112 bytes in each case, so it is the claimed size alone that is refused.
  // With encryption the 12 header bytes come off the size first: 11 leaves -1 and 0 leaves -12.
  const Bytes entry = engine_test::TraditionalEncrypt("pw", Noise(100, 3), head, 0, 0);
  for (const Case c :
       {Case{-1, false}, Case{INT32_MIN, false}, Case{11, true}, Case{-3, true}, Case{0, true}}) {
    RecordingStream out;
    RunSettings s;
    s.method = cmStored;
    s.compressedSize = c.compressedSize;
    s.encrypted = c.encrypted;
    s.password = "pw";
    EXPECT_RAISE_CODE(engine_test::RunInto(entry, out, s), EAbReadError, 29,
                      "Error reading archive")
        << c.compressedSize << (c.encrypted ? " encrypted" : "");
    // The size is refused before any data is copied.
    EXPECT_TRUE(out.writes.empty());
  }
}

TEST(UnzipHelperSizes, CompressedSizeBeyondTheInputIsAReadError) {
  const Bytes data = Noise(5000, 4);
  for (TAbZipCompressionMethod method : {cmStored, cmDeflated}) {
    RecordingStream out;
    RunSettings s;
    s.method = method;
    const Bytes input = method == cmStored ? data : StoredDeflate(data);
    s.compressedSize = static_cast<int32_t>(input.size()) + 4000;
    // For deflate the one stored block is made non-final, so the reader goes on to ask for the
    // next block header beyond the input's end.
    Bytes in = input;
    // Deflate packs bits from the lowest up, so the final-block flag is bit 0 of the first byte.
    // 5000 bytes fit in one block, so there is no other flag to clear.
    if (method == cmDeflated) in[0] = static_cast<uint8_t>(in[0] & ~1);
    EXPECT_RAISE_CODE(engine_test::RunInto(in, out, s), EAbReadError, 29, "Error reading archive");
    // The error does not cost the bytes that were there. The 5000 inflated bytes are too few to
    // fill a window, so they get out through the flush made on failure.
    EXPECT_EQ(out.data, data) << "method " << int(method);
  }
}

TEST(UnzipHelperMethods, UnsupportedMethodsAreRefused) {
  for (int method : {7, 9, 10, 11, 12, 99, 255}) {
    RunSettings s;
    s.method = static_cast<TAbZipCompressionMethod>(method);
    // 0x03 0x00 is a complete, empty deflate stream (a final fixed block with only its end code),
    // so the data gives no cause for failure and the method number decides.
    EXPECT_RAISE_CODE(engine_test::Run({0x03, 0x00}, s), EAbZipInvalidMethod, 2,
                      "Cannot extract file - unsupported compression method")
        << method;
  }
}

TEST(UnzipHelperMethods, AnEncryptedEntryChecksItsPasswordBeforeItsMethod) {
  const uint8_t head[10] = {};
  // The last header byte, 0xAB, equals the top byte of the check value given to the decoder. The
  // entry is wrong in two ways under the wrong password, and the error raised shows which check
  // runs first.
  const Bytes entry = engine_test::TraditionalEncrypt("right", {1, 2, 3}, head, 0x00, 0xAB);
  for (const char* password : {"wrong", "right"}) {
    TMemoryStream input;
    engine_test::Fill(input, entry);
    TStream* inputVar = &input;
    TAbZDecoder decoder(password, inputVar, static_cast<int32_t>(0xAB000000u), true);
    TMemoryStream out;
    TAbUnzipHelper helper(inputVar, out, &decoder);
    helper.SetCompressionMethod(cmEnhancedDeflated);
    if (std::string(password) == "wrong") {
      // 0xAB is not what the wrong password decrypts byte 11 to with these keys.
      EXPECT_RAISE_CODE(helper.Execute(), EAbZipInvalidPassword, 4,
                        "Cannot extract file - invalid password");
    } else {
      EXPECT_RAISE_CODE(helper.Execute(), EAbZipInvalidMethod, 2,
                        "Cannot extract file - unsupported compression method");
      // The header has been consumed by the time the method is refused, and nothing after it has
      // been read.
      EXPECT_EQ(input.Position(), 12);
    }
  }
}

TEST(UnzipHelperProgress, FiresOnEveryNewPercentageOfAFlush) {
  const Bytes data = Noise(100000, 5);
  for (TAbZipCompressionMethod method : {cmDeflated, cmStored}) {
    std::vector<int> calls;
    RunSettings s;
    s.method = method;
    // Percentages are counted against this size and truncated: the first deflate flush gives 32768
    // * 100 / 100000 = 32.
    s.uncompressedSize = 100000;
    s.onProgress = [&](uint8_t p, bool&) { calls.push_back(p); };
    engine_test::Run(method == cmStored ? data : StoredDeflate(data), s);
    if (method == cmDeflated) {
      // Flushes at 32768, 65536, 98304 and at the declared size.
      EXPECT_EQ(calls, (std::vector<int>{32, 65, 98, 100}));
    } else {
      // One report per 4096-byte chunk, fired only on a change: 4%, 8%, ... 98%, 100%.
      ASSERT_EQ(calls.size(), 25u);
      EXPECT_EQ(calls.front(), 4);
      // The 24th chunk ends at 98304 bytes, which is 98%. The 25th holds the last 1696 bytes.
      EXPECT_EQ(calls[23], 98);
      EXPECT_EQ(calls.back(), 100);
    }
  }
}

TEST(UnzipHelperProgress, NeverFiresWithoutADeclaredSize) {
  int calls = 0;
  RunSettings s;
  s.onProgress = [&](uint8_t, bool&) { ++calls; };
  const Bytes data = Noise(100000, 6);
  // The output passes three full windows, so there are flushes that could have reported; without a
  // total there is no percentage to give.
  EXPECT_EQ(engine_test::Run(StoredDeflate(data), s).output, data);
  EXPECT_EQ(calls, 0);
}

TEST(UnzipHelperProgress, AbortStopsAtTheFirstReportWithThatFlushWritten) {
  const Bytes data = Noise(100000, 7);
  RecordingStream out;
  RunSettings s;
  s.uncompressedSize = 100000;
  s.onProgress = [](uint8_t, bool& abort) { abort = true; };
  EXPECT_RAISE_CODE(engine_test::RunInto(StoredDeflate(data), out, s), EAbUserAbort, 9,
                    "Process aborted by user");
  // The report comes after its flush is written, so the first 32768 bytes are out when the abort
  // is raised, and unwinding adds nothing to them.
  EXPECT_EQ(out.total, 32768);
}

TEST(UnzipHelperOutput, AShortWriteIsAFullStream) {
  const Bytes data = Noise(50000, 8);
  for (TAbZipCompressionMethod method : {cmDeflated, cmStored}) {
    // Both methods offer more than 1000 bytes in their first write, 32768 for deflate and 4096 for
    // stored, so that write already falls short.
    RecordingStream out(SIZE_MAX, 1000);
    RunSettings s;
    s.method = method;
    EXPECT_RAISE_CODE(engine_test::RunInto(method == cmStored ? data : StoredDeflate(data), out, s),
                      EAbZipStreamFull, 18, "Stream write error")
        << "method " << int(method);
    // The refused bytes are not offered again by the final flush.
    EXPECT_EQ(out.writes.size(), 1u);
  }
}

TEST(UnzipHelperOutput, AFailureStillDeliversWhatWasDecoded) {
  DeflateWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final fixed block
  for (char c : std::string("hello")) w.FixedLiteral(c);
  // Symbol 257 is a length of 3. Fixed distance codes are five bits wide, so 31 can be written
  // although deflate gives it no distance.
  w.FixedLiteral(257).FixedDistance(31);  // invalid distance code
  RecordingStream out;
  EXPECT_RAISE_CODE(engine_test::RunInto(w.Data(), out), EAbZipInflateBlock, 20,
                    "Cannot inflate block");
  // Five bytes are far below a full window, so they reach the output only because the failure path
  // flushes too.
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()), "hello");
}

TEST(UnzipHelperInput, TheInputVariableIsReadAtEachRefill) {
  const Bytes first = Noise(6000, 9);
  const Bytes second = Noise(6000, 10);
  TMemoryStream a;
  TMemoryStream b;
  engine_test::Fill(a, first);
  engine_test::Fill(b, second);
  TStream* inputVar = &a;
  TMemoryStream out;
  TAbUnzipHelper helper(inputVar, out, nullptr);
  helper.SetCompressionMethod(cmStored);
  EXPECT_EQ(helper.GetCompressedSize(), 6000);  // the default: the size at construction
  // The helper refers to the caller's pointer variable, not to the stream it held at construction.
  // Both streams hold 6000 bytes, so the size taken from the first also fits the second. Had
  // construction read ahead, bytes of the first would show up in the output.
  inputVar = &b;
  helper.Execute();
  EXPECT_EQ(out.Bytes(), second);
}

// ---- the bound on output ----

TEST(UnzipHelperBound, DeflateThatInflatesFarBeyondItsDeclaredSizeStops) {
  struct Case {
    const char* what;
    size_t matches;
    int32_t declared;
  };
  // About 1 KiB of data inflating to about 1 MiB (deflate's densest), and about 1 MiB inflating
  // to 1 GiB.
  for (const Case c : {Case{"1 KiB", 3900, 1024}, Case{"1 MiB", (1u << 30) / 258, 1024},
                       Case{"1 MiB, 40000 declared", (1u << 30) / 258, 40000}}) {
    const Bytes bomb = DeflateBomb(c.matches);
    // The output may run to many megabytes if the bound fails, so the checks below use the running
    // total and the CRC, not stored bytes.
    RecordingStream out(0);
    RunSettings s;
    s.uncompressedSize = c.declared;
    const uint32_t crc = engine_test::RunInto(bomb, out, s);
    // The looser limit allows one window beyond the declared size. If the exact check below fails,
    // this one tells a late stop from no stop at all.
    EXPECT_LE(out.total, c.declared + 32768) << c.what;
    EXPECT_EQ(out.total, c.declared) << c.what;
    // The CRC covers just the bytes delivered, all zeros here, and stopping early raises no error.
    EXPECT_EQ(crc, engine_test::BitwiseCrc32(Bytes(static_cast<size_t>(c.declared), 0)));
  }
}

TEST(UnzipHelperBound, StoredDataLongerThanDeclaredStops) {
  const Bytes data = Noise(100000, 11);
  RecordingStream out;
  RunSettings s;
  s.method = cmStored;
  s.uncompressedSize = 10000;
  const uint32_t crc = engine_test::RunInto(data, out, s);
  // The stop falls inside the third chunk, which is cut to 1808 bytes; the other 90000 bytes are
  // left out of both the output and the CRC.
  EXPECT_EQ(out.total, 10000);
  EXPECT_EQ(crc, engine_test::BitwiseCrc32(data.data(), 10000));
}

TEST(UnzipHelperBound, DeclaredSizeFlushesExactlyThere) {
  const Bytes data = Noise(100000, 12);
  RecordingStream out;
  RunSettings s;
  s.uncompressedSize = 40000;
  engine_test::RunInto(StoredDeflate(data), out, s);
  // The second flush comes at 40000 without waiting for the window to fill at 65536, so it holds
  // 7232 bytes.
  EXPECT_EQ(out.writes, (std::vector<int32_t>{32768, 40000 - 32768}));
}

TEST(UnzipHelperBound, WithoutADeclaredSizeEverythingIsProduced) {
  const Bytes bomb = DeflateBomb(3900);
  RecordingStream out(0);
  engine_test::RunInto(bomb, out);
  // This is the smallest stream of the bound test above. With no size to stop at, it inflates to
  // its full 1006201 bytes.
  EXPECT_EQ(out.total, 1 + 258 * 3900);
}

}  // namespace
