// QPSK31's demodulator.
#include "dsp/qpsk_demodulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/qpsk_code.h"
#include "dsp/rx_plan.h"

namespace dsp {
namespace {
// The sideband choice: a mean over about 64 symbols (2 s at 31.25 Bd) of how much faster one
// decoder's metric grows than the other's; it must lead by this much per symbol to take over.
constexpr float kPreferenceAlpha = 1.0f / 64.0f;
constexpr float kSwitchMargin = 0.12f;
// The carrier loop, per symbol: phase and frequency gains (damping 0.9, settles in about 100
// symbols).
constexpr double kPhaseGain = 0.08;
constexpr double kFreqGain = 0.002;
// cos 4φ reads lower than BPSK's cos 2φ on a signal of the same S/N (its decision regions are
// half as wide) and the same on noise: twice it opens and holds the squelch near the decoding
// limit. Pure noise then prints about 0.5 characters a minute (1.6 times: 0.2, 2.5 times: 2.5).
constexpr float kQualityGain = 2.0f;
constexpr unsigned kLoopSettleSymbols = 24;
// The pull-in: a line this far over the mean of the other bins (noise alone: about 5 at most),
// looked for every kPullEvery symbols, held over two looks, and a rotation of at least
// kPullMinRad per symbol (0.1 Hz at 31.25 Bd) to act on.
constexpr double kPullStrength = 12.0;
constexpr unsigned kPullEvery = 16;
constexpr double kPullMinRad = 0.02;
constexpr double kPullAgreeRad = 0.03;  // two estimates in a row within this of each other
}  // namespace

QpskDemodulator::QpskDemodulator(const RxPlan& plan, int delay)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud),
      m_detector(plan.equaliserTaps, plan.beta, 4),
      m_beta(plan.beta),
      m_upper(delay),
      m_lower(delay) {}

void QpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
  m_upper.reset();
  m_lower.reset();
  m_freq = 0.0;
  m_carrierRad = 0.0;
  m_mix = {1.0f, 0.0f};
  m_mixCount = 0;
  m_preference = 0.0f;
  m_mirrored = false;
  m_symbols = 0;
  m_pullPos = m_pullFill = m_pullSince = 0;
  m_pullLast = 1e9;
}

void QpskDemodulator::setEqualiser(const std::vector<float>& taps) { m_detector = PskDetector(taps, m_beta, 4); }

void QpskDemodulator::branchMetrics(std::complex<float> c, bool mirrored, float out[4]) {
  if (mirrored) c = std::conj(c);
  out[0] = c.real();  // Re(c · conj(j^a))
  out[1] = c.imag();
  out[2] = -c.real();
  out[3] = -c.imag();
}

// A phase loop pulls in only a fraction of a hertz. What rotation is left shows as a spectral
// line in the symbols raised to the fourth power (the modulation taken off), found by a DFT over
// the last kPullSymbols symbols (4 s at 31.25 Bd): unambiguous within ±baud/8, and behind the
// matched filter, so it still stands well out of the noise at the decoding limit.
void QpskDemodulator::pullIn(std::complex<float> w) {
  const float p = std::norm(w);
  std::complex<float> z(0.0f, 0.0f);
  if (p > 0.0f) {
    const std::complex<float> w2 = w * w;
    z = w2 * w2 / p * (p > 4.0f ? 4.0f / p : 1.0f);  // |z| = |w|², at most 4: a start from silence reads huge
  }
  m_pullRing[m_pullPos] = z;
  m_pullPos = (m_pullPos + 1) % kPullSymbols;
  if (m_pullFill < kPullSymbols) ++m_pullFill;
  if (m_pullFill < kPullSymbols || ++m_pullSince < kPullEvery) return;
  m_pullSince = 0;
  // DFT at kPullSymbols bins of four times the rotation, -π to π.
  double best = 0.0, sum = 0.0;
  int bestBin = 0;
  double powers[kPullSymbols];
  for (int k = 0; k < static_cast<int>(kPullSymbols); ++k) {
    const int bin = k - static_cast<int>(kPullSymbols) / 2;
    const std::complex<float> step = std::polar(1.0f, static_cast<float>(-2.0 * M_PI * bin / kPullSymbols));
    std::complex<float> turn(1.0f, 0.0f), acc(0.0f, 0.0f);
    for (std::size_t n = 0; n < kPullSymbols; ++n) {
      acc += m_pullRing[(m_pullPos + n) % kPullSymbols] * turn;
      turn *= step;
    }
    powers[k] = std::norm(acc);
    sum += powers[k];
    if (powers[k] > best) {
      best = powers[k];
      bestBin = k;
    }
  }
  const double mean = (sum - best) / (kPullSymbols - 1);
  if (!(mean > 0.0) || best < kPullStrength * mean) {
    m_pullLast = 1e9;
    return;
  }
  const double l = powers[(bestBin + kPullSymbols - 1) % kPullSymbols];
  const double r = powers[(bestBin + 1) % kPullSymbols];
  const double den = l - 2.0 * best + r;
  const double frac = den < 0.0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
  const double rotation = 2.0 * M_PI * (bestBin - static_cast<int>(kPullSymbols) / 2 + frac) / kPullSymbols / 4.0;
  // Noise makes a line now and then, but seldom in the same place twice running.
  const bool held = std::abs(rotation - m_pullLast) < kPullAgreeRad;
  m_pullLast = rotation;
  if (!held || std::abs(rotation) < kPullMinRad) return;  // the phase loop has the rest
  m_freq += rotation;
  m_pullFill = 0;  // the symbols in hand were taken at the old frequency
  m_pullLast = 1e9;
}

