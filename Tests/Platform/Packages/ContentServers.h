// The two real servers the package tests (and the packages benchmark) run
// against, each started on a free loopback port and stopped by its owner:
// our contentserver, and nginx with a generated configuration in a
// temporary folder.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Tests/Platform/Packages/PackageTestHelpers.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/Loopback.h"

namespace PackagesTest {

// True when something accepts a TCP connection on this loopback port. The connection is closed at
// once. If no socket can be opened, connect gets an invalid descriptor and the answer is false.
inline bool CanConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

class ServedFolder {
 public:
  // Tests own the servers through a pointer to this base, so the destructor must be virtual for
  // the child process and its folder to be released.
  virtual ~ServedFolder() = default;
  virtual std::string BaseUrl() const = 0;
  // The request log so far, one line per request.
  virtual std::string Log() const = 0;
};

class ContentServerProcess : public ServedFolder {
 public:
  explicit ContentServerProcess(const std::filesystem::path& root) {
    m_Process = std::make_unique<TestSupport::ChildProcess>(
        CONTENTSERVER_PATH, std::vector<std::string>{"--root", root.string(), "--log", (m_Temp / "requests.log").string()});
    // The first output line carries the server's address, so reading it both waits for the start
    // and tells the port. No line within 10 seconds, or one without a loopback address, counts as
    // a failed start.
    auto line = m_Process->ReadLine(std::chrono::seconds(10));
    if (!line || line->find("http://127.0.0.1:") == std::string::npos) throw std::runtime_error("contentserver did not start");
    m_Base = line->substr(line->find("http://"));
  }
  std::string BaseUrl() const override { return m_Base; }
  std::string Log() const override { return ReadFile(m_Temp / "requests.log"); }

 private:
  // Declared before m_Process and so destroyed after it: the folder outlives the process that
  // writes its log there.
  TempFolder m_Temp;
  std::unique_ptr<TestSupport::ChildProcess> m_Process;
  std::string m_Base;
};

class NginxProcess : public ServedFolder {
 public:
  // Without a request log (Log() is then empty) nginx does no per-request
  // write, as a benchmark wants.
  enum class RequestLog { Kept, Off };

  explicit NginxProcess(const std::filesystem::path& root, RequestLog log = RequestLog::Kept) {
    const std::string logLine = log == RequestLog::Kept ? "  access_log " + m_Temp.Path().string() + "/access.log ranged;\n"
                                                        : std::string("  access_log off;\n");
    // A free port can be taken before nginx binds it, so up to five attempts are made. The
    // condition also ends the loop once a running server is kept.
    for (int attempt = 0; attempt < 5 && !m_Process; ++attempt) {
      m_Port = TestSupport::FreeLoopbackPort();
      std::string dir = m_Temp.Path().string();
      // Turning off the daemon and master modes keeps nginx in the one process started here, so
      // ending that child ends the server. The temporary paths point into this folder, so nginx
      // needs no system folder for them. The ranged format must stand before the access_log line
      // that uses it, and its last field is the Range header that the resume test looks for.
      WriteFile(m_Temp / "nginx.conf",
                "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " + dir + "/error.log;\npid " + dir +
                    "/nginx.pid;\nevents { worker_connections 1024; }\nhttp {\n"
                    "  log_format ranged '$request_method $uri $status $body_bytes_sent $http_range';\n" + logLine +
                    "  sendfile on;\n  keepalive_requests 100000;\n"
                    "  client_body_temp_path " + dir + "/body;\n  proxy_temp_path " + dir + "/proxy;\n"
                    "  fastcgi_temp_path " + dir + "/fastcgi;\n  uwsgi_temp_path " + dir + "/uwsgi;\n"
                    "  scgi_temp_path " + dir + "/scgi;\n"
                    "  server {\n    listen 127.0.0.1:" + std::to_string(m_Port) + ";\n    root " + root.string() +
                    ";\n    location / { }\n  }\n}\n");
      auto process = std::make_unique<TestSupport::ChildProcess>(
          "/usr/sbin/nginx", std::vector<std::string>{"-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"});
      // Polls for about 5 seconds, 500 x 10 ms. If neither an exit nor a connection comes, process
      // goes out of scope and the next attempt asks for a port again.
      for (int i = 0; i < 500; ++i) {
        if (process->Wait(std::chrono::milliseconds(0))) break;  // exited: the port was taken
        if (CanConnect(m_Port)) {
          m_Process = std::move(process);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!m_Process) throw std::runtime_error("nginx did not start: " + ReadFile(m_Temp / "error.log"));
  }
  std::string BaseUrl() const override { return "http://127.0.0.1:" + std::to_string(m_Port); }
  std::string Log() const override { return ReadFile(m_Temp / "access.log"); }

 private:
  TempFolder m_Temp;
  int m_Port = 0;
  std::unique_ptr<TestSupport::ChildProcess> m_Process;
};

}  // namespace PackagesTest
