// Engine::Log: the engine's log with info, warning and error levels, an
// optional context object, and pluggable sinks.
//
// Threads: every function may be called from any thread; sinks are called
// under the log's lock, one entry at a time, in the order the entries arrived.
// The terminal sink is installed by default (stderr); tests add a
// CaptureSink and read it.
#pragma once

#include <cstdint>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Object;

enum class LogLevel { Info, Warning, Error };

std::string_view ToString(LogLevel level);

struct LogEntry {
  LogLevel level = LogLevel::Info;
  std::string message;
  int64_t contextId = 0;    // instance id of the context object, 0 when none
  std::string contextName;  // its name at the time of the call
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

class Log {
 public:
  static void Info(std::string_view message, const Object* context = nullptr);
  static void Warning(std::string_view message, const Object* context = nullptr);
  static void Error(std::string_view message, const Object* context = nullptr);
  static void Write(LogLevel level, std::string_view message, const Object* context = nullptr);
  // An exception at error level, written as its message.
  static void Exception(const std::exception& error, const Object* context = nullptr);

  static void AddSink(std::shared_ptr<LogSink> sink);
  static void RemoveSink(const std::shared_ptr<LogSink>& sink);
  // Turns the default terminal sink on or off (on at start).
  static void SetTerminalEnabled(bool enabled);
};

// Writes "[level] message" lines to stderr (info to stdout is avoided so a
// program's own output stays clean).
class TerminalSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override;
};

// Appends one line per entry to a file, flushed after every entry.
class FileSink final : public LogSink {
 public:
  explicit FileSink(const std::string& path);
  void Write(const LogEntry& entry) override;
  bool IsOpen() const { return m_File.is_open(); }

 private:
  std::ofstream m_File;
};

// Keeps every entry in memory for tests to read. Thread safe.
class CaptureSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override;
  std::vector<LogEntry> Entries() const;
  // Entries of one level, messages only.
  std::vector<std::string> Messages(LogLevel level) const;
  // True when an entry of that level contains `text`.
  bool Contains(LogLevel level, std::string_view text) const;
  // Count of entries of that level containing `text` (all when empty).
  size_t Count(LogLevel level, std::string_view text = {}) const;
  void Clear();

 private:
  mutable std::mutex m_Mutex;
  std::vector<LogEntry> m_Entries;
};

}  // namespace Engine
