// ChildProcess: a program started by a test, with its stdout read line by
// line (every line read is kept), optionally its stdin on a pipe and its
// stderr in a file, stopped by its process id when the test ends (SIGTERM,
// then SIGKILL after a grace period). Threads: one owner thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class ChildProcess {
 public:
  struct Options {
    // Added to the test's own environment.
    std::map<std::string, std::string> environment;
    // Standard input on a pipe the test writes to (WriteLine, CloseInput);
    // otherwise the child shares the test's.
    bool pipeInput = false;
    // Standard error into this file (created or emptied); empty: the test's.
    std::filesystem::path stderrFile;
  };

  // Starts `program` with `args`. Throws std::runtime_error when it cannot
  // start.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;             // deleted on purpose
  ChildProcess& operator=(const ChildProcess&) = delete;  // deleted on purpose

  pid_t Pid() const { return m_Pid; }
  // Writes `line` and a newline to the child's input (with pipeInput; a
  // child that has gone is ignored).
  void WriteLine(const std::string& line);
  // Closes the child's input, so it reads the end. Safe to repeat.
  void CloseInput();
  // The next line of stdout (at the end, what follows the last newline), or
  // nothing when none came within `timeout` or the output has ended.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Reads lines until one contains `text`; false after `timeout` or at the
  // end of the output.
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
  // Every line read so far, by ReadLine, WaitForLine or Wait.
  const std::vector<std::string>& Output() const { return m_Lines; }
  // Sends `signal` to the child (by its id).
  void Signal(int signal);
  // Waits for the child to end, reading its output meanwhile (so it never
  // blocks on a full pipe) and to its end once it has exited; its exit
  // code, 128 + signal when killed, nothing when it was still running after
  // `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // SIGTERM, a grace period, then SIGKILL; waits for it. Safe to repeat.
  void Stop();

 private:
  // Waits up to `timeout` for output and appends what came; false at the
  // end of the output.
  bool Fill(std::chrono::milliseconds timeout);
  std::optional<std::string> TakeLine();

  pid_t m_Pid = -1;
  int m_In = -1;
  int m_Out = -1;
  int m_PidFd = -1;
  std::string m_Buffer;
  std::vector<std::string> m_Lines;
  std::optional<int> m_Exit;
};

// What a program run to its end printed and its exit code (-1 when it did
// not end within 30 s).
struct ProgramRun {
  int exit = -1;
  std::string out, err;
};

// Runs `program` with `args` to its end, its standard error kept in
// `stderrFile` and read back.
ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& stderrFile);

}  // namespace TestSupport
