// Which SDR number this station keys, claimed among the stations of this user with a file lock.
#pragma once

#include <string>

/// Holds SDR number n for this station: an exclusive flock on a small file per number in
/// $XDG_RUNTIME_DIR (the temporary folder when that is not set).
///
/// Two stations on one SDR number key one SDR program: one's "PTT False" ends the other's over.
/// The station that comes second learns it here and tells the operator. The kernel drops the lock
/// with the process, however it ends, so a station that crashed never blocks a later one; the
/// file itself is removed on release, and a file a crash left behind is simply taken again.
class SdrClaim {
 public:
  SdrClaim() = default;
  ~SdrClaim();
  SdrClaim(const SdrClaim&) = delete;
  SdrClaim& operator=(const SdrClaim&) = delete;

  /// Gives up the number held before and claims `n`.
  /// @return false only when another station holds `n` (this one then holds none); true as well
  ///         when the lock file cannot be made at all, since nothing can be told then
  bool claim(int n);
  /// Gives up the number held, if any.
  void release();
  /// The number held, 0 for none.
  int number() const { return m_number; }

  /// The lock file of SDR number `n`.
  static std::string lockPath(int n);

 private:
  int m_fd = -1;
  int m_number = 0;
  std::string m_path;
};
