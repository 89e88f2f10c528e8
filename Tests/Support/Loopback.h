// Loopback helpers for tests that start their own servers on 127.0.0.1.
#pragma once

namespace TestSupport {

// A TCP port on 127.0.0.1 that was free a moment ago (the system picks it;
// another process may still take it before the test binds it).
int FreeLoopbackPort();

// A TCP port on 127.0.0.1 held for as long as the object lives: a socket
// stays bound to it with SO_REUSEPORT and never listens. No other socket
// can bind the port or get it as its own local port, while a server that
// binds with SO_REUSEPORT (contentserver does) can listen on it, stop and
// listen on it again. Connections to it are refused while no server
// listens. For a port a test must know before its server starts.
class ReservedLoopbackPort {
 public:
  // Throws std::runtime_error when no port can be bound.
  ReservedLoopbackPort();
  ~ReservedLoopbackPort();
  ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;             // deleted on purpose
  ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;  // deleted on purpose

  int Port() const { return m_Port; }

 private:
  int m_Fd = -1;
  int m_Port = 0;
};

}  // namespace TestSupport
