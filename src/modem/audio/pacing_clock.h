// The modem's sample clock when no device paces it: the system clock, with a bounded catch-up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

/// Counts the samples [modem rate] due on the system clock since it was last restarted.
///
/// While the sound card's capture or the output's demand paces the chain, the worker restarts
/// this clock every tick; when neither does (the simulated band, a WAV file without a sound
/// card, devices gone or stalled), due() says how many samples the chain is to run now. Over any
/// run of calls they add up to the time since the restart times the rate, rounded down, however
/// the calls are spaced. After the thread was held up (a suspended machine) it catches up by at
/// most `maxCatchUpSeconds`, and runs at its pace again from there.
class PacingClock {
 public:
  using Clock = std::chrono::steady_clock;

  /// @param rateHz the modem's rate [Hz]; @param maxCatchUpSeconds [s] >= 0
  PacingClock(double rateHz, double maxCatchUpSeconds, Clock::time_point start);

  /// Counts from `now` afresh (another clock paced the chain until now).
  void restart(Clock::time_point now);
  /// Samples due at `now` since the last call (or restart); never negative.
  std::size_t due(Clock::time_point now);

 private:
  double m_rateHz;
  std::int64_t m_maxDue;  // [samples]
  Clock::time_point m_start;
  std::int64_t m_counted = 0;  // samples handed out since m_start
};
