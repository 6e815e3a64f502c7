// Keys the transmitter through hamlib on the modem's transmit reports, from a thread of its own.
#include "rig/rig_ptt.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "rig/release_line.h"
#include "rig/rig_session.h"

using Clock = std::chrono::steady_clock;

struct RigPtt::Shared {
  RigTarget target;
  RigPttTiming timing;
  NoticeSink notice;

  std::mutex mutex;
  std::condition_variable changed;
  // Asked by the window's thread.
  bool wanted = false;
  std::uint64_t wish = 0;  ///< counts the wishes, so that the worker sees each one
  bool stopping = false;   ///< shutdown: release, then end
  bool abandon = false;    ///< shutdown's bound has passed: end as soon as the rig lets go
  // Told by the worker.
  bool connected = false;
  bool confirmed = true;  ///< the rig is known to be in the wanted state (or never touched)
  bool finished = false;
  bool released = true;     ///< at the end: the rig is known not to be keyed by Keyline
  bool mayBeKeyed = false;  ///< Keyline asked for PTT on since the rig last confirmed off or refused it
  ReleaseLine line;         ///< rigctld only: the connection that takes PTT off at the end
  bool rigctldVfo = false;  ///< rigctld only: it takes a VFO with every command

  std::thread worker;

  /// A line from the worker (the lock held): none once shutdown gave it up, since whoever
  /// listened may be gone by then.
  void say(const std::string& line) const {
    if (!abandon) tell(line);
  }
  void tell(const std::string& line) const {
    if (notice) notice(line);
    else std::fprintf(stderr, "keyline: %s\n", line.c_str());
  }
};

