/*
 * Gets a port by binding to port 0 on loopback and reading the system's choice back with
 * getsockname. The function closes its socket before returning the number, while the class keeps
 * its socket bound until destruction.
 */
#include "Tests/Support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace TestSupport {

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

ReservedLoopbackPort::ReservedLoopbackPort() {
  // Close-on-exec: the servers and programs the test starts must not hold
  // the port after the test has let it go.
  m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // SO_REUSEPORT has to be set before bind, or a server could not share the port later.
  if (m_Fd < 0 || ::setsockopt(m_Fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes)) != 0 ||
      ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // A throwing constructor means the destructor never runs, so the socket is closed here.
    if (m_Fd >= 0) ::close(m_Fd);
    throw std::runtime_error("cannot reserve a loopback port");
  }
  m_Port = ntohs(addr.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort() { ::close(m_Fd); }

}  // namespace TestSupport
