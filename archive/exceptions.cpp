/*
 * Builds the archive exceptions from numbers and turns a caught exception back into a class and a
 * number. One number per exception serves both as the id of its message text and as its error
 * code, so a constructor needs no more than the details to be formatted into the text.
 * AbConvertException goes the other way for callers that report a failure through plain values
 * instead of an exception object.
 */
#include "archive/exceptions.h"

#include "archive/string_resource.h"
#include "platform/format.h"

namespace {

// Without a string table the text is empty instead of the lookup failing, so an exception can
// still be raised and still carries its code.
std::string Text(int32_t id) { return AbStrRes != nullptr ? AbStrRes->GetString(id) : std::string(); }

}  // namespace

// Defines only the constructor; the class must already be declared with Base as its direct base,
// or the initializer does not compile. EAbNoArchive, for example, passes on text 27 together with
// code 27.
#define AB_EXCEPTION(Name, Base, Code) \
  Name::Name() : Base(Text(Code), Code) {}
// For texts with one number in them: count fills the placeholder and is not kept as the error
// code.
#define AB_EXCEPTION_COUNT(Name, Base, Code) \
  Name::Name(int32_t count) : Base(Format(Text(Code), {count}), Code) {}

// Changing a number in these rows changes both the message looked up and the code that is
// reported. No two exceptions here share a number, so the code alone tells them apart.
AB_EXCEPTION(EAbArchiveBusy, EAbException, 10)
AB_EXCEPTION(EAbBadStream, EAbException, 21)
AB_EXCEPTION(EAbDuplicateName, EAbException, 7)
AB_EXCEPTION(EAbFileNotFound, EAbException, 25)
AB_EXCEPTION(EAbNoArchive, EAbException, 27)
AB_EXCEPTION(EAbUserAbort, EAbException, 9)
AB_EXCEPTION(EAbNoSuchDirectory, EAbException, 19)
AB_EXCEPTION(EAbInvalidSpanningThreshold, EAbException, 31)

AB_EXCEPTION(EAbZipVersion, EAbZipException, 1)
AB_EXCEPTION(EAbZipInvalidMethod, EAbZipException, 2)
AB_EXCEPTION(EAbZipNoExtraction, EAbZipException, 3)
AB_EXCEPTION(EAbZipInvalidPassword, EAbZipException, 4)
AB_EXCEPTION(EAbZipNoInsertion, EAbZipException, 5)
AB_EXCEPTION(EAbZipInvalidFactor, EAbZipException, 6)
AB_EXCEPTION(EAbZipUnsupported, EAbZipException, 8)
AB_EXCEPTION(EAbZipBadSpanStream, EAbZipException, 13)
AB_EXCEPTION(EAbZipSpanOverwrite, EAbZipException, 15)
AB_EXCEPTION(EAbZipStreamFull, EAbZipException, 18)
AB_EXCEPTION(EAbZipInflateBlock, EAbZipException, 20)
AB_EXCEPTION(EAbZipTruncate, EAbZipException, 22)
AB_EXCEPTION(EAbZipBadCRC, EAbZipException, 23)
AB_EXCEPTION(EAbZipInvalidStub, EAbZipException, 24)
AB_EXCEPTION(EAbZipInvalidLFH, EAbZipException, 26)
AB_EXCEPTION(EAbZipInvalid, EAbZipException, 28)
AB_EXCEPTION(EAbReadError, EAbZipException, 29)
AB_EXCEPTION(EAbInvalidIndex, EAbZipException, 30)

AB_EXCEPTION_COUNT(EAbBBSReadTooManyBytes, EAbZipException, 40)
AB_EXCEPTION(EAbBBSSeekOutsideBuffer, EAbZipException, 41)
AB_EXCEPTION(EAbBBSInvalidOrigin, EAbZipException, 42)
AB_EXCEPTION_COUNT(EAbBBSWriteTooManyBytes, EAbZipException, 43)
AB_EXCEPTION(EAbSWSNotEndofStream, EAbZipException, 80)
AB_EXCEPTION(EAbSWSSeekFailed, EAbZipException, 81)
AB_EXCEPTION(EAbSWSWriteFailed, EAbZipException, 82)
AB_EXCEPTION(EAbSWSInvalidOrigin, EAbZipException, 83)
AB_EXCEPTION(EAbSWSInvalidNewOrigin, EAbZipException, 84)
AB_EXCEPTION_COUNT(EAbVMSReadTooManyBytes, EAbZipException, 200)
AB_EXCEPTION_COUNT(EAbVMSWriteTooManyBytes, EAbZipException, 206)

