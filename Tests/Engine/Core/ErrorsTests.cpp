#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "Engine/Core/Errors.h"

namespace {

using namespace Engine;

// Each error belongs to its standard family, so a caller catches the precise
// type or the family; a missing argument is one of the bad arguments. This
// file does not compile when the tree changes.
static_assert(std::is_base_of_v<std::invalid_argument, ArgumentError>);
static_assert(std::is_base_of_v<ArgumentError, ArgumentNullError>);
static_assert(std::is_base_of_v<std::out_of_range, ArgumentOutOfRangeError>);
static_assert(std::is_base_of_v<std::logic_error, MissingObjectError>);
static_assert(std::is_base_of_v<std::logic_error, InvalidOperationError>);
static_assert(std::is_base_of_v<std::logic_error, NotImplementedError>);
static_assert(std::is_base_of_v<std::runtime_error, FormatError>);
static_assert(std::is_base_of_v<std::overflow_error, OverflowError>);
static_assert(std::is_base_of_v<std::bad_cast, InvalidCastError>);

// What a handler reads: the argument errors name the parameter after the
// message (a standard one when none is given), and parameter errors keep it.
TEST(Errors, TheMessageSaysWhatWentWrongAndNamesTheParameter) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    std::string message;
    std::string parameter;  // empty: the error has none
  };
  const Case cases[] = {
      {"null", std::make_exception_ptr(ArgumentNullError("key")), "Value cannot be null. (Parameter 'key')", "key"},
      {"null with a message", std::make_exception_ptr(ArgumentNullError("key", "The key is required.")),
       "The key is required. (Parameter 'key')", "key"},
      {"out of range", std::make_exception_ptr(ArgumentOutOfRangeError("index")),
       "Specified argument was out of the range of valid values. (Parameter 'index')", "index"},
      {"out of range with a message", std::make_exception_ptr(ArgumentOutOfRangeError("index", "Past the end.")),
       "Past the end. (Parameter 'index')", "index"},
      {"cast", std::make_exception_ptr(InvalidCastError("Not a number.")), "Not a number.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      std::rethrow_exception(c.error);
    } catch (const ArgumentNullError& e) {  // also an ArgumentError
      EXPECT_EQ(e.ParamName(), c.parameter);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const ArgumentOutOfRangeError& e) {
      EXPECT_EQ(e.ParamName(), c.parameter);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::exception& e) {
      EXPECT_EQ(c.parameter, "");
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
