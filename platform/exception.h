// The class library's exception classes: the root carries the message text.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
};

// Raised by the formatting routine for a bad format or argument.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

class EStreamError : public Exception {
public:
  using Exception::Exception;
};

// A file stream could not create its file.
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// A file stream could not open its file.
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

class EFilerError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// "Stream read error": fewer bytes than demanded.
class EReadError : public EFilerError {
public:
  using EFilerError::EFilerError;
};

// "Stream write error": fewer bytes taken than offered.
class EWriteError : public EFilerError {
public:
  using EFilerError::EFilerError;
};

// An input/output failure carrying the operating system's error number.
class EInOutError : public Exception {
public:
  EInOutError(std::string message, int32_t errorCode)
      : Exception(std::move(message)), ErrorCode(errorCode) {}

  int32_t ErrorCode;
};

// An allocation failed. The class library raises it in place of the run time's own failure,
// so that it travels as every other failure of ours does.
class EOutOfMemory : public Exception {
public:
  EOutOfMemory() : Exception("Out of memory") {}
};

class EListError : public Exception {
public:
  using Exception::Exception;
};

class EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};

// Message texts of the class library.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
