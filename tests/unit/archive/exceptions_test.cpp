#include "archive/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "archive/string_resource.h"

namespace {

struct Leaf {
  const char* name;
  int32_t code;
  std::function<void()> raise;
  bool zip;  // an EAbZipException
  bool cab;  // an EAbCabException
};

template <typename E>
Leaf Make(const char* name, int32_t code, bool zip = false, bool cab = false) {
  return {name, code, [] { throw E(); }, zip, cab};
}

const Leaf* Leaves() {
  static const Leaf leaves[] = {
      Make<EAbArchiveBusy>("EAbArchiveBusy", 10),
      Make<EAbBadStream>("EAbBadStream", 21),
      Make<EAbDuplicateName>("EAbDuplicateName", 7),
      Make<EAbFileNotFound>("EAbFileNotFound", 25),
      Make<EAbNoArchive>("EAbNoArchive", 27),
      Make<EAbUserAbort>("EAbUserAbort", 9),
      Make<EAbNoSuchDirectory>("EAbNoSuchDirectory", 19),
      Make<EAbInvalidSpanningThreshold>("EAbInvalidSpanningThreshold", 31),
      Make<EAbZipVersion>("EAbZipVersion", 1, true),
      Make<EAbZipInvalidMethod>("EAbZipInvalidMethod", 2, true),
      Make<EAbZipNoExtraction>("EAbZipNoExtraction", 3, true),
      Make<EAbZipInvalidPassword>("EAbZipInvalidPassword", 4, true),
      Make<EAbZipNoInsertion>("EAbZipNoInsertion", 5, true),
      Make<EAbZipInvalidFactor>("EAbZipInvalidFactor", 6, true),
      Make<EAbZipUnsupported>("EAbZipUnsupported", 8, true),
      Make<EAbZipBadSpanStream>("EAbZipBadSpanStream", 13, true),
      Make<EAbZipSpanOverwrite>("EAbZipSpanOverwrite", 15, true),
      Make<EAbZipStreamFull>("EAbZipStreamFull", 18, true),
      Make<EAbZipInflateBlock>("EAbZipInflateBlock", 20, true),
      Make<EAbZipTruncate>("EAbZipTruncate", 22, true),
      Make<EAbZipBadCRC>("EAbZipBadCRC", 23, true),
      Make<EAbZipInvalidStub>("EAbZipInvalidStub", 24, true),
      Make<EAbZipInvalidLFH>("EAbZipInvalidLFH", 26, true),
      Make<EAbZipInvalid>("EAbZipInvalid", 28, true),
      Make<EAbReadError>("EAbReadError", 29, true),
      Make<EAbInvalidIndex>("EAbInvalidIndex", 30, true),
      Make<EAbBBSSeekOutsideBuffer>("EAbBBSSeekOutsideBuffer", 41, true),
      Make<EAbBBSInvalidOrigin>("EAbBBSInvalidOrigin", 42, true),
      Make<EAbSWSNotEndofStream>("EAbSWSNotEndofStream", 80, true),
      Make<EAbSWSSeekFailed>("EAbSWSSeekFailed", 81, true),
      Make<EAbSWSWriteFailed>("EAbSWSWriteFailed", 82, true),
      Make<EAbSWSInvalidOrigin>("EAbSWSInvalidOrigin", 83, true),
      Make<EAbSWSInvalidNewOrigin>("EAbSWSInvalidNewOrigin", 84, true),
      Make<EAbNoCabinetDll>("EAbNoCabinetDll", 50, false, true),
      Make<EAbFCIFileOpenError>("EAbFCIFileOpenError", 51, false, true),
      Make<EAbFCIFileReadError>("EAbFCIFileReadError", 52, false, true),
      Make<EAbFCIFileWriteError>("EAbFCIFileWriteError", 53, false, true),
      Make<EAbFCIFileCloseError>("EAbFCIFileCloseError", 54, false, true),
      Make<EAbFCIFileSeekError>("EAbFCIFileSeekError", 55, false, true),
      Make<EAbFCIFileDeleteError>("EAbFCIFileDeleteError", 56, false, true),
      Make<EAbFCIAddFileError>("EAbFCIAddFileError", 57, false, true),
      Make<EAbFCICreateError>("EAbFCICreateError", 58, false, true),
      Make<EAbFCIFlushCabinetError>("EAbFCIFlushCabinetError", 59, false, true),
      Make<EAbFCIFlushFolderError>("EAbFCIFlushFolderError", 60, false, true),
      Make<EAbFDICopyError>("EAbFDICopyError", 61, false, true),
      Make<EAbFDICreateError>("EAbFDICreateError", 62, false, true),
      Make<EAbInvalidCabTemplate>("EAbInvalidCabTemplate", 63, false, true),
      Make<EAbInvalidCabFile>("EAbInvalidCabFile", 64, false, true),
      {nullptr, 0, {}, false, false},
  };
  return leaves;
}

TEST(ExceptionsTest, EveryLeafCarriesItsMessageAndConvertsToArchiveClass) {
  for (const Leaf* leaf = Leaves(); leaf->name != nullptr; ++leaf) {
    SCOPED_TRACE(leaf->name);
    try {
      leaf->raise();
      FAIL();
    } catch (const EAbException& e) {
      EXPECT_EQ(e.ErrorCode, leaf->code);
      EXPECT_FALSE(e.Message.empty());
      EXPECT_EQ(e.Message, AbStrRes->GetString(leaf->code));
      EXPECT_EQ(dynamic_cast<const EAbZipException*>(&e) != nullptr, leaf->zip);
      EXPECT_EQ(dynamic_cast<const EAbCabException*>(&e) != nullptr, leaf->cab);
      TAbErrorClass errorClass = ecCabError;
      int32_t errorCode = -1;
      AbConvertException(e, errorClass, errorCode);
      EXPECT_EQ(errorClass, ecArchive);  // cabinet errors too, never ecCabError
      EXPECT_EQ(errorCode, leaf->code);
    }
  }
}

TEST(ExceptionsTest, ClassesWithArgumentsFormatTheirMessage) {
  struct Case {
    std::function<EAbException()> make;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {[] { return EAbVMSReadFail(512, "C:\\TEMP\\VMS1.TMP"); }, 204,
       "VMS: Failed to read 512 bytes from swap file C:\\TEMP\\VMS1.TMP"},
      {[] { return EAbVMSWriteFail(-3, "swap"); }, 205, "VMS: Failed to write -3 bytes to swap file swap"},
      {[] { return EAbVMSInvalidOrigin(7); }, 201, "VMS: invalid origin 7, should be 0, 1, 2"},
      {[] { return EAbVMSErrorOpenSwap("x.tmp"); }, 202, "VMS: Cannot open swap file x.tmp"},
      {[] { return EAbVMSSeekFail("x.tmp"); }, 203, "VMS: Failed to seek in swap file x.tmp"},
      {[] { return EAbVMSReadTooManyBytes(70000); }, 200, "VMS: request to read too many bytes [70000]"},
      {[] { return EAbVMSWriteTooManyBytes(1); }, 206, "VMS: request to write too many bytes [1]"},
      {[] { return EAbBBSReadTooManyBytes(8193); }, 40, "BBS: request to read too many bytes [8193]"},
      {[] { return EAbBBSWriteTooManyBytes(0); }, 43, "BBS: request to write too many bytes [0]"},
  };
  for (const Case& c : cases) {
    const EAbException e = c.make();
    EXPECT_EQ(e.Message, c.text);
    EXPECT_EQ(e.ErrorCode, c.code);
  }
}

TEST(ExceptionsTest, ConvertExceptionMapsEachFamily) {
  struct Case {
    const char* what;
    std::function<void()> raise;
    TAbErrorClass errorClass;
    int32_t errorCode;
  };
  const Case cases[] = {
      {"bad CRC", [] { throw EAbZipBadCRC(); }, ecArchive, 23},
      {"literal EAbException", [] { throw EAbException("Path not found"); }, ecArchive, 0},
      {"I/O error 5", [] { throw EInOutError("Access denied", 5); }, ecInOutError, 5},
      {"filer", [] { throw EFilerError("x"); }, ecFilerError, 0},
      {"stream read", [] { throw EReadError(SReadError); }, ecFilerError, 0},
      {"stream write", [] { throw EWriteError(SWriteError); }, ecFilerError, 0},
      {"open", [] { throw EFOpenError("x"); }, ecFileOpenError, 0},
      {"create", [] { throw EFCreateError("x"); }, ecFileCreateError, 0},
      {"window stream",
       [] { throw Exception("TabSlidingWindowStream.Seek: invalid origin"); }, ecOther, 0},
      {"string resource", [] { throw EStringResourceError("Invalid string resource"); }, ecOther, 0},
      {"stream error base", [] { throw EStreamError("x"); }, ecOther, 0},
      {"unrelated", [] { throw std::runtime_error("x"); }, ecOther, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
    } catch (const std::exception& e) {
      TAbErrorClass errorClass = ecCabError;
      int32_t errorCode = -1;
      AbConvertException(e, errorClass, errorCode);
      EXPECT_EQ(errorClass, c.errorClass);
      EXPECT_EQ(errorCode, c.errorCode);
    }
  }
}

}  // namespace
