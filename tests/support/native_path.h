// The file system's form of a Windows-form name that the platform layer takes, for tests that
// look at their files beside it.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Test names are ASCII, so the POSIX form differs by the separator only.
inline std::filesystem::path NativePath(std::string name) {
#ifndef _WIN32
  for (char& c : name)
    if (c == '\\') c = '/';
#endif
  return std::filesystem::path(name);
}

}  // namespace test_support
