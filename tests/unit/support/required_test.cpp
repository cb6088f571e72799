/*
 * Checks how the ORVEX_CI environment variable decides whether a missing test need is a failure.
 * Each value is set by a scoped object, so the settings do not leak from one check into the next.
 */
#include "tests/support/required.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets ORVEX_CI for one scope and puts the old value back.
class CiVariable {
public:
  explicit CiVariable(const char* value) {
    // The old text is copied because setting the variable can invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("ORVEX_CI")) old_ = old;
    Set(value);
  }
  ~CiVariable() { Set(old_ ? old_->c_str() : ""); }
  CiVariable(const CiVariable&) = delete;
  CiVariable& operator=(const CiVariable&) = delete;

private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("ORVEX_CI", value);
#else
    setenv("ORVEX_CI", value, 1);
#endif
  }
  std::optional<std::string> old_;
};

// Stands as a free function so that the fatal failure catcher can call it.
void NeedsWhatIsMissing() { ORVEX_SKIP_OR_FAIL_UNDER_CI("nothing here"); }

TEST(RequiredByCiTest, OnlyASetNonZeroValueRequires) {
  {
    CiVariable ci("1");
    EXPECT_TRUE(test_support::RequiredByCi());
  }
  for (const char* value : {"", "0"}) {
    CiVariable ci(value);
    EXPECT_FALSE(test_support::RequiredByCi()) << '"' << value << '"';
  }
}

TEST(RequiredByCiTest, UnderCiAMissingNeedFails) {
  CiVariable ci("1");
  EXPECT_FATAL_FAILURE(NeedsWhatIsMissing(), "nothing here (ORVEX_CI is set)");
}

}  // namespace
