// The modem's sample clock on the system clock: samples due since the last restart.
#include "modem/audio/pacing_clock.h"

PacingClock::PacingClock(double rateHz, double maxCatchUpSeconds, Clock::time_point start)
    : m_rateHz(rateHz), m_maxDue(static_cast<std::int64_t>(maxCatchUpSeconds * rateHz)), m_start(start) {}

void PacingClock::restart(Clock::time_point now) {
  m_start = now;
  m_counted = 0;
}

std::size_t PacingClock::due(Clock::time_point now) {
  const auto target = static_cast<std::int64_t>(std::chrono::duration<double>(now - m_start).count() * m_rateHz);
  std::int64_t due = target - m_counted;
  if (due > m_maxDue) {
    // Held up: what is older than the catch-up is let go.
    m_counted = target - m_maxDue;
    due = m_maxDue;
  }
  if (due < 0) due = 0;
  m_counted += due;
  return static_cast<std::size_t>(due);
}
