// contentserver: serves the files of one folder over HTTP on a loopback
// port, with range requests, exact sizes and a request log.
//
//   contentserver --root DIR [--port N] [--log FILE]   (--help describes them)
//
// Port 0 (the default) picks a free port; a given port may be held by a
// socket of the same user bound with SO_REUSEPORT. Once listening it prints one line
// "contentserver: serving DIR on http://127.0.0.1:PORT" on stdout. Each
// request is logged as one line "METHOD PATH STATUS BYTES [RANGE]" on stderr
// (or appended to FILE), control bytes escaped as \xNN. Files reached
// through symbolic links are served only when they lie inside DIR. Only 127.0.0.1 is bound: this is a development
// server. SIGINT or SIGTERM stops it.
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Apps/Common/CommandLine.h"

namespace fs = std::filesystem;

namespace {

// Maps a request path onto the folder; nothing when a segment is empty,
// "." or "..", holds a backslash or a NUL, or the file is not a regular file.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return std::nullopt;
  fs::path result = root;
  size_t pos = 1;
  while (pos <= requestPath.size()) {
    size_t end = requestPath.find('/', pos);
    if (end == std::string::npos) end = requestPath.size();
    std::string segment = requestPath.substr(pos, end - pos);
    if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string::npos ||
        segment.find('\0') != std::string::npos)
      return std::nullopt;
    result /= segment;
    pos = end + 1;
  }
  std::error_code ec;
  // Symbolic links are followed, but the file they reach must lie inside
  // the folder too: the served tree is the folder's own, nothing else.
  fs::path real = fs::canonical(result, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (rootEnd != root.end()) return std::nullopt;
  return real;
}

// A request's text as it goes into the log: bytes below 0x20, 0x7f and up,
// and the backslash are written as \xNN, so no request can start a line of
// its own or forge one.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The server's task queue: every connection gets a thread of its own (an
// idle one when there is one, else a new one), so a client that trickles its
// request or reads its answer slowly holds up only its own thread and never
// the others. Past kMaxThreads connections at once, new ones wait for a
// thread. Threads idle for a while end.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t maxThreads) : m_MaxThreads(maxThreads) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(m_Mutex);
    m_Jobs.push_back(std::move(fn));
    if (m_Jobs.size() > m_Idle && m_Threads < m_MaxThreads) {
      ++m_Threads;
      std::thread([this] { Work(); }).detach();
    } else {
      m_Ready.notify_one();
    }
  }

  void shutdown() override {
    std::unique_lock lock(m_Mutex);
    m_Stopping = true;
    m_Ready.notify_all();
    m_Ended.wait(lock, [&] { return m_Threads == 0; });
  }

 private:
  static constexpr std::chrono::seconds kIdleEnd{30};

  void Work() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
      ++m_Idle;
      const bool woken = m_Ready.wait_for(lock, kIdleEnd, [&] { return !m_Jobs.empty() || m_Stopping; });
      --m_Idle;
      if (m_Jobs.empty() && (m_Stopping || !woken)) break;
      std::function<void()> job = std::move(m_Jobs.front());
      m_Jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --m_Threads;
    m_Ended.notify_all();
  }

  const size_t m_MaxThreads;
  std::mutex m_Mutex;
  std::condition_variable m_Ready;
  std::condition_variable m_Ended;
  std::deque<std::function<void()>> m_Jobs;  // guarded by m_Mutex
  size_t m_Threads = 0;                      // guarded by m_Mutex
  size_t m_Idle = 0;                         // guarded by m_Mutex: threads waiting for a job
  bool m_Stopping = false;                   // guarded by m_Mutex
};

}  // namespace