namespace {

std::string every(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// A duration for the operator: "1.6 s".
std::string seconds(Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

// Longest wait for rigctld's system to accept a connection that is to take PTT off [ms].
constexpr int kHandOverMs = 300;

/// The worker: every hamlib call of the rig path happens here, with the lock released. One turn
/// of its loop takes one step (open, apply the wish, poll) or waits for the next one to fall due.
class RigWorker {
 public:
  explicit RigWorker(std::shared_ptr<RigPtt::Shared> shared)
      : s(std::move(shared)), rig(s->target, s->timing.netTimeoutMs), name(s->target.describe()) {}

  void run() {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
      if (s->abandon) break;
      if (s->wish != handled) {
        handled = s->wish;
        needApply = true;
        nextApply = Clock::now();
      }
      // Nothing of ours can be keyed: a release in shutdown has nothing left to do, and a wish
      // for receive has nothing to undo.
      if (!mayBeKeyed && !s->wanted) {
        needApply = false;
        s->confirmed = true;
        offFailing = false;
        if (s->stopping) break;
      }
      const Clock::time_point now = Clock::now();
      const int retryMs = s->stopping ? s->timing.shutdownRetryMs : s->timing.retryMs;
      if (!rig.isOpen() && now >= nextOpen) {
        open(lock, retryMs);
      } else if (rig.isOpen() && needApply && now >= nextApply) {
        apply(lock, retryMs);
      } else if (rig.isOpen() && !needApply && now >= nextPoll) {
        poll(lock);
      } else {
        waitForWork(lock);
      }
    }
    s->released = !mayBeKeyed;
    s->connected = false;
    s->finished = true;
    s->changed.notify_all();
    lock.unlock();
    rig.close();
  }

 private:
  void open(std::unique_lock<std::mutex>& lock, int retryMs) {
    lock.unlock();
    const RigSession::Result r = rig.open();
    const std::string why = rig.lastError();
    lock.lock();
    if (r == RigSession::Result::Ok) {
      if (s->target.kind == RigTarget::Kind::Rigctld) openReleaseLine(lock);
      if (down) s->say(name + " answers again");
      down = false;
      s->connected = true;
      // Back after a loss: the state wanted now is what the rig gets (if it was ever ours).
      needApply = true;
      nextApply = Clock::now();
      nextPoll = nextApply + std::chrono::milliseconds(s->timing.retryMs);
    } else {
      if (!down) s->say("cannot reach " + name + " (" + why + "); trying again every " + every(s->timing.retryMs));
      down = true;
      s->connected = false;
      nextOpen = Clock::now() + std::chrono::milliseconds(retryMs);
    }
  }

  void apply(std::unique_lock<std::mutex>& lock, int retryMs) {
    const bool on = s->wanted;
    const std::uint64_t asked = s->wish;
    const bool keyedBefore = mayBeKeyed;
    if (on) setMayBeKeyed(true);  // before the call: a set whose answer is lost may have keyed it
    lock.unlock();
    const Clock::time_point start = Clock::now();
    RigSession::Result r = rig.setPtt(on);
    const Clock::time_point setDone = Clock::now();
    std::string why = rig.lastError();
    const bool untouched = r == RigSession::Result::Refused && rig.refusedUntouched();
    bool readOn = true;
    // A refused PTT on: the rig may still tell that it stayed in receive.
    const bool knownOff =
        r == RigSession::Result::Refused && on && rig.readPtt(&readOn) == RigSession::Result::Ok && !readOn;
    if (!rig.isOpen()) r = RigSession::Result::Lost;
    lock.lock();
    const Clock::time_point after = Clock::now();
    if (r != RigSession::Result::Lost)
      timed(on ? "PTT on and its read-back" : "PTT off and its read-back", setDone - start);
    switch (r) {
      case RigSession::Result::Ok:
        if (!on) {
          setMayBeKeyed(false);
          if (offFailing) s->say(name + " confirms PTT off");
          offFailing = false;
        }
        needApply = false;
        s->confirmed = s->wish == asked;
        nextPoll = after + std::chrono::milliseconds(s->timing.retryMs);
        break;
      case RigSession::Result::Refused:
        if (on) {
          // Turned down before anything was done: the rig is as it was (never keyed, if this
          // was the first PTT on). Read back in receive: not keyed.
          if (untouched) setMayBeKeyed(keyedBefore);
          if (knownOff) setMayBeKeyed(false);
          s->say(name + " refused PTT on (" + why + "): the transmission goes on, unkeyed on the rig");
          needApply = false;
        } else {
          if (!offFailing)
            s->say(name + " did not confirm PTT off (" + why + "); trying again every " + every(s->timing.retryMs));
          offFailing = true;
          nextApply = after + std::chrono::milliseconds(retryMs);
        }
        s->confirmed = false;
        break;
      case RigSession::Result::Lost:
        lost(why, after, retryMs);
        s->confirmed = false;
        needApply = true;
        break;
    }
  }

  // Idle and connected: a read now and then finds a rig or rigctld that has gone away.
  void poll(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    bool on = false;
    const Clock::time_point start = Clock::now();
    const RigSession::Result r = rig.readPtt(&on);
    const std::string why = rig.lastError();
    lock.lock();
    const Clock::time_point after = Clock::now();
    if (r != RigSession::Result::Lost) timed("reading PTT", after - start);
    if (r == RigSession::Result::Lost) {
      lost(why, after, s->timing.retryMs);
      needApply = mayBeKeyed || s->wanted;
    }
    nextPoll = after + std::chrono::milliseconds(s->timing.retryMs);
  }

  void waitForWork(std::unique_lock<std::mutex>& lock) {
    Clock::time_point until = Clock::now() + std::chrono::hours(1);
    if (!rig.isOpen()) until = std::min(until, nextOpen);
    else if (needApply) until = std::min(until, nextApply);
    else until = std::min(until, nextPoll);
    const std::uint64_t seen = s->wish;
    const bool wasStopping = s->stopping;
    s->changed.wait_until(lock, until, [&] { return s->wish != seen || s->stopping != wasStopping || s->abandon; });
    if (s->stopping && !wasStopping) nextOpen = std::min(nextOpen, Clock::now());
  }

  // A fresh line for the release at the end, on the rigctld that answers now (one that was
  // restarted has closed the old one).
  void openReleaseLine(std::unique_lock<std::mutex>& lock) {
    const bool vfo = rig.rigctldWantsVfo();
    lock.unlock();
    ReleaseLine line;
    line.open(s->target, vfo, kHandOverMs);
    lock.lock();
    s->line = std::move(line);
    s->rigctldVfo = vfo;
  }

  void setMayBeKeyed(bool keyed) {
    mayBeKeyed = keyed;
    s->mayBeKeyed = keyed;
  }

  // A call that was answered, but late, is told once: the rig's PTT follows the SDR program's
  // that much behind, and a slower rig still would time out.
  void timed(const char* what, Clock::duration took) {
    if (slowTold || took < std::chrono::milliseconds(s->timing.slowMs)) return;
    slowTold = true;
    s->say(name + " answers slowly (" + what + " took " + seconds(took) +
           "): the rig keys and releases that much after the SDR program; calls time out after " +
           seconds(std::chrono::milliseconds(s->timing.netTimeoutMs)));
  }

  void lost(const std::string& why, Clock::time_point now, int retryMs) {
    if (!down) s->say("lost " + name + " (" + why + "); trying again every " + every(s->timing.retryMs));
    down = true;
    s->connected = false;
    nextOpen = now + std::chrono::milliseconds(retryMs);
  }

  std::shared_ptr<RigPtt::Shared> s;
  RigSession rig;
  const std::string name;
  bool down = false;        // a line said the rig cannot be reached, and none yet that it is back
  bool offFailing = false;  // a line said PTT off was not confirmed, and none yet that it was
  bool mayBeKeyed = false;  // PTT on asked since the rig last confirmed off (s->mayBeKeyed too)
  bool slowTold = false;    // a line said the rig answers slowly
  bool needApply = false;
  std::uint64_t handled = 0;
  Clock::time_point nextOpen = Clock::now();
  Clock::time_point nextApply = nextOpen;
  Clock::time_point nextPoll = nextOpen;
};

// The live rig path, for the exit handler; the window's thread creates and deletes it.
std::mutex g_liveMutex;
RigPtt* g_live = nullptr;

extern "C" void releaseAtExit() {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  if (g_live) g_live->shutdown();
}

}  // namespace

RigPtt::RigPtt(const RigTarget& target, RigPttTiming timing, NoticeSink notice, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->target = target;
  m_shared->timing = timing;
  m_shared->notice = std::move(notice);
  // hamlib brackets its number parsing with setlocale(LC_NUMERIC, "C") and a return to the name
  // it read before, on our worker thread. Unless that name is the plain "C" already, the first
  // call frees it and the return reads freed memory (and setlocale races with any other thread).
  // With LC_NUMERIC at "C" both calls change nothing. The station's own number texts never
  // depend on the C locale, and the window's come from Qt's own locale.
  std::setlocale(LC_NUMERIC, "C");
  std::shared_ptr<Shared> s = m_shared;
  m_shared->worker = std::thread([s] { RigWorker(s).run(); });
  static std::once_flag registered;
  std::call_once(registered, [] {
    std::atexit(releaseAtExit);
    std::at_quick_exit(releaseAtExit);
  });
  std::lock_guard<std::mutex> lock(g_liveMutex);
  g_live = this;
}

RigPtt::~RigPtt() {
  {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (g_live == this) g_live = nullptr;
  }
  shutdown();
}

void RigPtt::reportTxState(qint16 state) {
  if (state == 1) setPtt(true);
  else if (state == 0) setPtt(false);
}

void RigPtt::setPtt(bool on) {
  if (m_shutDown) return;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->wanted = on;
  ++m_shared->wish;
  m_shared->confirmed = false;
  m_shared->changed.notify_all();
}

bool RigPtt::shutdown(int boundMs) {
  if (m_shutDown) return m_released;
  m_shutDown = true;
  Shared& s = *m_shared;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  std::unique_lock<std::mutex> lock(s.mutex);
  s.wanted = false;
  ++s.wish;
  s.stopping = true;
  s.changed.notify_all();
  if (s.mayBeKeyed && !s.finished && s.target.kind == RigTarget::Kind::Rigctld && !s.line.sendRelease()) {
    // The worker may be waiting for an answer, or for a connection that a frozen rigctld never
    // completes: PTT off goes to rigctld now, on the line kept for it (or, without one, on a
    // connection of its own), so that it is what rigctld reads next, whether it answers in time
    // or only when it runs again after the station has gone.
    const bool vfo = s.rigctldVfo;
    lock.unlock();
    ReleaseLine::sendReleaseOnce(s.target, vfo, std::min(boundMs / 4, kHandOverMs));
    lock.lock();
  }
  const bool finished = s.changed.wait_until(lock, deadline, [&] { return s.finished; });
  m_released = finished && s.released;
  if (!finished) {
    // The worker is inside a call the rig does not answer, or keeps failing to release: let it
    // end on its own (the program may be ending) and say so.
    s.abandon = true;
    s.changed.notify_all();
    lock.unlock();
    s.worker.detach();
  } else {
    lock.unlock();
    s.worker.join();
  }
  if (!m_released) s.tell("could not confirm that " + s.target.describe() + " released PTT within " + every(boundMs));
  return m_released;
}

RigPtt::Status RigPtt::status() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return {m_shared->wanted, m_shared->connected, m_shared->confirmed};
}
