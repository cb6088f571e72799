// Names in the shared temporary directory that no other test process uses at the same time:
// several people, and several builds of one person, run these tests on one machine.
#pragma once

#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace test_support {

// name followed by this process's id.
inline std::string TempName(const std::string& name) {
#ifdef _WIN32
  return name + "_" + std::to_string(_getpid());
#else
  return name + "_" + std::to_string(getpid());
#endif
}

}  // namespace test_support
