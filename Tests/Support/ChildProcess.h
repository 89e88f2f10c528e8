// ChildProcess: a program started by a test, with its stdout read line by
// line, stopped by its process id when the test ends (SIGTERM, then SIGKILL
// after a grace period). Threads: one owner thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  // Starts `program` with `args`; extra environment entries are added to
  // the test's own. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;             // deleted on purpose
  ChildProcess& operator=(const ChildProcess&) = delete;  // deleted on purpose

  pid_t Pid() const { return m_Pid; }
  // The next line of stdout, or nothing when none came within `timeout`
  // or the program closed its output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Sends `signal` to the child (by its id).
  void Signal(int signal);
  // Waits for the child to end; its exit code, 128 + signal when killed,
  // nothing when it was still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, a grace period, then SIGKILL; waits for it. Safe to repeat.
  void Stop();

 private:
  pid_t m_Pid = -1;
  int m_Out = -1;
  std::string m_Buffer;
  std::optional<int> m_Exit;
};

}  // namespace TestSupport
