// ScriptedHttpServer: an HTTP/1.1 server on 127.0.0.1 (a free port) for
// tests, whose replies are scripted per path and which can misbehave on
// purpose: drop the connection in mid-body, stall, corrupt bytes, announce
// a wrong length, answer any status. Requests are recorded.
//
// Each request for a path takes the next reply of that path's script; the
// last reply repeats. Unscripted paths answer 404. Range requests
// ("bytes=N-" and "bytes=N-M") are honoured for 200 replies unless the
// reply says otherwise. The server stops (and every stall ends) in the
// destructor. Threads: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

class ScriptedHttpServer {
 public:
  enum class Fault {
    None,
    DropMidBody,    // send `faultAt` body bytes, then close
    Stall,          // send `faultAt` body bytes, then go silent until stopped
    CorruptBody,    // flip the byte at `faultAt`
    LongerLength,   // announce more bytes than the body has, send the body, close
    ShorterLength,  // announce and send only the first `faultAt` bytes
  };
  struct Reply {
    int status = 200;
    std::string body;
    Fault fault = Fault::None;
    size_t faultAt = 0;           // byte offset of the fault (in the bytes sent)
    bool honourRange = true;
    size_t bytesPerSecond = 0;    // throttle the body; 0 for full speed
  };
  struct Request {
    std::string method;
    std::string target;  // path with query
    std::string path;    // without query
    std::string range;   // Range header value, empty when none
  };

  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;             // deleted on purpose
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;  // deleted on purpose

  int Port() const;
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path = "") const;

  void Script(const std::string& path, std::vector<Reply> replies);
  void Script(const std::string& path, Reply reply) { Script(path, std::vector<Reply>{std::move(reply)}); }
  // A plain 200 reply with this body.
  void Serve(const std::string& path, std::string body) { Script(path, Reply{200, std::move(body)}); }

  std::vector<Request> Requests() const;
  size_t CountFor(const std::string& path) const;
  // The most replies that were being sent at the same moment.
  size_t MaxConcurrentReplies() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_Impl;
};

}  // namespace TestSupport
