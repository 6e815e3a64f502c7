// Which SDR number this station keys, claimed among the stations of this user with a file lock.
#include "link/sdr_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

SdrClaim::~SdrClaim() { release(); }

std::string SdrClaim::lockPath(int n) {
  struct stat st {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
    return std::string(runtime) + "/keyline-sdr-" + std::to_string(n) + ".lock";
  // The temporary folder is shared with other users: the name carries ours.
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  return folder + "/keyline-" + std::to_string(::getuid()) + "-sdr-" + std::to_string(n) + ".lock";
}

bool SdrClaim::claim(int n) {
  if (n == m_number && m_fd >= 0) return true;
  release();
  const std::string path = lockPath(n);
  // A station that releases removes the file; one that opened it just before may then lock a
  // file that no longer has the name, while a third makes a new one. After locking, the file
  // must still be the one the name leads to, else the open and lock are tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no place for the lock: the station runs as it did without one
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      return e != EWOULDBLOCK;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m_fd = fd;
      m_number = n;
      m_path = path;
      return true;
    }
    ::close(fd);
  }
  return true;
}

void SdrClaim::release() {
  if (m_fd < 0) return;
  // Removed while still locked, so no station can be holding it in between.
  ::unlink(m_path.c_str());
  ::close(m_fd);
  m_fd = -1;
  m_number = 0;
  m_path.clear();
}
