// Which SDR number this station keys, claimed among the stations of this session.
#include "link/sdr_claim.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

std::string sessionName() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return runtime;
  return "uid-" + std::to_string(::getuid());
}

}  // namespace

SdrClaim::~SdrClaim() { release(); }

bool SdrClaim::claim(int n) {
  if (n == m_number && m_fd >= 0) return true;
  release();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string session = sessionName();
  // sun_path holds 108 bytes; a longer session name is shortened to a digest of itself.
  if (session.size() > 64) session = "h" + std::to_string(std::hash<std::string>{}(session));
  const std::string name = "keyline/" + session + "/sdr-" + std::to_string(n);
  // A leading zero byte: a name in the abstract namespace, not a file.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // no claim can be made: the station runs as it did without one
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int e = errno;
    ::close(fd);
    return e != EADDRINUSE;
  }
  m_fd = fd;
  m_number = n;
  return true;
}

void SdrClaim::release() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
  m_number = 0;
}
