// A spare connection to rigctld for the release at the end: connect within a bound, check, write PTT off.
#include "rig/release_line.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// rigctld's command for PTT off, as hamlib's network backend writes it.
const char* releaseCommand(bool vfoMode) { return vfoMode ? "T currVFO 0\n" : "T 0\n"; }

/// Connects `fd` (non-blocking) to `addr` within `timeoutMs`.
bool connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

/// A non-blocking socket connected to rigctld at `target` within `timeoutMs`, or -1.
int connectTo(const RigTarget& target, int timeoutMs) {
  if (target.kind != RigTarget::Kind::Rigctld) return -1;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int connected = -1;
  for (addrinfo* a = found; a != nullptr && connected < 0; a = a->ai_next) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connectWithin(fd, a->ai_addr, a->ai_addrlen, static_cast<int>(left))) connected = fd;
    else ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

bool writeRelease(int fd, bool vfoMode) {
  const std::string command = releaseCommand(vfoMode);
  return ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size());
}

}  // namespace

bool ReleaseLine::open(const RigTarget& target, bool vfoMode, int timeoutMs) {
  close();
  m_fd = connectTo(target, timeoutMs);
  m_vfoMode = vfoMode;
  return m_fd >= 0;
}

void ReleaseLine::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool ReleaseLine::sendRelease() {
  if (m_fd < 0) return false;
  // Nothing is ever asked on the line, so anything readable is rigctld closing its end: a write
  // there would go nowhere.
  pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) != 0) {
    close();
    return false;
  }
  return writeRelease(m_fd, m_vfoMode);
}

bool ReleaseLine::sendReleaseOnce(const RigTarget& target, bool vfoMode, int timeoutMs) {
  const int fd = connectTo(target, timeoutMs);
  if (fd < 0) return false;
  const bool sent = writeRelease(fd, vfoMode);
  ::close(fd);
  return sent;
}
