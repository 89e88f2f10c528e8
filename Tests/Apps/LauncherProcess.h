// A program started by an end-to-end test with its standard input and
// output on pipes (stderr into a file): lines are written to its input and
// read from its output with a time-out. Stopped by its process id (SIGTERM,
// then SIGKILL) when the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace AppsTest {

class LauncherProcess {
 public:
  LauncherProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& stderrFile);
  ~LauncherProcess();
  LauncherProcess(const LauncherProcess&) = delete;             // deleted on purpose
  LauncherProcess& operator=(const LauncherProcess&) = delete;  // deleted on purpose

  void WriteLine(const std::string& line);
  void CloseInput();
  // The next output line, or nothing after `timeout` or at the end of output.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Reads lines until one contains `text`; every line read is kept in Output().
  bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
  // Reads the rest of the output and waits for the exit code (128 + signal
  // when killed); nothing when it was still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  const std::vector<std::string>& Output() const { return m_Lines; }
  void Stop();

 private:
  pid_t m_Pid = -1;
  int m_In = -1;
  int m_Out = -1;
  std::string m_Buffer;
  std::vector<std::string> m_Lines;
  std::optional<int> m_Exit;
};

}  // namespace AppsTest
