// One connection to the rig through hamlib: open, set PTT and read it back, close. Qt-free.
#pragma once

#include <string>

#include "rig/rig_target.h"

struct s_rig;

/// A hamlib rig handle for one RigTarget, used from one thread only (hamlib's handles are not
/// shared between threads). Every call blocks for at most hamlib's timeout on the port: the
/// model's own for a serial rig, `netTimeoutMs` for each answer of rigctld and other network
/// ports, which do not retry (a rig behind a slow network link answers in a second or two).
/// Nothing is printed: hamlib's own debug output is turned off.
class RigSession {
 public:
  /// How a call ended.
  enum class Result {
    Ok,       ///< done (and for PTT, read back as set where the rig can tell)
    Refused,  ///< the rig answered but would not do it; the connection is still good
    Lost,     ///< the rig or rigctld did not answer or the connection failed; closed now
  };

  explicit RigSession(RigTarget target, int netTimeoutMs = 3000);
  ~RigSession();
  RigSession(const RigSession&) = delete;
  RigSession& operator=(const RigSession&) = delete;

  /// Opens the rig; Ok or Lost (a rig that cannot be opened is as good as absent).
  Result open();
  bool isOpen() const { return m_open; }
  /// Sets PTT and, where the rig can report it, reads it back: a rig that reports another state
  /// than the one set counts as Refused.
  Result setPtt(bool on);
  /// Reads PTT into `*on`. A rig that cannot report PTT answers Ok and leaves `*on` alone.
  Result readPtt(bool* on);
  void close();

  /// hamlib's words for the last failure, one line ("IO error", "Communication timed out").
  const std::string& lastError() const { return m_error; }
  /// The last setPtt() was Refused before anything was done: hamlib or the rig turned the command
  /// down (no PTT on this rig, an invalid or rejected command), so the rig's PTT is as it was.
  bool refusedUntouched() const { return m_untouched; }

  /// A rigctld that takes a VFO with every command (its --vfo option), as found at open().
  bool rigctldWantsVfo() const { return m_vfoMode; }

 private:
  Result fail(int code);

  RigTarget m_target;
  int m_netTimeoutMs;
  s_rig* m_rig = nullptr;
  bool m_open = false;
  std::string m_error;
  bool m_untouched = false;
  bool m_vfoMode = false;
};
