/*
 * Tests the raise-checking macros, first on raises that match and then on raises that differ in
 * one respect. The failing cases run inside the test framework's own failure catchers, so an
 * expected failure counts as a pass here, provided its text contains the given part.
 */
#include "tests/support/expect_raise.h"

#include <gtest/gtest-spi.h>

namespace {

void RaiseBadCrc() { throw EAbZipBadCRC(); }
void RaiseReadError() { throw EReadError(SReadError); }

TEST(ExpectRaiseTest, PassesOnTheExactClassCodeAndMessage) {
  EXPECT_RAISE_CODE(RaiseBadCrc(), EAbZipBadCRC, 23, "Failed CRC Check");
  EXPECT_RAISE(RaiseReadError(), EReadError, "Stream read error");
  EXPECT_RAISE(RaiseReadError(), EReadError, testing::StartsWith("Stream"));
  EXPECT_RAISE_CODE(throw EInOutError("gone", 2), EInOutError, 2, testing::_);
}

// Each way a raise can differ from the expected one fails, and the failure names what came.
TEST(ExpectRaiseTest, FailsOnEveryDifference) {
  // Code and message both fit, so the class alone makes this fail.
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE_CODE(RaiseBadCrc(), EAbZipException, 23, testing::_),
                          "it raises EAbZipBadCRC (ErrorCode 23) with message \"Failed CRC Check\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE(RaiseReadError(), EFilerError, testing::_),
                          "it raises EReadError");
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE(RaiseReadError(), EWriteError, testing::_),
                          "it raises EReadError");
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE_CODE(RaiseBadCrc(), EAbZipBadCRC, 28, testing::_),
                          "(ErrorCode 23)");
  // A plain string must equal the whole message; a beginning is accepted only through a matcher
  // such as StartsWith.
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE_CODE(RaiseBadCrc(), EAbZipBadCRC, 23, "Failed CRC"),
                          "with message \"Failed CRC Check\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE(static_cast<void>(0), EReadError, testing::_),
                          "it raises nothing");
  // An int carries no message to report, so the failure text says what kind of thing was thrown
  // instead.
  EXPECT_NONFATAL_FAILURE(EXPECT_RAISE(throw 7, EReadError, testing::_),
                          "not a std::exception");
}

TEST(ExpectRaiseTest, AssertFormEndsTheTest) {
  // The fatal form is caught by a different macro, which runs its statement in a static function
  // where the test's local variables cannot be used.
  EXPECT_FATAL_FAILURE(ASSERT_RAISE(static_cast<void>(0), EReadError, testing::_),
                       "it raises nothing");
}

}  // namespace
