// Keys the transmitter through hamlib on the modem's transmit reports, from a thread of its own.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "rig/rig_target.h"

/// Timing of the rig path. The defaults are the station's; tests shorten them.
struct RigPttTiming {
  int retryMs = 2000;         ///< a rig that cannot be reached is tried again this often [ms]
  int netTimeoutMs = 3000;    ///< longest wait for one answer from rigctld (a slow network rig) [ms]
  int slowMs = 500;           ///< a call that takes longer is told once: the rig follows late [ms]
  int shutdownRetryMs = 100;  ///< during shutdown, how often a release is tried again [ms]
};

/// The second PTT path besides the SDR program's link: a rig, a rigctld or a serial line,
/// all through hamlib.
///
/// Every hamlib call runs on a worker thread of its own; the window's thread only leaves its
/// wish (transmit or receive) and never waits on the rig, except in shutdown() within its bound.
/// The wish is one value, so a burst of reports collapses to the latest: the worker applies the
/// state wanted when it gets to it, and reads PTT back to confirm it.
///
/// Faults never stop the station: a rig that cannot be reached (at start or later) is named in
/// one line and tried again every `retryMs`; once back, the state wanted then is applied. A PTT
/// on that the rig refuses is one line, and the transmission goes on unkeyed on the rig. A PTT
/// off that is refused or unconfirmed is tried again until confirmed, as long as the station
/// runs and then until shutdown's bound. A rig that answers, but slower than `slowMs`, is told in
/// one line (its PTT follows the SDR program's that much late).
///
/// The object lives on the window's thread. An exit() while it is alive (the X connection
/// breaking, say) still releases the rig, from an exit handler, within the same bound.
class RigPtt : public QObject {
  Q_OBJECT

 public:
  /// Where notices go, one line each without a line break; by default standard error with
  /// "keyline: " in front. Called from the worker thread.
  using NoticeSink = std::function<void(const std::string&)>;

  /// Starts the worker, which opens the rig at once; the rig starts out unkeyed by Keyline.
  explicit RigPtt(const RigTarget& target, RigPttTiming timing = {}, NoticeSink notice = {}, QObject* parent = nullptr);
  /// Runs shutdown() if it has not run.
  ~RigPtt() override;

  /// The modem's transmit state: 1 keys the rig, 0 releases it, other states change nothing (as
  /// for the PTT link). Never blocks. After shutdown() it does nothing.
  void reportTxState(qint16 state);
  /// Keys (`on`) or releases the rig. Never blocks. After shutdown() it does nothing.
  void setPtt(bool on);

  /// Releases the rig and stops the worker, waiting at most `boundMs` [ms] for the rig to confirm
  /// PTT off (nothing to wait for when Keyline never keyed it, or the rig refused every PTT on).
  /// A rigctld that may be keyed is first handed PTT off on an idle connection kept for that (or
  /// a new one), so that a rigctld that froze reads the release when it runs again, even after
  /// the station is gone. True when it is released or was never keyed; false after one line
  /// saying the rig could not be confirmed released. A second call returns the first one's
  /// answer at once.
  bool shutdown(int boundMs = 2000);

  /// What is being asked of the rig and what it last confirmed, for tests and benchmarks.
  struct Status {
    bool wanted = false;     ///< the state asked for last
    bool connected = false;  ///< the rig answered its last call
    bool confirmed = false;  ///< the rig has confirmed the wanted state
  };
  Status status() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
  bool m_shutDown = false;
  bool m_released = true;
};
