// RTTY's character rhythm.
#include "dsp/rtty/rtty_rhythm.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {

// A start within kWindowBits of where the rhythm has it due takes a share of its own
// measurement, the rest from the rhythm; the shares never fall below these (so that the rhythm
// keeps following a sender's drift; at -8 dB the flywheel's timing is worth 5 % CER against 11 %
// at 0.3).
constexpr double kFlywheelGain = 0.05;
constexpr double kDriftGain = 0.005;
// The period is known to this share before a sender shows its own (a clock 1 % off is 0.075
// bits a character); a start is measured to kTimingStartBits at first, then to what the
// residuals show: over some 5 characters (kTimingAlpha) to tell a sender that keeps no rhythm
// at once, over some 20 (kTimingSlowAlpha) for how far a start follows its own crossings off the
// rhythm otherwise (the noise in a short mean of the residuals would pass for the sender's own
// irregularity and pull each start off; a sender whose phase jumps at each change of tone loses
// much more to a start a few hundredths of a bit off than one that keeps its phase).
constexpr double kPeriodSpread = 0.01;
constexpr double kTimingStartBits = 0.1;
constexpr double kTimingAlpha = 0.2;
constexpr double kTimingSlowAlpha = 0.05;
// A sender whose starts scatter more than this about its rhythm (idle mark between characters)
// is framed from each start crossing as it comes, the rhythm only a guide to the timing.
constexpr double kIrregularBits = 0.15;
// The period lies within these many bits (stop bits of 1 to 2 bits and a little beyond).
constexpr double kShortestBits = 6.8;
constexpr double kLongestBits = 8.8;

}  // namespace

void RttyRhythm::reset(double sps) {
  m_period = 7.5 * sps;
  m_periodVote = 0.0;
  m_periodVotes = 0;
  m_irregular = false;
  m_timingVar = kTimingStartBits * kTimingStartBits * sps * sps;
  m_timingVarSlow = m_timingVar;
  m_covTT = m_timingVar;
  m_covTP = 0.0;
  m_covPP = (kPeriodSpread * m_period) * (kPeriodSpread * m_period);
}

void RttyRhythm::restart() {
  m_covTT = m_timingVar;
  m_covTP = 0.0;
}

void RttyRhythm::nudge(double samples, double bit) {
  m_period = std::clamp(m_period + samples, kShortestBits * bit, kLongestBits * bit);
}

double RttyRhythm::nominal(double bit, double sps) const {
  // What a character in this rhythm would take at our clock: the rest is the sender's clock.
  const double bits = m_period / bit;
  const double standard = std::round(2.0 * bits) / 2.0;
  return (std::abs(bits - standard) < 0.1 && standard >= 7.0 && standard <= 8.0 ? standard : bits) * sps;
}

bool RttyRhythm::follow(double gap, double bit, int count, double measuredVar, double* start, double* own) {
  const double s = bit;
  const double residual = gap - m_period;
  if (std::abs(residual) < kWindowBits * s) {
    // Where the starts are due and how far apart: the period with a prior spread of
    // kPeriodSpread, so that a new signal, a sender with other stop bits or another clock shows
    // its period within a few clean characters and a weak one keeps close to what it had. What
    // the residuals hold beyond the measure and the prediction is the sender's own irregularity
    // (a typist slower than the line, a sender timing its characters in blocks of audio). This
    // character's start is its place in the rhythm, or its crossings as far as the sender is
    // irregular and they are sure.
    const double ptt = m_covTT + 2.0 * m_covTP + m_covPP, ptp = m_covTP + m_covPP, ppp = m_covPP;
    if (count > 1) {
      m_timingVar += kTimingAlpha * (residual * residual - m_timingVar);
      m_timingVarSlow += kTimingSlowAlpha * (residual * residual - m_timingVarSlow);
    }
    const double fast = std::max(0.0, m_timingVar - ptt - measuredVar);
    m_irregular = fast > kIrregularBits * kIrregularBits * s * s;
    const double jitter = m_irregular ? fast : std::max(0.0, m_timingVarSlow - ptt - measuredVar);
    const double r = jitter + measuredVar;
    const double gain = std::max(kFlywheelGain, ptt / (ptt + r));
    const double gainP = std::clamp(ptp / (ptt + r), kDriftGain, 1.0);
    *own = std::max(kFlywheelGain, (ptt + jitter) / (ptt + jitter + measuredVar));
    *start += (*own - 1.0) * residual;
    m_period = std::clamp(m_period + gainP * residual, kShortestBits * s, kLongestBits * s);
    m_covTT = (1.0 - gain) * ptt;
    m_covTP = (1.0 - gain) * ptp;
    m_covPP = std::max(ppp - gainP * ptp, 0.0);
    m_periodVotes = 0;
    return true;
  }
  if (count > 1 && gap > kShortestBits * s && gap < kLongestBits * s) {
    if (m_periodVotes > 0 && std::abs(gap - m_periodVote) < 0.15 * s) {
      // 7, 7.5 or 8 bits, as most senders' stop bits make it, when the gaps are that near it.
      const double mean = 0.5 * (gap + m_periodVote);
      const double standard = std::clamp(std::round(2.0 * mean / s) / 2.0, 7.0, 8.0) * s;
      m_period = std::abs(mean - standard) >= 0.15 * s ? mean : standard;
      m_covPP = 0.25 * m_timingVar;
      m_covTT = m_timingVar;
      m_covTP = 0.0;
      m_periodVotes = 0;
    } else {
      m_periodVote = gap;
      m_periodVotes = 1;
    }
  }
  return false;
}

}  // namespace dsp
