/*
 * Starts a program with posix_spawn and turns the bytes on its stdout pipe into lines. Fill moves
 * bytes from the pipe into m_Buffer and TakeLine cuts them into lines kept in m_Lines; ReadLine
 * and Wait loop over these two against a deadline. m_Out falls to -1 once the output has ended,
 * and m_Exit is set once the child is reaped, after which its id is no longer signalled.
 */
#include "Tests/Support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace TestSupport {

namespace {

// Truncates to whole milliseconds, so 0.9 ms left counts as 0; past the deadline the result is
// zero or negative.
std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : ChildProcess(program, args, Options{}) {}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const Options& options) {
  // Close-on-exec, so no other child keeps a copy of these ends.
  int outFds[2];
  // Without pipeInput these stay -1, and so does m_In, which turns WriteLine and CloseInput into
  // no-ops.
  int inFds[2] = {-1, -1};
  if (::pipe2(outFds, O_CLOEXEC) != 0) throw std::runtime_error("ChildProcess: pipe failed");
  if (options.pipeInput && ::pipe2(inFds, O_CLOEXEC) != 0) {
    ::close(outFds[0]), ::close(outFds[1]);
    throw std::runtime_error("ChildProcess: pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so the child keeps descriptor 1 while the
  // pipe's own descriptors close at exec.
  posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
  if (options.pipeInput) posix_spawn_file_actions_adddup2(&actions, inFds[0], 0);
  if (!options.stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argStorage{program};
  argStorage.insert(argStorage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argStorage, so they are taken only once it has stopped growing.
  for (auto& a : argStorage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStorage;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // An inherited entry that the options override is dropped here, so the child does not see that
    // name twice.
    if (!options.environment.count(name)) envStorage.push_back(entry);
  }
  for (const auto& [k, v] : options.environment) envStorage.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStorage) envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The child's ends are closed here too: while this process held the write end, reading would
  // never reach the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outFds[1]);
  if (options.pipeInput) ::close(inFds[0]);
  // posix_spawn returns the error number itself. The destructor does not run when the constructor
  // throws, so the remaining ends are closed by hand.
  if (rc != 0) {
    ::close(outFds[0]);
    if (options.pipeInput) ::close(inFds[1]);
    m_Pid = -1;
    throw std::runtime_error("ChildProcess: cannot start " + program + ": " + std::strerror(rc));
  }
  m_Out = outFds[0];
  m_In = inFds[1];
  // A descriptor that becomes readable when the child exits, so Wait wakes
  // at the exit instead of at its next poll (-1 on kernels without it).
  m_PidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_Pid, 0));
  // A write to a child that has gone must not end the test.
  if (options.pipeInput) ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // Stops the child while m_Out is still open, because Wait goes on reading its output during the
  // grace period.
  Stop();
  CloseInput();
  if (m_Out >= 0) ::close(m_Out);
  if (m_PidFd >= 0) ::close(m_PidFd);
}

void ChildProcess::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  if (m_In >= 0) (void)::write(m_In, text.data(), text.size());
}

void ChildProcess::CloseInput() {
  if (m_In >= 0) ::close(m_In);
  m_In = -1;
}

bool ChildProcess::Fill(std::chrono::milliseconds timeout) {
  if (m_Out < 0) return false;
  pollfd p{m_Out, POLLIN, 0};
  // True means "not at the end", not "data came": a timeout gives it too, so callers check their
  // own deadline. Negative timeouts become 0, since poll would take them as no limit.
  if (::poll(&p, 1, static_cast<int>(std::max<long>(timeout.count(), 0))) <= 0) return true;
  char chunk[4096];
  ssize_t n = ::read(m_Out, chunk, sizeof(chunk));
  if (n <= 0) {
    ::close(m_Out);
    m_Out = -1;
    return false;
  }
  m_Buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::TakeLine() {
  size_t nl = m_Buffer.find('\n');
  std::string line;
  if (nl != std::string::npos) {
    line = m_Buffer.substr(0, nl);
    // With "a\nb" buffered, the first call gives "a"; "b" comes out only once m_Out is -1, as more
    // of that line could still arrive.
    m_Buffer.erase(0, nl + 1);
  } else if (m_Out < 0 && !m_Buffer.empty()) {
    line = std::move(m_Buffer);
    m_Buffer.clear();
  } else {
    return std::nullopt;
  }
  m_Lines.push_back(line);
  return line;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks in the buffer before the clock, so a line already held is returned even with a zero
    // timeout.
    if (auto line = TakeLine()) return line;
    auto left = Left(deadline);
    // When Fill meets the end of the output, an unterminated last line becomes available, hence
    // one more TakeLine.
    if (left.count() <= 0 || !Fill(left)) return TakeLine();
  }
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = Left(deadline);
    if (left.count() <= 0) return false;
    auto line = ReadLine(left);
    if (!line) return false;
    if (line->find(text) != std::string::npos) return true;
  }
}

void ChildProcess::Signal(int signal) {
  // Once the child is reaped the system may give its id to another process, so m_Exit blocks the
  // signal.
  if (m_Pid > 0 && !m_Exit) ::kill(m_Pid, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_Exit || m_Pid <= 0) return m_Exit;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(m_Pid, &status, WNOHANG);
    if (r == m_Pid) {
      // A child killed by SIGKILL (9) gives 137.
      m_Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    auto left = Left(deadline);
    if (left.count() <= 0) return std::nullopt;
    // Short slices let the loop return to waitpid while the pipe is quiet. False means the output
    // has ended but the child may still run, so the branches below wait without the pipe.
    if (Fill(std::min(left, std::chrono::milliseconds(5)))) {
      while (TakeLine()) {
      }
    } else if (m_PidFd >= 0) {
      pollfd p{m_PidFd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
  }
  // Output written just before the exit may still be in the pipe. A descendant that inherited
  // stdout can hold it open, so the deadline still applies.
  while (Left(deadline).count() > 0 && Fill(Left(deadline))) {
  }
  while (TakeLine()) {
  }
  return m_Exit;
}

void ChildProcess::Stop() {
  if (m_Pid <= 0 || m_Exit) return;
  Signal(SIGTERM);
  if (!Wait(std::chrono::milliseconds(3000))) {
    Signal(SIGKILL);
    Wait(std::chrono::milliseconds(10000));
  }
}

ProgramRun RunToEnd(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& stderrFile) {
  ChildProcess::Options options;
  options.stderrFile = stderrFile;
  ChildProcess child(program, args, options);
  ProgramRun run;
  run.exit = child.Wait(std::chrono::seconds(30)).value_or(-1);
  for (const auto& line : child.Output()) run.out += line + "\n";
  std::ifstream err(stderrFile, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace TestSupport
