// The error types of the engine and the framework. Every error is a C++
// exception deriving from the matching standard exception, so callers can
// catch either the precise type or the standard family.
#pragma once

#include <stdexcept>
#include <string>

namespace Engine {

// An argument was not acceptable (the base of ArgumentNullError, so a
// missing argument is caught with the other bad arguments).
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A required argument was null; the message names the parameter.
class ArgumentNullError : public ArgumentError {
 public:
  explicit ArgumentNullError(const std::string& paramName)
      : ArgumentError("Value cannot be null. (Parameter '" + paramName + "')"), m_ParamName(paramName) {}
  ArgumentNullError(const std::string& paramName, const std::string& message)
      : ArgumentError(message + " (Parameter '" + paramName + "')"), m_ParamName(paramName) {}
  const std::string& ParamName() const noexcept { return m_ParamName; }

 private:
  std::string m_ParamName;
};

// An argument lay outside the range the operation accepts.
class ArgumentOutOfRangeError : public std::out_of_range {
 public:
  explicit ArgumentOutOfRangeError(const std::string& paramName)
      : std::out_of_range("Specified argument was out of the range of valid values. (Parameter '" + paramName + "')"),
        m_ParamName(paramName) {}
  ArgumentOutOfRangeError(const std::string& paramName, const std::string& message)
      : std::out_of_range(message + " (Parameter '" + paramName + "')"), m_ParamName(paramName) {}
  const std::string& ParamName() const noexcept { return m_ParamName; }

 private:
  std::string m_ParamName;
};

// A missing or destroyed engine object was used where a live one is needed.
class MissingObjectError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The operation is not valid in the object's current state.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The operation exists but has no implementation here.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A text or document did not have the expected format.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An arithmetic result did not fit its type.
class OverflowError : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// A value could not be converted to the requested type.
class InvalidCastError : public std::bad_cast {
 public:
  explicit InvalidCastError(std::string message) : m_Message(std::move(message)) {}
  const char* what() const noexcept override { return m_Message.c_str(); }

 private:
  std::string m_Message;
};

}  // namespace Engine
