// What a test may not skip under CI. .ci/run sets ORVEX_CI; there a missing corpus, a missing
// system description in ../shared or a missing oracle tool fails the test that needs it
// instead of skipping it, so that no test can pass by not running.
#pragma once

#include <cstdlib>
#include <string>

namespace test_support {

inline bool RequiredByCi() {
  const char* value = std::getenv("ORVEX_CI");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

}  // namespace test_support

// Ends the test when something it needs is missing: skipped, or failed under CI.
#define ORVEX_SKIP_OR_FAIL_UNDER_CI(what)                                       \
  do {                                                                          \
    if (::test_support::RequiredByCi()) FAIL() << what << " (ORVEX_CI is set)"; \
    GTEST_SKIP() << what;                                                       \
  } while (false)
