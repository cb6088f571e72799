/*
 * Checks the archive exceptions in three ways: the fixed code and text of each listed class, the
 * texts built from constructor arguments, and the conversion of an exception into an error class
 * and code. The first test walks a table that pairs every listed class with two functions, one
 * that throws it and one that checks the throw exactly. It then catches the same exception through
 * its base, to test its family and its conversion. The last test feeds the conversion exceptions
 * from the archive, file, stream and standard families. Error class and code are set to values no
 * case expects before each conversion, so a result left unwritten fails.
 */
#include "archive/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "archive/string_resource.h"
#include "tests/support/expect_raise.h"

namespace {

// One row of the table. Two functions are needed because the exact check swallows the exception it
// throws, while the conversion test has to catch one itself.
struct Leaf {
  const char* name;
  int32_t code;
  const char* text;
  std::function<void()> raise;
  // Gets its row as an argument, because the function is made before the row that holds the
  // expected values exists.
  std::function<void(const Leaf&)> expectRaise;
  // At most one of the two flags is set. Classes directly below EAbException, such as
  // EAbArchiveBusy, have neither.
  bool zip;  // an EAbZipException
  bool cab;  // an EAbCabException
};

// The raise checks the leaf's own class exactly, with its code and text.
template <typename E>
Leaf Make(const char* name, int32_t code, const char* text, bool zip = false, bool cab = false) {
  // E must have a default constructor. The class is fixed by the template argument, so neither
  // lambda captures anything. The name is passed as text and serves only to label a failure, so it
  // must be kept equal to E by hand.
  return {name,
          code,
          text,
          [] { throw E(); },
          [](const Leaf& leaf) { EXPECT_RAISE_CODE(throw E(), E, leaf.code, leaf.text); },
          zip,
          cab};
}

// Returns the first row of an array that ends with a row whose name is null. The caller gets no
// length, so new rows belong before that last one; a row after it would never be tested.
const Leaf* Leaves() {
  // Static, so that the returned pointer stays valid after the call; the rows are built once, on
  // the first call.
  static const Leaf leaves[] = {
      Make<EAbArchiveBusy>("EAbArchiveBusy", 10, "Archive is busy - cannot process new requests"),
      Make<EAbBadStream>("EAbBadStream", 21, "Cannot truncate this type of stream"),
      Make<EAbDuplicateName>("EAbDuplicateName", 7, "Cannot insert file - duplicates stored name"),
      Make<EAbFileNotFound>("EAbFileNotFound", 25, "File not found"),
      Make<EAbNoArchive>("EAbNoArchive", 27, "Archive does not exist - FileName is blank"),
      Make<EAbUserAbort>("EAbUserAbort", 9, "Process aborted by user"),
      Make<EAbNoSuchDirectory>("EAbNoSuchDirectory", 19, "Directory does not exist"),
      Make<EAbInvalidSpanningThreshold>("EAbInvalidSpanningThreshold", 31,
                                        "Invalid archive size threshold"),
      Make<EAbZipVersion>("EAbZipVersion", 1, "Cannot extract file - newer version required", true),
      Make<EAbZipInvalidMethod>("EAbZipInvalidMethod", 2,
                                "Cannot extract file - unsupported compression method", true),
      Make<EAbZipNoExtraction>("EAbZipNoExtraction", 3,
                               "Cannot extract file - no extraction support provided", true),
      Make<EAbZipInvalidPassword>("EAbZipInvalidPassword", 4,
                                  "Cannot extract file - invalid password", true),
      Make<EAbZipNoInsertion>("EAbZipNoInsertion", 5,
                              "Cannot insert file - no insertion support provided", true),
      Make<EAbZipInvalidFactor>("EAbZipInvalidFactor", 6, "Invalid Reduce Factor", true),
      Make<EAbZipUnsupported>("EAbZipUnsupported", 8,
                              "Cannot insert file - unsupported compression method", true),
      Make<EAbZipBadSpanStream>("EAbZipBadSpanStream", 13,
                                "Spanned archives must be opened as file streams", true),
      Make<EAbZipSpanOverwrite>("EAbZipSpanOverwrite", 15,
                                "Cannot update an existing spanned disk set", true),
      Make<EAbZipStreamFull>("EAbZipStreamFull", 18, "Stream write error", true),
      Make<EAbZipInflateBlock>("EAbZipInflateBlock", 20, "Cannot inflate block", true),
      Make<EAbZipTruncate>("EAbZipTruncate", 22, "Error truncating Zip File", true),
      Make<EAbZipBadCRC>("EAbZipBadCRC", 23, "Failed CRC Check", true),
      Make<EAbZipInvalidStub>("EAbZipInvalidStub", 24, "Stub must be an executable", true),
      Make<EAbZipInvalidLFH>("EAbZipInvalidLFH", 26, "Invalid Local File Header entry", true),
      Make<EAbZipInvalid>("EAbZipInvalid", 28, "Invalid file - not a PKZip file", true),
      Make<EAbReadError>("EAbReadError", 29, "Error reading archive", true),
      Make<EAbInvalidIndex>("EAbInvalidIndex", 30, "Invalid archive item index", true),
      Make<EAbBBSSeekOutsideBuffer>("EAbBBSSeekOutsideBuffer", 41,
                                    "BBS: New position is outside the buffer", true),
      Make<EAbBBSInvalidOrigin>("EAbBBSInvalidOrigin", 42, "BBS: Invalid Origin value", true),
      Make<EAbSWSNotEndofStream>("EAbSWSNotEndofStream", 80,
                                 "TabSlidingWindowStream.Write: Not at end of stream", true),
      Make<EAbSWSSeekFailed>("EAbSWSSeekFailed", 81,
                             "TabSlidingWindowStream.bsWriteChunk: seek failed", true),
      Make<EAbSWSWriteFailed>("EAbSWSWriteFailed", 82,
                              "TabSlidingWindowStream.bsWriteChunk: write failed", true),
      Make<EAbSWSInvalidOrigin>("EAbSWSInvalidOrigin", 83,
                                "TabSlidingWindowStream.Seek: invalid origin", true),
      Make<EAbSWSInvalidNewOrigin>("EAbSWSInvalidNewOrigin", 84,
                                   "TabSlidingWindowStream.Seek: invalid new position", true),
      Make<EAbNoCabinetDll>("EAbNoCabinetDll", 50, "Cannot load cabinet.dll", false, true),
      Make<EAbFCIFileOpenError>("EAbFCIFileOpenError", 51, "FCI cannot open file", false, true),
      Make<EAbFCIFileReadError>("EAbFCIFileReadError", 52, "FCI cannot read file", false, true),
      Make<EAbFCIFileWriteError>("EAbFCIFileWriteError", 53, "FCI cannot write file", false, true),
      Make<EAbFCIFileCloseError>("EAbFCIFileCloseError", 54, "FCI close file error", false, true),
      Make<EAbFCIFileSeekError>("EAbFCIFileSeekError", 55, "FCI file seek error", false, true),
      Make<EAbFCIFileDeleteError>("EAbFCIFileDeleteError", 56, "FCI file delete error", false,
                                  true),
      Make<EAbFCIAddFileError>("EAbFCIAddFileError", 57, "FCI cannot add file", false, true),
      Make<EAbFCICreateError>("EAbFCICreateError", 58, "FCI cannot create context", false, true),
      Make<EAbFCIFlushCabinetError>("EAbFCIFlushCabinetError", 59, "FCI cannot flush cabinet",
                                    false, true),
      Make<EAbFCIFlushFolderError>("EAbFCIFlushFolderError", 60, "FCI cannot flush folder", false,
                                   true),
      Make<EAbFDICopyError>("EAbFDICopyError", 61, "FDI cannot enumerate files", false, true),
      Make<EAbFDICreateError>("EAbFDICreateError", 62, "FDI cannot create context", false, true),
      Make<EAbInvalidCabTemplate>("EAbInvalidCabTemplate", 63, "Invalid cab file template", false,
                                  true),
      Make<EAbInvalidCabFile>("EAbInvalidCabFile", 64, "Invalid file - not a cabinet file", false,
                              true),
      {nullptr, 0, nullptr, {}, {}, false, false},
  };
  return leaves;
}

TEST(ExceptionsTest, EveryLeafCarriesItsMessageAndConvertsToArchiveClass) {
  // Stops at the null name. The functions of that last row are empty, and calling one would throw
  // std::bad_function_call.
  for (const Leaf* leaf = Leaves(); leaf->name != nullptr; ++leaf) {
    // Adds the class name to any failure below, which otherwise would not show the row it came
    // from.
    SCOPED_TRACE(leaf->name);
    leaf->expectRaise(*leaf);
    try {
      // Throws a second time, now to be caught by reference to the common base. A class outside
      // that base would escape the handler and fail the test.
      leaf->raise();
    } catch (const EAbException& e) {
      // The comparison works in both directions: a class flagged as zip must have that base, and
      // one without the flag must not.
      EXPECT_EQ(dynamic_cast<const EAbZipException*>(&e) != nullptr, leaf->zip);
      EXPECT_EQ(dynamic_cast<const EAbCabException*>(&e) != nullptr, leaf->cab);
      // Neither starting value is a valid result here: ecCabError is never expected and no row has
      // the code -1. The conversion therefore has to write both.
      TAbErrorClass errorClass = ecCabError;
      int32_t errorCode = -1;
      AbConvertException(e, errorClass, errorCode);
      EXPECT_EQ(errorClass, ecArchive);  // cabinet errors too, never ecCabError
      // The code passes through unchanged, for example 23 for EAbZipBadCRC.
      EXPECT_EQ(errorCode, leaf->code);
    }
  }
}

TEST(ExceptionsTest, ClassesWithArgumentsFormatTheirMessage) {
  struct Case {
    // Returns the common base by value, so the derived part is cut off. That loses nothing the
    // test needs, since message and code are members of the base and are filled in by the derived
    // constructor.
    std::function<EAbException()> make;
    int32_t code;
    const char* text;
  };
  // The numbers are put into the text as they come: -3 and 0 appear as such, and 70000 has no
  // thousands separator. No range is enforced by the constructors.
  const Case cases[] = {
      {[] { return EAbVMSReadFail(512, "C:\\TEMP\\VMS1.TMP"); }, 204,
       "VMS: Failed to read 512 bytes from swap file C:\\TEMP\\VMS1.TMP"},
      {[] { return EAbVMSWriteFail(-3, "swap"); }, 205,
       "VMS: Failed to write -3 bytes to swap file swap"},
      {[] { return EAbVMSInvalidOrigin(7); }, 201, "VMS: invalid origin 7, should be 0, 1, 2"},
      {[] { return EAbVMSErrorOpenSwap("x.tmp"); }, 202, "VMS: Cannot open swap file x.tmp"},
      {[] { return EAbVMSSeekFail("x.tmp"); }, 203, "VMS: Failed to seek in swap file x.tmp"},
      {[] { return EAbVMSReadTooManyBytes(70000); }, 200,
       "VMS: request to read too many bytes [70000]"},
      {[] { return EAbVMSWriteTooManyBytes(1); }, 206, "VMS: request to write too many bytes [1]"},
      {[] { return EAbBBSReadTooManyBytes(8193); }, 40,
       "BBS: request to read too many bytes [8193]"},
      {[] { return EAbBBSWriteTooManyBytes(0); }, 43, "BBS: request to write too many bytes [0]"},
  };
  for (const Case& c : cases) {
    const EAbException e = c.make();
    // The whole text is compared, so the order of the arguments counts too: in the read failure
    // the byte count precedes the file name.
    EXPECT_EQ(e.Message, c.text);
    EXPECT_EQ(e.ErrorCode, c.code);
  }
}

TEST(ExceptionsTest, ConvertExceptionMapsEachFamily) {
  // The label in what appears in failure output; the other members are the throwing function and
  // the pair the conversion must yield.
  struct Case {
    const char* what;
    std::function<void()> raise;
    TAbErrorClass errorClass;
    int32_t errorCode;
  };
  // Base and derived classes can land apart. EReadError and EWriteError share the class of
  // EFilerError, and EFOpenError and EFCreateError have one each, while a plain EStreamError falls
  // to ecOther. An EAbException built from text alone is still ecArchive, with code 0.
  const Case cases[] = {
      {"bad CRC", [] { throw EAbZipBadCRC(); }, ecArchive, 23},
      {"literal EAbException", [] { throw EAbException("Path not found"); }, ecArchive, 0},
      {"I/O error 5", [] { throw EInOutError("Access denied", 5); }, ecInOutError, 5},
      {"filer", [] { throw EFilerError("x"); }, ecFilerError, 0},
      {"stream read", [] { throw EReadError(SReadError); }, ecFilerError, 0},
      {"stream write", [] { throw EWriteError(SWriteError); }, ecFilerError, 0},
      {"open", [] { throw EFOpenError("x"); }, ecFileOpenError, 0},
      {"create", [] { throw EFCreateError("x"); }, ecFileCreateError, 0},
      {"window stream", [] { throw Exception("TabSlidingWindowStream.Seek: invalid origin"); },
       ecOther, 0},
      {"string resource", [] { throw EStringResourceError("Invalid string resource"); }, ecOther,
       0},
      {"stream error base", [] { throw EStreamError("x"); }, ecOther, 0},
      {"unrelated", [] { throw std::runtime_error("x"); }, ecOther, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // Reached only if the function returns. Without it such a case would pass with nothing
      // checked.
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      // Starting values that no case expects, so both must be overwritten, also where the result
      // is ecOther and 0.
      TAbErrorClass errorClass = ecCabError;
      int32_t errorCode = -1;
      // The static type here is std::exception for all cases, so the conversion has to tell the
      // families apart by the type the object has at run time.
      AbConvertException(e, errorClass, errorCode);
      EXPECT_EQ(errorClass, c.errorClass);
      EXPECT_EQ(errorCode, c.errorCode);
    }
  }
}

}  // namespace
