/*
 * Turns each log call into one LogEntry and passes it to the terminal sink, then to the added
 * sinks in the order they were added. The level shortcuts all go through Log::Write, which builds
 * the entry before it takes the lock. One mutex guards the sink list and stays held while sinks
 * run, so a sink must not call Log itself: the mutex is not recursive and the thread would block
 * on itself.
 */
#include "Engine/Core/Log.h"

#include <algorithm>
#include <iostream>

#include "Engine/Core/Object.h"

namespace Engine {

namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::shared_ptr<TerminalSink> terminal = std::make_shared<TerminalSink>();
  bool terminalEnabled = true;
};

// Built on first use, so logging also works while other static objects are still being
// constructed.
LogState& State() {
  static LogState state;
  return state;
}

// The context object is left out: a warning "low" becomes "[warning] low" with or without one.
std::string FormatLine(const LogEntry& e) {
  std::string line = "[";
  line += ToString(e.level);
  line += "] ";
  line += e.message;
  return line;
}

}  // namespace

std::string_view ToString(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "info";
}

void Log::Write(LogLevel level, std::string_view message, const Object* context) {
  LogEntry entry;
  entry.level = level;
  entry.message = std::string(message);
  // The id and name are copied into the entry, so a sink needs no access to the object. If GetName
  // throws, the name stays empty and the message is still written.
  if (context) {
    entry.contextId = context->GetInstanceID();
    try {
      entry.contextName = context->GetName();
    } catch (...) {
    }
  }
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.terminalEnabled) s.terminal->Write(entry);
  for (auto& sink : s.sinks) sink->Write(entry);
}

void Log::Info(std::string_view message, const Object* context) { Write(LogLevel::Info, message, context); }
void Log::Warning(std::string_view message, const Object* context) { Write(LogLevel::Warning, message, context); }
void Log::Error(std::string_view message, const Object* context) { Write(LogLevel::Error, message, context); }
void Log::Exception(const std::exception& error, const Object* context) {
  Write(LogLevel::Error, error.what(), context);
}

// Duplicates are not filtered: a sink added twice gets each entry twice, and one RemoveSink call
// takes out both.
void Log::AddSink(std::shared_ptr<LogSink> sink) {
  if (!sink) return;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
}

void Log::SetTerminalEnabled(bool enabled) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.terminalEnabled = enabled;
}

void TerminalSink::Write(const LogEntry& entry) { std::cerr << FormatLine(entry) << '\n'; }

// Opening for append keeps earlier lines. A failed open does not throw; Write then drops its
// entries.
FileSink::FileSink(const std::string& path) : m_File(path, std::ios::app) {}

void FileSink::Write(const LogEntry& entry) {
  if (!m_File.is_open()) return;
  m_File << FormatLine(entry) << '\n';
  m_File.flush();
}

void CaptureSink::Write(const LogEntry& entry) {
  std::lock_guard lock(m_Mutex);
  m_Entries.push_back(entry);
}

// Returns a copy, so the caller can walk it while other threads keep logging.
std::vector<LogEntry> CaptureSink::Entries() const {
  std::lock_guard lock(m_Mutex);
  return m_Entries;
}

std::vector<std::string> CaptureSink::Messages(LogLevel level) const {
  std::lock_guard lock(m_Mutex);
  std::vector<std::string> out;
  for (const auto& e : m_Entries)
    if (e.level == level) out.push_back(e.message);
  return out;
}

bool CaptureSink::Contains(LogLevel level, std::string_view text) const { return Count(level, text) > 0; }

size_t CaptureSink::Count(LogLevel level, std::string_view text) const {
  std::lock_guard lock(m_Mutex);
  return static_cast<size_t>(std::count_if(m_Entries.begin(), m_Entries.end(), [&](const LogEntry& e) {
    return e.level == level && (text.empty() || e.message.find(text) != std::string::npos);
  }));
}

void CaptureSink::Clear() {
  std::lock_guard lock(m_Mutex);
  m_Entries.clear();
}

}  // namespace Engine
