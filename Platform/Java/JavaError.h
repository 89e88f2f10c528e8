// Platform::Java errors. JavaError carries a Java exception that a call let
// out: the Java class of the exception, its message and its stack trace
// (what printStackTrace writes). VmUnavailableError says why no Java VM could
// be started or reached in this process.
#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Java {

class JavaError : public std::runtime_error {
 public:
  JavaError(std::string className, std::string message, std::string stackTrace)
      : std::runtime_error(className + ": " + message),
        m_ClassName(std::move(className)),
        m_Message(std::move(message)),
        m_StackTrace(std::move(stackTrace)) {}

  // The exception's Java class, such as "java.lang.IllegalStateException".
  const std::string& ClassName() const noexcept { return m_ClassName; }
  // Its message (empty when it had none).
  const std::string& Message() const noexcept { return m_Message; }
  // Its stack trace as Java prints it, causes included.
  const std::string& StackTrace() const noexcept { return m_StackTrace; }

 private:
  std::string m_ClassName;
  std::string m_Message;
  std::string m_StackTrace;
};

class VmUnavailableError : public std::runtime_error {
 public:
  explicit VmUnavailableError(const std::string& reason) : std::runtime_error("No Java VM: " + reason) {}
};

}  // namespace Platform::Java
