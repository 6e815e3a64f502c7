// QPSK31's demodulator.
#include "dsp/psk/qpsk_demodulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/psk/qpsk_code.h"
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
// ...the frequency gain narrowing to kNarrowFreqGain (damping 1.8) as the code's fit (m_fitMean)
// goes from kNarrowFitFrom to kNarrowFitTo: once the signal is held, the noise the wide gain lets
// into the frequency walks the carrier phase off by tenths of a radian over a second or two, which
// near the decoding limit costs characters (at -13 dB in 2500 Hz, over 100 overs: our own QPSK31
// CER 0.88 -> 0.66 %, another program's 1.00 -> 0.94 %; narrow from the start, that program's
// overs lost their first words while the loop pulled in).
constexpr double kNarrowFreqGain = 0.0005;
constexpr double kNarrowFitFrom = 0.4;
constexpr double kNarrowFitTo = 0.7;
// ...the frequency gain times kFreqTrustPerFit times the code's fit (m_fitMean), from
// kFreqTrustMin on noise to 1 from a fit of 0.25 (the signal at -13 dB in 2500 Hz fits 0.3 to
// 0.8). At -13 dB, over 90 seeds of another program's over: CER 1.39 -> 0.98 %, the first
// line losing three characters in a row on 12 seeds -> none.
constexpr double kFreqTrustPerFit = 4.0;
constexpr double kFreqTrustMin = 0.25;
// The squelch's quality: how well the code fits the signal, the growth of the decoder's best
// metric in a symbol over that symbol's magnitude (about the cosine of its phase error against
// the best path; no level to estimate, so a signal that comes up out of the noise reads no
// better than it is). About 1 on a clean signal; on pure noise the best of the decoder's paths
// still makes kNoiseFit of it (measured, bench/dsp). Scaled to read 0 on noise and 1 on a clean
// signal: over the squelch's 48-symbol average the signal at -12.5 dB in 2500 Hz reads 0.76,
// 11 times the noise's scatter above it (cos 4φ, the phase's own quality: 4.6 times), and it
// tells a signal a quarter turn a symbol off (a frequency baud/4 wrong, which cos 4φ cannot
// see) from one on frequency.
constexpr float kNoiseFit = 0.701f;
constexpr unsigned kFitSettleSymbols = 16;      // no quality until the decoder has this many in hand
constexpr float kFitPowerAlpha = 1.0f / 32.0f;  // the symbols' mean power, for the decoder's scale
constexpr unsigned kLoopSettleSymbols = 24;
// The pull-in: a line this far over the mean of the other bins (noise alone: about 5), looked
// for every kPullEvery symbols, held over two looks, and a rotation of at least kPullMinRad per
// symbol (0.1 Hz at 31.25 Bd) to act on. At -12.5 dB in 2500 Hz the signal's line stands 5 to
// 15 times over the rest: 7 pulls in within seconds (12 took half a minute); a noise line that
// passes moves the rotation by at most baud/8, and the signal's own line pulls it back.
constexpr double kPullStrength = 7.0;
constexpr unsigned kPullEvery = 16;
constexpr double kPullMinRad = 0.02;
constexpr double kPullAgreeRad = 0.03;  // two estimates in a row within this of each other
constexpr float kPullFitLocked = 0.3f;  // the squelch's quality, averaged: the code fits
// A pull made before a signal began is undone when the last symbols (about 8) carry this many
// times the power of those it was made on: noise alone does so once in years.
constexpr float kPullRecentAlpha = 1.0f / 8.0f;
constexpr float kPullStepRatio = 3.0f;
}  // namespace

QpskDemodulator::QpskDemodulator(const RxPlan& plan, int delay)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud),
      m_detector(plan.equaliserTaps, plan.beta, 4),
      m_beta(plan.beta),
      m_upper(delay),
      m_lower(delay),
      m_odd(delay) {
  // The receiver's decimator (its stop band as RxEngine builds it) and band-pass ahead of us,
  // and on average half a block of the receiver's, which it mixes before it filters.
  constexpr double kDecimatorStopDb = 70.0;
  constexpr double kReceiverBlock = 256.0;  // input samples
  const double inputRate = plan.channelRateHz * plan.decimation;
  const std::size_t decimatorTaps =
      firdesign::lowpass(inputRate, plan.decimatorCutoffHz, plan.decimatorTransitionHz, kDecimatorStopDb).size();
  const double lead = 0.5 * static_cast<double>(decimatorTaps - 1) / plan.decimation +
                      0.5 * static_cast<double>(plan.bpfTaps.size() - 1) + 0.5 * kReceiverBlock / plan.decimation;
  m_delaySamples = static_cast<unsigned>(std::lround(lead));
}