EAbVMSInvalidOrigin::EAbVMSInvalidOrigin(int32_t origin)
    : EAbZipException(Format(Text(201), {origin}), 201) {}
EAbVMSErrorOpenSwap::EAbVMSErrorOpenSwap(const std::string& swapFileName)
    : EAbZipException(Format(Text(202), {swapFileName}), 202) {}
EAbVMSSeekFail::EAbVMSSeekFail(const std::string& swapFileName)
    : EAbZipException(Format(Text(203), {swapFileName}), 203) {}
// The arguments go in the order count, then file name, and the placeholders of text 204 have to
// follow that order and those types.
EAbVMSReadFail::EAbVMSReadFail(int32_t count, const std::string& swapFileName)
    : EAbZipException(Format(Text(204), {count, swapFileName}), 204) {}
EAbVMSWriteFail::EAbVMSWriteFail(int32_t count, const std::string& swapFileName)
    : EAbZipException(Format(Text(205), {count, swapFileName}), 205) {}

AB_EXCEPTION(EAbNoCabinetDll, EAbCabException, 50)
AB_EXCEPTION(EAbFCIFileOpenError, EAbCabException, 51)
AB_EXCEPTION(EAbFCIFileReadError, EAbCabException, 52)
AB_EXCEPTION(EAbFCIFileWriteError, EAbCabException, 53)
AB_EXCEPTION(EAbFCIFileCloseError, EAbCabException, 54)
AB_EXCEPTION(EAbFCIFileSeekError, EAbCabException, 55)
AB_EXCEPTION(EAbFCIFileDeleteError, EAbCabException, 56)
AB_EXCEPTION(EAbFCIAddFileError, EAbCabException, 57)
AB_EXCEPTION(EAbFCICreateError, EAbCabException, 58)
AB_EXCEPTION(EAbFCIFlushCabinetError, EAbCabException, 59)
AB_EXCEPTION(EAbFCIFlushFolderError, EAbCabException, 60)
AB_EXCEPTION(EAbFDICopyError, EAbCabException, 61)
AB_EXCEPTION(EAbFDICreateError, EAbCabException, 62)
AB_EXCEPTION(EAbInvalidCabTemplate, EAbCabException, 63)
AB_EXCEPTION(EAbInvalidCabFile, EAbCabException, 64)

void AbConvertException(const std::exception& e, TAbErrorClass& errorClass, int32_t& errorCode) {
  // Set first, so that an exception matching no branch comes out as ecOther with code 0, and a
  // branch that sets only the class leaves the code at 0.
  errorClass = ecOther;
  errorCode = 0;
  // The casts also match derived classes, and the first match decides; a new branch for a derived
  // class must therefore stand before that of its base. An EAbNoArchive gives ecArchive and 27.
  if (const auto* ab = dynamic_cast<const EAbException*>(&e)) {
    errorClass = ecArchive;
    errorCode = ab->ErrorCode;
  } else if (const auto* io = dynamic_cast<const EInOutError*>(&e)) {
    errorClass = ecInOutError;
    // This code comes from the input/output error itself and not from the numbers above, so it has
    // meaning only together with errorClass.
    errorCode = io->ErrorCode;
  } else if (dynamic_cast<const EFilerError*>(&e) != nullptr) {
    errorClass = ecFilerError;
  } else if (dynamic_cast<const EFOpenError*>(&e) != nullptr) {
    errorClass = ecFileOpenError;
  } else if (dynamic_cast<const EFCreateError*>(&e) != nullptr) {
    errorClass = ecFileCreateError;
  }
}
