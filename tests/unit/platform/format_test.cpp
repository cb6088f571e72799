/*
 * Compares Format's output with fixed strings, then checks that a directive without a fitting
 * argument raises EConvertError with the whole format string in its message.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "tests/support/expect_raise.h"

namespace {

TEST(FormatTest, Directives) {
  struct Case {
    std::string fmt;
    std::initializer_list<TFormatArg> args;
    const char* expected;
  };
  // Some results differ from C's printf: %x gives upper-case digits, and %f without a precision
  // gives two decimals, not six. A width pads with blanks, so 5.0 under %2.0f becomes " 5", while
  // a precision pads an integer with zeros and cuts a string short.
  const Case cases[] = {
      {"Insert disk number %d of the spanned disk set",
       {int32_t(3)},
       "Insert disk number 3 of the spanned disk set"},
      {"%d", {int32_t(-2147483647 - 1)}, "-2147483648"},
      {"%s and %s", {std::string("a"), std::string("b")}, "a and b"},
      {"CRC: %x", {uint32_t(0xCBF43926)}, "CRC: CBF43926"},
      {"CRC: %x", {int32_t(-1)}, "CRC: FFFFFFFF"},
      {"%8.8x", {uint32_t(0x1F)}, "0000001F"},
      {"Compression Ratio: %2.0f%%", {66.6}, "Compression Ratio: 67%"},
      {"Compression Ratio: %2.0f%%", {5.0}, "Compression Ratio:  5%"},
      {"Made by Version: %f", {2.0}, "Made by Version: 2.00"},
      {"%-4d|", {int32_t(7)}, "7   |"},
      {"%.3d", {int32_t(7)}, "007"},
      {"%.2s", {std::string("abc")}, "ab"},
      {"100%%", {}, "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt;
}

TEST(FormatTest, MissingOrMismatchedArgumentRaisesConvertError) {
  EXPECT_RAISE(Format("%d", {}), EConvertError,
               "Format '%d' invalid or incompatible with argument");
  EXPECT_RAISE(Format("%d", {std::string("x")}), EConvertError,
               "Format '%d' invalid or incompatible with argument");
  // No argument is converted to suit its directive: a number under %s fails just as a string under
  // %d does.
  EXPECT_RAISE(Format("%s", {int32_t(1)}), EConvertError,
               "Format '%s' invalid or incompatible with argument");
  EXPECT_RAISE(Format("%q", {int32_t(1)}), EConvertError,
               "Format '%q' invalid or incompatible with argument");
  // The percent sign ends the string with no directive letter after it, which is an error and not
  // a literal percent.
  EXPECT_RAISE(Format("50%", {}), EConvertError,
               "Format '50%' invalid or incompatible with argument");
}

}  // namespace