void QpskDemodulator::shiftRotation(double rad) {
  if (m_pendingCount == kMaxPending) {  // far more moves than a filter's delay holds: the oldest now
    m_freq -= m_pending[0].rad;
    m_pendingRad -= m_pending[0].rad;
    for (std::size_t i = 1; i < m_pendingCount; ++i) m_pending[i - 1] = m_pending[i];
    --m_pendingCount;
  }
  m_pending[m_pendingCount++] = {m_samples + m_delaySamples, rad};
  m_pendingRad += rad;
}

void QpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
  m_upper.reset();
  m_lower.reset();
  m_freq = 0.0;
  m_pendingCount = 0;
  m_pendingRad = 0.0;
  m_samples = 0;
  m_carrierRad = 0.0;
  m_mix = {1.0f, 0.0f};
  m_mixCount = 0;
  m_preference = 0.0f;
  m_mirrored = false;
  m_odd.reset();
  m_oddPreference = 0.0f;
  m_oddTurn = 0;
  m_symbols = 0;
  m_fitPower = 0.0f;
  m_fitCount = 0;
  m_fitMean = 0.0f;
  m_pullPos = m_pullFill = m_pullSince = 0;
  m_pullLast = 1e9;
  m_pullUnsure = 0.0;
  m_pulledOnPower = m_recentPower = 0.0f;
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
void QpskDemodulator::pullIn(std::complex<float> w, float rawPower) {
  const float p = std::norm(w);
  std::complex<float> z(0.0f, 0.0f);
  if (p > 0.0f) {
    const std::complex<float> w2 = w * w;
    z = w2 * w2 / p * (p > 4.0f ? 4.0f / p : 1.0f);  // |z| = |w|², at most 4: a start from silence reads huge
  }
  m_pullRing[m_pullPos] = z;
  m_pullPower[m_pullPos] = rawPower;
  m_pullPos = (m_pullPos + 1) % kPullSymbols;
  // A pull made on noise leaves the loop that far off when a signal begins, and the signal's own
  // line pulls it back only once a whole ring of its symbols is in hand (2 s at 31.25 Bd): the
  // first words decode wrong. A signal beginning after the pull (the last symbols far stronger
  // than those it was made on) takes it back at once. The powers are the symbols' own, ahead of
  // the detector's scaling: that follows a signal's start within some 50 symbols, and the start
  // of one at -10 dB in 2500 Hz read only 2.6 times the noise's there (a pull on noise 3 Hz off
  // stayed, and its first words were lost, with AFC on and off).
  m_recentPower += kPullRecentAlpha * (rawPower - m_recentPower);
  if (m_fitMean > kPullFitLocked) m_pullUnsure = 0.0;
  if (m_pullUnsure != 0.0 && m_recentPower > kPullStepRatio * m_pulledOnPower) {
    m_freq -= m_pullUnsure;
    m_pullUnsure = 0.0;
    m_pullFill = 0;
    m_pullLast = 1e9;
  }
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
  // While the code fits, the frequency is right: a line elsewhere is the noise's (the looks
  // overlap, so one noise line can pass for held).
  if (m_fitMean > kPullFitLocked) return;
  m_freq += rotation;
  m_pullUnsure += rotation;
  float sumPower = 0.0f;
  for (float v : m_pullPower) sumPower += v;
  m_pulledOnPower = sumPower / static_cast<float>(kPullSymbols);
  m_pullFill = 0;  // the symbols in hand were taken at the old frequency
  m_pullLast = 1e9;
}

