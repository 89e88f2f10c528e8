/*
 * Forks and runs a program, then collects its output through a single text buffer. ReadLine is the
 * one place that reads the output pipe; WaitForLine and Wait both go through it, so lines land in
 * m_Lines whichever of them took them. The descriptors become -1 once closed, and m_Exit is set
 * once the child has been collected, after which neither Wait nor Stop uses the process id again.
 */
#include "Tests/Apps/LauncherProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace AppsTest {

LauncherProcess::LauncherProcess(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& stderrFile) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
  int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  m_Pid = ::fork();
  if (m_Pid < 0) throw std::runtime_error("fork failed");
  if (m_Pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // Without an error file the child keeps the standard error it inherited.
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    // The pointers refer to the strings in program and args, which stay alive until execv replaces
    // the process. If execv returns, it has failed: the child leaves with 127, and _exit skips the
    // exit handlers copied from the test process.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // The parent gives up its copy of out[1]; otherwise reading would never meet the end of the
  // output.
  if (err >= 0) ::close(err);
  ::close(in[0]);
  ::close(out[1]);
  // SIGPIPE is ignored below for the whole test process, so writing to a child that has ended
  // gives an error instead of killing the test.
  m_In = in[1];
  m_Out = out[0];
  ::signal(SIGPIPE, SIG_IGN);
}

LauncherProcess::~LauncherProcess() {
  Stop();
  CloseInput();
  if (m_Out >= 0) ::close(m_Out);
}

void LauncherProcess::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  if (m_In >= 0) (void)::write(m_In, text.data(), text.size());
}

void LauncherProcess::CloseInput() {
  if (m_In >= 0) ::close(m_In);
  m_In = -1;
}

std::optional<std::string> LauncherProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered text comes first, so one read holding several lines serves several calls, even with
    // a time-out of zero.
    auto nl = m_Buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = m_Buffer.substr(0, nl);
      m_Buffer.erase(0, nl + 1);
      m_Lines.push_back(line);
      return line;
    }
    if (m_Out < 0) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{m_Out, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, where the time left is computed afresh.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(m_Out, chunk, sizeof chunk);
    if (n <= 0) {
      ::close(m_Out);
      m_Out = -1;
      // Output that ends without a newline still counts as a last line.
      if (!m_Buffer.empty()) {
        m_Lines.push_back(m_Buffer);
        std::string last = m_Buffer;
        m_Buffer.clear();
        return last;
      }
      return std::nullopt;
    }
    m_Buffer.append(chunk, static_cast<size_t>(n));
  }
}

bool LauncherProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Passing on only the time left keeps many short lines from stretching the total wait.
    auto line = ReadLine(left);
    if (!line) return false;
    if (line->find(text) != std::string::npos) return true;
  }
}

std::optional<int> LauncherProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_Exit) return m_Exit;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Output is drained before waiting, since a child blocked on a full pipe would never exit.
  while (ReadLine(std::chrono::milliseconds(50)) || m_Out >= 0) {
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(m_Pid, &status, WNOHANG);
    if (r == m_Pid) {
      // Exit code 3 gives 3; death by signal 9 gives 137.
      m_Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_Exit;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void LauncherProcess::Stop() {
  if (m_Pid <= 0 || m_Exit) return;
  ::kill(m_Pid, SIGTERM);
  // 300 rounds of 10 ms allow about three seconds before SIGKILL.
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (::waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
      m_Exit = 128 + SIGTERM;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(m_Pid, SIGKILL);
  int status = 0;
  ::waitpid(m_Pid, &status, 0);
  m_Exit = 128 + SIGKILL;
}

}  // namespace AppsTest
