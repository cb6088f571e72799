// The archive layer's exception family. Each leaf's ErrorCode is also the id of its message
// in the message table, so a class always carries the same text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exception.h"

// Gives the archive layer one catchable root whose objects carry a text and a numeric code. Two
// branches stand below it, and two macros stamp out most of the leaves, which differ in their base
// and constructor arguments, so a handler can choose one condition, one branch or the whole
// family. The protected constructor sets text and code together, while the public one takes a text
// alone. AbConvertException turns a caught exception into a class and a code.
class EAbException : public Exception {
public:
  // Raised directly with a literal text: ErrorCode 0.
  explicit EAbException(std::string message) : Exception(std::move(message)) {}

  // The protected constructor overwrites this default and the public one leaves it, so a handler
  // that looks up a text by this code has to treat 0 apart.
  int32_t ErrorCode = 0;

protected:
  // Protected, so that only derived classes can pair a text with a code.
  EAbException(std::string message, int32_t code) : Exception(std::move(message)), ErrorCode(code) {}
};

// An inherited constructor keeps the access it has in EAbException, wherever the using line
// stands: the text-only one is public here too, and the one with a code stays protected. Handlers
// for this branch also catch classes whose names lack Zip, such as EAbReadError, EAbInvalidIndex
// and the stream classes.
class EAbZipException : public EAbException {
protected:
  using EAbException::EAbException;
};

// A sibling of the ZIP branch: neither handler catches the other's exceptions, and general classes
// such as EAbUserAbort pass both.
class EAbCabException : public EAbException {
protected:
  using EAbException::EAbException;
};

// Only declares the constructor: a new leaf also needs a definition in a source file, or code that
// raises it does not link. The macro is undefined after the last leaf, so new ones go above that
// point.
#define AB_EXCEPTION(Name, Base) \
  class Name : public Base {     \
  public:                        \
    Name();                      \
  };

// The constructor is explicit, so a plain integer never converts silently into one of these
// exceptions.
#define AB_EXCEPTION_COUNT(Name, Base) \
  class Name : public Base {           \
  public:                              \
    explicit Name(int32_t count);      \
  };

// ---- general classes ----
AB_EXCEPTION(EAbArchiveBusy, EAbException)
AB_EXCEPTION(EAbBadStream, EAbException)
AB_EXCEPTION(EAbDuplicateName, EAbException)
AB_EXCEPTION(EAbFileNotFound, EAbException)
AB_EXCEPTION(EAbNoArchive, EAbException)
AB_EXCEPTION(EAbUserAbort, EAbException)
AB_EXCEPTION(EAbNoSuchDirectory, EAbException)
AB_EXCEPTION(EAbInvalidSpanningThreshold, EAbException)

// ---- ZIP classes ----
AB_EXCEPTION(EAbZipVersion, EAbZipException)
AB_EXCEPTION(EAbZipInvalidMethod, EAbZipException)
AB_EXCEPTION(EAbZipNoExtraction, EAbZipException)
AB_EXCEPTION(EAbZipInvalidPassword, EAbZipException)
AB_EXCEPTION(EAbZipNoInsertion, EAbZipException)
AB_EXCEPTION(EAbZipInvalidFactor, EAbZipException)
AB_EXCEPTION(EAbZipUnsupported, EAbZipException)
AB_EXCEPTION(EAbZipBadSpanStream, EAbZipException)
AB_EXCEPTION(EAbZipSpanOverwrite, EAbZipException)
AB_EXCEPTION(EAbZipStreamFull, EAbZipException)
AB_EXCEPTION(EAbZipInflateBlock, EAbZipException)
AB_EXCEPTION(EAbZipTruncate, EAbZipException)
AB_EXCEPTION(EAbZipBadCRC, EAbZipException)
AB_EXCEPTION(EAbZipInvalidStub, EAbZipException)
AB_EXCEPTION(EAbZipInvalidLFH, EAbZipException)
AB_EXCEPTION(EAbZipInvalid, EAbZipException)
AB_EXCEPTION(EAbReadError, EAbZipException)
AB_EXCEPTION(EAbInvalidIndex, EAbZipException)

