/*
 * Splits file names purely as text, without asking the file system.
 */
#include "platform/files.h"

namespace {

size_t LastDelimiter(const std::string& fileName) {
  return fileName.find_last_of("\\:");
}

}  // namespace

std::string ExtractFilePath(const std::string& fileName) {
  const size_t p = LastDelimiter(fileName);
  return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t p = LastDelimiter(fileName);
  return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  // The separators are searched for too, so a dot in a directory name does not count: "C:\a.b\c"
  // stops at the backslash and has no extension.
  const size_t p = fileName.find_last_of(".\\:");
  return p != std::string::npos && fileName[p] == '.' ? fileName.substr(p) : std::string();
}
