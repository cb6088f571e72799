// Exact-exception checks for every test that expects a raise:
//
//   EXPECT_RAISE(statement, Class, message);
//   EXPECT_RAISE_CODE(statement, Class, code, message);
//   ASSERT_RAISE(...), ASSERT_RAISE_CODE(...): the same, ending the test on failure.
//
// The statement must raise Class itself: neither a subclass nor a base passes, since a
// hostile input that raises the wrong member of a family is a fault. A class that carries an
// ErrorCode (the EAbException family, EInOutError) is checked with the _CODE form only, so the
// code cannot be forgotten. message is a literal text or any string matcher (testing::_,
// testing::StartsWith(...)). A failure names what was raised, its code and its message.
// Put a statement that holds a top-level comma in parentheses.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>

#include <cxxabi.h>

#include "archive/exceptions.h"
#include "platform/exception.h"

namespace test_support {

template <class E>
concept HasErrorCode = requires(const E& e) {
  { e.ErrorCode } -> std::convertible_to<int32_t>;
};

inline std::string TypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : type.name();
}

// The code a raised exception carries, if its class has one.
inline std::optional<int32_t> CodeOf(const std::exception& e) {
  if (const auto* ab = dynamic_cast<const EAbException*>(&e)) return ab->ErrorCode;
  if (const auto* io = dynamic_cast<const EInOutError*>(&e)) return io->ErrorCode;
  return std::nullopt;
}

inline std::string Describe(const std::exception& e) {
  std::ostringstream out;
  out << TypeName(typeid(e));
  if (const auto code = CodeOf(e)) out << " (ErrorCode " << *code << ")";
  out << " with message \"" << e.what() << "\"";
  return out.str();
}

inline testing::AssertionResult CheckRaiseImpl(
    const std::function<void()>& statement, const std::type_info& expectedType,
    const char* statementText, const char* className, std::optional<int32_t> code,
    const testing::Matcher<const std::string&>& message) {
  std::ostringstream expected;
  expected << "Expected: " << statementText << " raises " << className;
  if (code) expected << " (ErrorCode " << *code << ")";
  expected << " with a message that ";
  message.DescribeTo(&expected);
  try {
    statement();
  } catch (const std::exception& e) {
    const std::string what = e.what();
    const bool sameClass = typeid(e) == expectedType;
    const bool sameCode = !code || CodeOf(e) == code;
    testing::StringMatchResultListener why;
    const bool sameMessage = message.MatchAndExplain(what, &why);
    if (sameClass && sameCode && sameMessage) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure()
                   << expected.str() << "\n  Actual: it raises " << Describe(e);
    if (!why.str().empty()) failure << " (" << why.str() << ")";
    return failure;
  } catch (...) {
    return testing::AssertionFailure() << expected.str()
                                       << "\n  Actual: it raises something that is not a "
                                          "std::exception";
  }
  return testing::AssertionFailure() << expected.str() << "\n  Actual: it raises nothing";
}

template <class E>
testing::AssertionResult CheckRaise(const std::function<void()>& statement,
                                    const char* statementText, const char* className,
                                    const testing::Matcher<const std::string&>& message) {
  static_assert(!HasErrorCode<E>, "this class carries an ErrorCode: check it with *_RAISE_CODE");
  return CheckRaiseImpl(statement, typeid(E), statementText, className, std::nullopt, message);
}

template <class E>
testing::AssertionResult CheckRaiseCode(const std::function<void()>& statement,
                                        const char* statementText, const char* className,
                                        int32_t code,
                                        const testing::Matcher<const std::string&>& message) {
  static_assert(HasErrorCode<E>, "this class has no ErrorCode: check it with *_RAISE");
  return CheckRaiseImpl(statement, typeid(E), statementText, className, code, message);
}

}  // namespace test_support

// The switch keeps an unbraced if around the check from taking its else.
#define ORVEX_RAISE_CHECK_(check, on_failure)                         \
  switch (0)                                                          \
  case 0:                                                             \
  default:                                                            \
    if (const ::testing::AssertionResult orvexRaiseResult_ = (check)) \
      ;                                                               \
    else                                                              \
      on_failure() << orvexRaiseResult_.message()

#define EXPECT_RAISE(statement, Class, message)                                           \
  ORVEX_RAISE_CHECK_(                                                                     \
      ::test_support::CheckRaise<Class>([&] { statement; }, #statement, #Class, message), \
      ADD_FAILURE)
#define ASSERT_RAISE(statement, Class, message) \
  ORVEX_RAISE_CHECK_(                           \
      ::test_support::CheckRaise<Class>([&] { statement; }, #statement, #Class, message), FAIL)
#define EXPECT_RAISE_CODE(statement, Class, code, message)                                         \
  ORVEX_RAISE_CHECK_(::test_support::CheckRaiseCode<Class>([&] { statement; }, #statement, #Class, \
                                                           code, message),                         \
                     ADD_FAILURE)
#define ASSERT_RAISE_CODE(statement, Class, code, message)                                         \
  ORVEX_RAISE_CHECK_(::test_support::CheckRaiseCode<Class>([&] { statement; }, #statement, #Class, \
                                                           code, message),                         \
                     FAIL)