bool QpskDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  // The tracked rotation comes off ahead of the matched filter: the equaliser that follows it
  // takes out the PSK31 pulse's overlap only on a signal that does not turn from one symbol to
  // the next (at 3 Hz off, 31.25 Bd, it would leave 0.15 rad of jitter: a QPSK signal has only
  // ±0.79 rad to spare).
  const std::complex<float> m = m_matched.step(x * m_mix);
  m_mix *= std::polar(1.0f, static_cast<float>(-m_freq / m_sync.samplesPerSymbol()));
  if (++m_mixCount >= 256) {
    m_mix /= std::abs(m_mix);
    m_mixCount = 0;
  }
  std::complex<float> z;
  if (!m_sync.step(m, &z)) return false;
  // The detector equalises and gives the phase scope its points; the tracking is this loop's.
  m_detector.setRotation(0.0);
  PskDecision d;
  if (!m_detector.step(z, &d)) return false;

  // Carrier phase and what is left of the frequency: a second-order loop on the symbols' phase
  // error to the nearest quarter turn (the fourth power takes the modulation off).
  const std::complex<float> c = d.symbol * std::complex<float>(std::polar(1.0, -m_carrierRad));
  const std::complex<float> c2 = c * c;
  const float err = std::norm(c) > 0.0f ? 0.25f * std::arg(c2 * c2) : 0.0f;
  m_carrierRad = std::remainder(m_carrierRad + kPhaseGain * err, 2.0 * M_PI);
  m_freq += kFreqGain * err;
  pullIn(d.symbol);

  float upper[4], lower[4];
  branchMetrics(c, false, upper);
  branchMetrics(c, true, lower);
  const int bitUpper = m_upper.step(upper);
  const int bitLower = m_lower.step(lower);
  m_preference += kPreferenceAlpha * ((m_upper.lastGain() - m_lower.lastGain()) - m_preference);
  if (!m_mirrored && m_preference < -kSwitchMargin) m_mirrored = true;
  if (m_mirrored && m_preference > kSwitchMargin) m_mirrored = false;

  // Quality against the tracked carrier (no reference noise), cos 4φ, scaled so that a signal
  // at the decoding limit reads as a BPSK signal there does: the squelch's thresholds hold.
  const float cn = std::norm(c);
  s->quality = cn > 0.0f ? kQualityGain * (c2 * c2).real() / (cn * cn) : 0.0f;
  s->power = std::norm(z);
  s->phasor = d.phasor;
  s->line = d.quadrant == 2 ? LinePattern::Reversal : d.quadrant == 0 ? LinePattern::Steady : LinePattern::Other;
  // The first decisions after a reset come from symbols the carrier loop had not locked on yet.
  if (m_symbols < static_cast<unsigned>(m_upper.delay()) + kLoopSettleSymbols) ++m_symbols;
  s->bit = m_symbols < static_cast<unsigned>(m_upper.delay()) + kLoopSettleSymbols ? -1 : m_mirrored ? bitLower : bitUpper;
  s->bitAge = static_cast<unsigned>(m_upper.delay());
  return true;
}

}  // namespace dsp
