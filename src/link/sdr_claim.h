// Which SDR number this station keys, claimed among the stations of this session.
#pragma once

#include <string>

/// Holds SDR number n for this station, as a name in the kernel's abstract socket namespace
/// (Linux): a socket bound to "keyline/<session>/sdr-<n>", where the session is
/// $XDG_RUNTIME_DIR (this user's login) or, without it, the user id.
///
/// Two stations on one SDR number key one SDR program: one's "PTT False" ends the other's over.
/// The station that comes second learns it here and tells the operator. The name is no file:
/// the kernel drops it with the socket, however the station ends, so a station that crashed never
/// blocks a later one and nothing is left behind anywhere. Like the SDR program's UDP ports, the
/// names belong to the network namespace.
class SdrClaim {
 public:
  SdrClaim() = default;
  ~SdrClaim();
  SdrClaim(const SdrClaim&) = delete;
  SdrClaim& operator=(const SdrClaim&) = delete;

  /// Gives up the number held before and claims `n`.
  /// @return false only when another station holds `n` (this one then holds none); true as well
  ///         when the claim cannot be made at all, since nothing can be told then
  bool claim(int n);
  /// Gives up the number held, if any.
  void release();
  /// The number held, 0 for none.
  int number() const { return m_number; }

 private:
  int m_fd = -1;
  int m_number = 0;
};