// Stream classes: BBS the discarding stream, SWS the sliding window, VMS the paged memory stream.
AB_EXCEPTION_COUNT(EAbBBSReadTooManyBytes, EAbZipException)
AB_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException)
AB_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException)
AB_EXCEPTION_COUNT(EAbBBSWriteTooManyBytes, EAbZipException)
AB_EXCEPTION(EAbSWSNotEndofStream, EAbZipException)
AB_EXCEPTION(EAbSWSSeekFailed, EAbZipException)
AB_EXCEPTION(EAbSWSWriteFailed, EAbZipException)
AB_EXCEPTION(EAbSWSInvalidOrigin, EAbZipException)
AB_EXCEPTION(EAbSWSInvalidNewOrigin, EAbZipException)
AB_EXCEPTION_COUNT(EAbVMSReadTooManyBytes, EAbZipException)

class EAbVMSInvalidOrigin : public EAbZipException {
public:
  explicit EAbVMSInvalidOrigin(int32_t origin);
};
class EAbVMSErrorOpenSwap : public EAbZipException {
public:
  // Neither macro can declare a constructor that takes a string, so this class and the three after
  // it are written out.
  explicit EAbVMSErrorOpenSwap(const std::string& swapFileName);
};
class EAbVMSSeekFail : public EAbZipException {
public:
  explicit EAbVMSSeekFail(const std::string& swapFileName);
};
class EAbVMSReadFail : public EAbZipException {
public:
  EAbVMSReadFail(int32_t count, const std::string& swapFileName);
};
class EAbVMSWriteFail : public EAbZipException {
public:
  EAbVMSWriteFail(int32_t count, const std::string& swapFileName);
};
AB_EXCEPTION_COUNT(EAbVMSWriteTooManyBytes, EAbZipException)

// ---- cabinet classes ----
AB_EXCEPTION(EAbNoCabinetDll, EAbCabException)
AB_EXCEPTION(EAbFCIFileOpenError, EAbCabException)
AB_EXCEPTION(EAbFCIFileReadError, EAbCabException)
AB_EXCEPTION(EAbFCIFileWriteError, EAbCabException)
AB_EXCEPTION(EAbFCIFileCloseError, EAbCabException)
AB_EXCEPTION(EAbFCIFileSeekError, EAbCabException)
AB_EXCEPTION(EAbFCIFileDeleteError, EAbCabException)
AB_EXCEPTION(EAbFCIAddFileError, EAbCabException)
AB_EXCEPTION(EAbFCICreateError, EAbCabException)
AB_EXCEPTION(EAbFCIFlushCabinetError, EAbCabException)
AB_EXCEPTION(EAbFCIFlushFolderError, EAbCabException)
AB_EXCEPTION(EAbFDICopyError, EAbCabException)
AB_EXCEPTION(EAbFDICreateError, EAbCabException)
AB_EXCEPTION(EAbInvalidCabTemplate, EAbCabException)
AB_EXCEPTION(EAbInvalidCabFile, EAbCabException)

#undef AB_EXCEPTION
#undef AB_EXCEPTION_COUNT

enum TAbErrorClass : uint8_t {
  // The values are written out, so reordering the lines does not change a number that a caller
  // compares with or has stored.
  ecArchive = 0,
  ecInOutError = 1,
  ecFilerError = 2,
  ecFileCreateError = 3,
  ecFileOpenError = 4,
  ecCabError = 5,
  ecOther = 6,
};

// Maps any raised exception to an error class and code; neither frees nor re-raises it.
void AbConvertException(const std::exception& e, TAbErrorClass& errorClass, int32_t& errorCode);