int main(int argc, char** argv) {
  std::string root, logPath;
  int port = 0;
  CLI::App app{"Serves the files of one folder over HTTP on 127.0.0.1, with range requests, for development, demos "
               "and tests. Prints \"contentserver: serving DIR on http://127.0.0.1:PORT\" once listening; SIGINT or "
               "SIGTERM stops it (exit code 0).",
               "contentserver"};
  app.set_version_flag("--version", std::string("contentserver ") + CORE_PROJECT_VERSION,
                       "Print the program's version (the core's) and exit");
  app.footer("Exit code: 0 when stopped by SIGINT or SIGTERM, 1 when it cannot serve, 2 on misuse.");
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--root", root, "The folder to serve")->type_name("DIR")->required();
  app.add_option("--port", port,
                 "The port; 0 (the default) picks a free one. A given port may be held by a socket of the same user "
                 "bound with SO_REUSEPORT")
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  app.add_option("--log", logPath, "Append the request log to FILE (default: stderr), one line "
                                   "\"METHOD PATH STATUS BYTES [RANGE]\" per request")
      ->type_name("FILE");
  if (auto done = Apps::ParseCommandLine(app, argc, argv)) return *done;
  if (root.empty()) {
    std::fprintf(stderr, "contentserver: --root is empty\n");
    return 2;
  }
  std::error_code ec;
  fs::path rootPath = fs::canonical(root, ec);
  if (ec || !fs::is_directory(rootPath)) {
    std::fprintf(stderr, "contentserver: '%s' is not a folder\n", root.c_str());
    return 1;
  }

  // Stop on SIGINT/SIGTERM from a thread of our own (signal-safe).
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex logMutex;
  std::unique_ptr<std::ofstream> logFile;
  if (!logPath.empty()) logFile = std::make_unique<std::ofstream>(logPath, std::ios::app);
  auto writeLog = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    if (logFile) {
      *logFile << line << '\n';
      logFile->flush();
    } else {
      std::cerr << line << '\n';
    }
  };

  httplib::Server server;
  // SO_REUSEPORT and not SO_REUSEADDR: whoever chose the port for us may
  // keep a socket bound to it (out of every other program's reach) while
  // this server listens on it, and after it has stopped.
  int listening = -1;
  server.set_socket_options([&listening](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
    listening = socket;
  });
  server.set_keep_alive_max_count(1000);
  // A response goes out as two writes (head, then body); with Nagle's rule
  // the body waited for the client's delayed acknowledgement of the head,
  // about 40 ms per response on a kept-alive connection.
  server.set_tcp_nodelay(true);
  // Slow or idle clients must not starve the others: every read waits at
  // most kReadTimeout, an idle kept-alive connection is closed after it, and
  // each connection has a thread of its own, so however many clients
  // trickle, the others are served (up to kMaxConnections at once).
  constexpr int kReadTimeoutSeconds = 2;
  constexpr size_t kMaxConnections = 1024;
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kReadTimeoutSeconds);
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto path = Resolve(rootPath, req.path);
    if (!path) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    std::error_code sizeError;
    uint64_t size = fs::file_size(*path, sizeError);
    if (sizeError) {
      res.status = 500;
      return;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "no-cache");
    // The library answers valid ranges (206, exact lengths); it is left only
    // to answer a range that starts past the end, which must be 416.
    for (auto [first, last] : req.ranges) {
      bool unsatisfiable = (first >= 0 && static_cast<uint64_t>(first) >= size) || (first < 0 && last == 0) ||
                           (first >= 0 && last >= 0 && first > last);
      if (unsatisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
      }
    }
    auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                               static thread_local std::vector<char> buffer(256 * 1024);
                               file->clear();
                               file->seekg(static_cast<std::streamoff>(offset));
                               size_t chunk = std::min(length, buffer.size());
                               file->read(buffer.data(), static_cast<std::streamsize>(chunk));
                               std::streamsize got = file->gcount();
                               if (got <= 0) return false;
                               return sink.write(buffer.data(), static_cast<size_t>(got));
                             });
  });
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    std::string line = Escaped(req.method) + " " + Escaped(req.path) + " " + std::to_string(res.status);
    if (res.content_length_ > 0) line += " " + std::to_string(res.content_length_);
    if (req.has_header("Range")) line += " " + Escaped(req.get_header_value("Range"));
    writeLog(line);
  });

  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "contentserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  // The library listens with a backlog of 5: ten clients connecting at once
  // overflowed it, and a dropped connection attempt is retried by the client
  // only after a second. Listening again on the socket raises the backlog.
  if (listening >= 0) ::listen(listening, SOMAXCONN);
  std::printf("contentserver: serving %s on http://127.0.0.1:%d\n", rootPath.c_str(), port);
  std::fflush(stdout);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    // Stop at once: a graceful stop would wait for idle keep-alive
    // connections of clients to time out. Every log line is already flushed.
    {
      std::lock_guard lock(logMutex);
      std::fflush(nullptr);
    }
    std::_Exit(0);
  });
  server.listen_after_bind();
  // Only a failed listen gets here; a signal ends the process in the waiter.
  std::fprintf(stderr, "contentserver: the server stopped listening\n");
  std::_Exit(1);
}