bool QpskDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  // The tracked rotation comes off ahead of the matched filter: the equaliser that follows it
  // takes out the PSK31 pulse's overlap only on a signal that does not turn from one symbol to
  // the next (at 3 Hz off, 31.25 Bd, it would leave 0.15 rad of jitter: a QPSK signal has only
  // ±0.79 rad to spare).
  ++m_samples;
  std::size_t arrived = 0;
  while (arrived < m_pendingCount && m_pending[arrived].due <= m_samples) {
    m_freq -= m_pending[arrived].rad;
    m_pendingRad -= m_pending[arrived].rad;
    ++arrived;
  }
  if (arrived > 0) {
    for (std::size_t i = arrived; i < m_pendingCount; ++i) m_pending[i - arrived] = m_pending[i];
    m_pendingCount -= arrived;
    if (m_pendingCount == 0) m_pendingRad = 0.0;  // no rounding left over
  }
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
  // The symbol at unit mean power. The detector's own scaling starts from nothing after a reset
  // and takes some 100 symbols to settle, which the squelch's quality (below) would read as a
  // signal far stronger than it is, then far weaker; this mean holds from the first symbol.
  const std::complex<float> w = d.symbol * std::sqrt(m_detector.meanPower());
  ++m_fitCount;
  m_fitPower += std::max(1.0f / static_cast<float>(m_fitCount), kFitPowerAlpha) * (std::norm(w) - m_fitPower);
  const std::complex<float> u = m_fitPower > 0.0f ? w / std::sqrt(m_fitPower) : std::complex<float>(0.0f, 0.0f);
  const std::complex<float> c = u * std::complex<float>(std::polar(1.0, -m_carrierRad));
  const std::complex<float> c2 = c * c;
  const float err = std::norm(c) > 0.0f ? 0.25f * std::arg(c2 * c2) : 0.0f;
  m_carrierRad = std::remainder(m_carrierRad + kPhaseGain * err, 2.0 * M_PI);
  // The frequency follows the phase errors as far as the code fits the signal: on noise the errors
  // are random, and at the full gain the frequency would wander some 0.015 rad a symbol (0.08 Hz)
  // in ten seconds of it, which a signal then starting near the decoding limit paid for with its
  // first words while the loop came back.
  const double trust = std::clamp(kFreqTrustPerFit * static_cast<double>(m_fitMean), kFreqTrustMin, 1.0);
  const double narrow =
      std::clamp((static_cast<double>(m_fitMean) - kNarrowFitFrom) / (kNarrowFitTo - kNarrowFitFrom), 0.0, 1.0);
  m_freq += (kFreqGain + narrow * (kNarrowFreqGain - kFreqGain)) * trust * err;
  pullIn(d.symbol, std::norm(w));

  float upper[4], lower[4];
  branchMetrics(c, false, upper);
  branchMetrics(c, true, lower);
  const int bitUpper = m_upper.step(upper);
  const int bitLower = m_lower.step(lower);
  m_preference += kPreferenceAlpha * ((m_upper.lastGain() - m_lower.lastGain()) - m_preference);
  if (!m_mirrored && m_preference < -kSwitchMargin) m_mirrored = true;
  if (m_mirrored && m_preference > kSwitchMargin) m_mirrored = false;

  // A quarter turn a symbol off. The fourth power cannot see it, but the code can: a third
  // decoder takes the symbols turned back a quarter turn more each symbol, and when it fits
  // better than the one in use the rotation moves by a quarter turn a symbol (baud/4). Which
  // way is not for the code to tell (a half turn a symbol only inverts the bits, and fits as
  // well): towards the carrier; a signal on the far side is then baud/2 off, which the
  // receiver's look at the spectrum puts right.
  static const std::complex<float> kBack[4] = {{1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}};
  float odd[4];
  branchMetrics((m_mirrored ? std::conj(c) : c) * kBack[m_oddTurn], false, odd);
  m_oddTurn = (m_oddTurn + 1) & 3;
  m_odd.step(odd);
  const float inUse = m_mirrored ? m_lower.lastGain() : m_upper.lastGain();
  m_oddPreference += kPreferenceAlpha * ((m_odd.lastGain() - inUse) - m_oddPreference);
  if (m_oddPreference > kSwitchMargin) {
    m_freq += m_freq > 0.0 ? -0.5 * M_PI : 0.5 * M_PI;
    m_oddPreference = 0.0f;
    m_odd.reset();
  }

  // The first decisions after a reset come from symbols the carrier loop had not locked on yet.
  if (m_symbols < static_cast<unsigned>(m_upper.delay()) + kLoopSettleSymbols) ++m_symbols;
  // Until the decoder has a few constraint lengths in hand every path fits: no quality yet.
  const float growth = m_mirrored ? m_lower.lastGain() : m_upper.lastGain();
  const float magnitude = std::abs(c);
  s->quality =
      m_symbols > kFitSettleSymbols && magnitude > 1e-3f ? (growth / magnitude - kNoiseFit) / (1.0f - kNoiseFit) : 0.0f;
  m_fitMean += kPreferenceAlpha * (s->quality - m_fitMean);

  s->power = std::norm(z);
  s->phasor = d.phasor;
  s->line = d.quadrant == 2 ? LinePattern::Reversal : d.quadrant == 0 ? LinePattern::Steady : LinePattern::Other;
  s->bit = m_symbols < static_cast<unsigned>(m_upper.delay()) + kLoopSettleSymbols ? -1
           : m_mirrored                                                            ? bitLower
                                                                                   : bitUpper;
  s->bitAge = static_cast<unsigned>(m_upper.delay());
  return true;
}

}  // namespace dsp
