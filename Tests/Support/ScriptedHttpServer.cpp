/*
 * Runs one acceptor thread that hands each connection to a thread of its own, where Serve reads
 * requests, picks the scripted reply, applies range and fault, and sends it. The mutex guards the
 * scripts, counters, recorded requests, threads and open sockets; the atomics carry the stop flag
 * and the count of replies in progress. Shutdown has a fixed order: set the flag, join the
 * acceptor, shut the sockets down, then join the connection threads.
 */
#include "Tests/Support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace TestSupport {

struct ScriptedHttpServer::Impl {
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> inFlight{0};
  std::atomic<size_t> maxInFlight{0};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::map<std::string, std::vector<Reply>> scripts;
  // Requests answered so far per scripted path, used as the index into its script.
  std::map<std::string, size_t> served;
  std::vector<Request> requests;
  // Finished threads stay here too, until the destructor joins them.
  std::list<std::thread> connections;
  // Sockets that Serve has not closed yet, so the destructor can wake their threads.
  std::vector<int> openFds;

  void Accept();
  void Serve(int fd);
  bool SendAll(int fd, const char* data, size_t size, size_t bytesPerSecond);
  void Stall() {
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

ScriptedHttpServer::ScriptedHttpServer() : m_Impl(std::make_unique<Impl>()) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("ScriptedHttpServer: cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  // Both fields are set before the acceptor starts, as it reads listenFd without a lock.
  m_Impl->listenFd = fd;
  m_Impl->port = ntohs(addr.sin_port);
  m_Impl->acceptor = std::thread([impl = m_Impl.get()] { impl->Accept(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  m_Impl->stopping = true;
  // With the acceptor gone, no connection can be added behind the steps below.
  if (m_Impl->acceptor.joinable()) m_Impl->acceptor.join();
  {
    std::lock_guard lock(m_Impl->mutex);
    // Wakes threads blocked in send or recv. Closing is left to Serve, which owns the descriptor.
    for (int fd : m_Impl->openFds) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined outside the lock: Serve takes the mutex as it ends, so joining while holding it would
  // deadlock.
  std::list<std::thread> threads;
  {
    std::lock_guard lock(m_Impl->mutex);
    threads.swap(m_Impl->connections);
  }
  for (auto& t : threads) t.join();
  ::close(m_Impl->listenFd);
}

int ScriptedHttpServer::Port() const { return m_Impl->port; }
std::string ScriptedHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_Impl->port) + path;
}

void ScriptedHttpServer::Script(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(m_Impl->mutex);
  m_Impl->scripts[path] = std::move(replies);
  // A new script starts at its first reply; requests already recorded stay.
  m_Impl->served[path] = 0;
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(m_Impl->mutex);
  return m_Impl->requests;
}

size_t ScriptedHttpServer::MaxConcurrentReplies() const { return m_Impl->maxInFlight; }

size_t ScriptedHttpServer::CountFor(const std::string& path) const {
  std::lock_guard lock(m_Impl->mutex);
  return static_cast<size_t>(std::count_if(m_Impl->requests.begin(), m_Impl->requests.end(),
                                           [&](const Request& r) { return r.path == path; }));
}

void ScriptedHttpServer::Impl::Accept() {
  while (!stopping) {
    pollfd p{listenFd, POLLIN, 0};
    // The short wait lets the loop notice `stopping` without a connection coming in.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    openFds.push_back(fd);
    connections.emplace_back([this, fd] { Serve(fd); });
  }
}

bool ScriptedHttpServer::Impl::SendAll(int fd, const char* data, size_t size, size_t bytesPerSecond) {
  // A throttled body goes out in 50 slices a second: 1000 bytes per second means 20 bytes every 20
  // ms. The minimum of 1 keeps the loop moving at low rates.
  size_t chunk = bytesPerSecond ? std::max<size_t>(1, bytesPerSecond / 50) : size;
  size_t sent = 0;
  while (sent < size) {
    if (stopping) return false;
    size_t n = std::min(chunk, size - sent);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A partial send
    // is continued from where it stopped.
    ssize_t w = ::send(fd, data + sent, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    sent += static_cast<size_t>(w);
    if (bytesPerSecond) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void ScriptedHttpServer::Impl::Serve(int fd) {
  // Outlives one request, so bytes of the next one that arrived early are kept.
  std::string buffer;
  bool keepOpen = true;
  while (keepOpen && !stopping) {
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, 20);
      if (stopping) break;
      if (ready <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        keepOpen = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!keepOpen || stopping) break;
    std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);

    Request request;
    // "GET /a?x=1 HTTP/1.1" gives method "GET", target "/a?x=1" and path "/a".
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    request.method = head.substr(0, sp1);
    request.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Lower-casing keeps the length, so offsets found in `lower` also fit `head`. The leading line
    // break ties the match to the start of a header line, which keeps If-Range out.
    size_t rangePos = lower.find("\r\nrange:");
    if (rangePos != std::string::npos) {
      // 8 is the length of the searched text. When Range is the last header, `end` is npos and
      // substr runs to the end of the head.
      size_t start = rangePos + 8, end = head.find("\r\n", start);
      request.range = head.substr(start, end - start);
      request.range.erase(0, request.range.find_first_not_of(' '));
    }

    Reply reply;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      auto it = scripts.find(request.path);
      if (it == scripts.end() || it->second.empty()) {
        reply.status = 404;
        reply.body = "not found";
      } else {
        size_t& index = served[request.path];
        // Two scripted replies are used as 0, 1, 1 and so on.
        reply = it->second[std::min(index, it->second.size() - 1)];
        ++index;
      }
    }

    std::string body = reply.body;
    int status = reply.status;
    std::string extra;
    if (status == 200 && reply.honourRange && request.range.rfind("bytes=", 0) == 0) {
      // -1 in `last` means an open end, and in `first` a range that cannot be used. "bytes=-5" has
      // no first number, so stoll throws and the whole body goes out with 200.
      long long first = -1, last = -1;
      std::string spec = request.range.substr(6);
      size_t dash = spec.find('-');
      try {
        first = std::stoll(spec.substr(0, dash));
        if (dash + 1 < spec.size()) last = std::stoll(spec.substr(dash + 1));
      } catch (...) {
        first = -1;
      }
      long long total = static_cast<long long>(body.size());
      // For a 10-byte body, "bytes=2-4" sends 3 bytes as "2-4/10", "bytes=7-" sends bytes 7 to 9,
      // and "bytes=10-" is answered with 416.
      if (first >= 0 && first < total) {
        if (last < 0 || last >= total) last = total - 1;
        status = 206;
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total) + "\r\n";
        body = body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      } else if (first >= total) {
        status = 416;
        extra = "Content-Range: bytes */" + std::to_string(total) + "\r\n";
        body.clear();
      }
    }
    // The length faults work by letting these two differ from the body. The body is already cut to
    // the range, so faultAt counts from the range's first byte. With 100 bytes and faultAt 40,
    // DropMidBody announces 100 and sends 40, while ShorterLength announces and sends 40.
    size_t announced = body.size();
    size_t toSend = body.size();
    switch (reply.fault) {
      case Fault::CorruptBody:
        if (reply.faultAt < body.size()) body[reply.faultAt] = static_cast<char>(body[reply.faultAt] ^ 0x5a);
        break;
      case Fault::LongerLength: announced = body.size() + 1000; break;
      case Fault::ShorterLength: announced = toSend = std::min(reply.faultAt, body.size()); break;
      case Fault::DropMidBody:
      case Fault::Stall: toSend = std::min(reply.faultAt, body.size()); break;
      case Fault::None: break;
    }
    std::string header = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: " +
                         std::to_string(announced) + "\r\nContent-Type: application/octet-stream\r\n" + extra +
                         (reply.honourRange ? "Accept-Ranges: bytes\r\n" : "") + "\r\n";
    size_t now = ++inFlight;
    size_t seen = maxInFlight.load();
    // A failed exchange reloads `seen`, so the loop ends once the stored maximum is at least
    // `now`.
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    // HEAD gets the same header, Content-Length included, but no body.
    bool sent = SendAll(fd, header.data(), header.size(), 0) &&
                (request.method == "HEAD" || SendAll(fd, body.data(), toSend, reply.bytesPerSecond));
    // Lowered before a stall begins, so a silent connection does not count as a reply being sent.
    --inFlight;
    if (!sent) break;
    if (reply.fault == Fault::Stall) {
      Stall();
      break;
    }
    // The close is what shows the client that announced bytes are missing. Other replies leave the
    // connection open for the next request.
    if (reply.fault == Fault::DropMidBody || reply.fault == Fault::LongerLength) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // Held until the function returns, so removal and close are one step to the destructor, which
  // cannot shut down a descriptor number that has been reused.
  std::lock_guard lock(mutex);
  openFds.erase(std::remove(openFds.begin(), openFds.end(), fd), openFds.end());
  ::close(fd);
}

}  // namespace TestSupport
