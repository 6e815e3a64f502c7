// BPSK's demodulator.
#include "dsp/psk/bpsk_demodulator.h"

#include "dsp/rx_plan.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {
constexpr double kLateSeconds = 0.4;  // at most, of the soft Varicode decoding
constexpr float kIdlePenalty = 6.0f;  // the soft Varicode decoding's cost of an idle run inside text [log-likelihood]
constexpr float kNoiseAlpha = 1.0f / 64.0f;
// Of the symbols' mean power (of the carrier's, where weighed again). Low: at ten times this, a
// strong signal's symbols deep in a fade came out doubtful (and the receiver does not print what
// it is unsure of, see DemodSymbol::sureness).
constexpr float kNoiseFloor = 0.002f;
constexpr float kTiny = 1e-30f;
constexpr float kWindowAverage = 1.0f / 32.0f;    // the windows' errors, averaged over about 32 symbols
constexpr float kCarrierAverage = 1.0f / 128.0f;  // the carrier's mean power, over about 4 s at 31.25 Bd
// The carrier's phase turning over between two symbols costs this much [log-likelihood] at the
// carrier's mean power, less in proportion as the carrier fades.
constexpr float kSlipCost = 10.0f;
// Under this share of its mean power the carrier is in a fade: there it may turn faster than the
// neighbours show, and the detector's own decision (from the symbols just before) counts too,
// with this weight.
constexpr float kFadeShare = 0.5f;
constexpr float kFadeBitWeight = 0.2f;
// Only while the noise across the decided phase is under kSoftNoiseOn of the symbols' power, and
// until it passes kSoftNoiseOff: on a signal swamped by a stronger neighbour the rules would make
// words of what is no text. In white noise the share is 0.2 to 0.3 at -13 dB in 2500 Hz (and
// 0.3 at -15 dB): with one threshold there, the rules came and went near the decoding limit
// (CER 8.1 % at -14 dB, 5.9 % with the two; next to a neighbour 20 to 30 dB stronger 40 to
// 90 Hz away, where three characters in four are lost either way, a few points up or down).
constexpr float kSoftNoiseOn = 0.3f;
constexpr float kSoftNoiseOff = 0.45f;
constexpr unsigned kShareSettleSymbols = 192;  // three time constants of the detector's share (kNoiseAlpha)
// The timing line's time constant [symbols]. Near the decoding limit its jitter costs characters:
// over 60 overs of another program's BPSK31 at -13 dB in 2500 Hz, CER 3.01 % with 24, 2.63 % with
// 96, 2.61 % with 128 (a clock 50 ppm off moves the symbol instants 0.3 % of a symbol in that time).
constexpr double kTimingSymbols = 96.0;
// ...up to this speed. Faster, the long line let the squelch print what it made of pure noise now
// and then (at 62.5 Bd 11 characters in 24 hours of noise, none with the short line), and the
// speeds above 31.25 Bd keep the short one.
constexpr double kLongTimingMaxBaud = 40.0;
constexpr double kShortTimingSymbols = 24.0;
}  // namespace

BpskDemodulator::BpskDemodulator(const RxPlan& plan)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud, plan.baud > kLongTimingMaxBaud ? kShortTimingSymbols : kTimingSymbols),
      m_detector(plan.equaliserTaps, plan.beta),
      m_beta(plan.beta),
      m_powers(plan.equaliserTaps.size() / 2 + 1, 0.0f),
      m_matchedHist(m_powers.size()),
      m_lateSymbols(std::clamp(static_cast<int>(std::lround(kLateSeconds * plan.baud)), 2, kLate)),
      m_soft(m_lateSymbols, kIdlePenalty) {
  setIsi(plan.equaliserTaps);
}

void BpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
  m_soft.reset();
  m_noiseShare = 1.0f;
  m_toldShare = -1.0f;
  m_softOn = false;
  m_noise = 0.0f;
  m_carrierPower = 0.0f;
  m_windowError.fill(0.0f);
  m_window = kWindows - 1;
  m_sign = 1;
  m_turned = 0.0;
  m_around.fill(Around{});
  m_aroundPos = 0;
  m_count = 0;
  m_late.fill(Late{});
  m_latePos = 0;
  m_timing = m_unwrapped = 0.0;
  std::fill(m_powers.begin(), m_powers.end(), 0.0f);
  std::fill(m_matchedHist.begin(), m_matchedHist.end(), std::complex<float>(0.0f, 0.0f));
}

void BpskDemodulator::restart(float noiseShare) {
  reset();
  m_noiseShare = noiseShare;
  m_toldShare = noiseShare;
  m_softOn = noiseShare < kSoftNoiseOff;
}

void BpskDemodulator::setEqualiser(const std::vector<float>& taps) {
  m_detector = PskDetector(taps, m_beta);
  setIsi(taps);
}

void BpskDemodulator::setIsi(const std::vector<float>& equaliser) {
  // The equaliser undoes the pulse: the pulse's response is its inverse, taken over the
  // frequencies of a symbol-spaced response (the equaliser is symmetric, its response real).
  constexpr int kPoints = 64;
  const int half = static_cast<int>(equaliser.size() / 2);
  m_isi.fill(0.0f);
  for (int n = 0; n < kPoints; ++n) {
    const double w = 2.0 * M_PI * n / kPoints;
    double g = 0.0;
    for (int i = 0; i < static_cast<int>(equaliser.size()); ++i)
      g += equaliser[static_cast<std::size_t>(i)] * std::cos(w * (i - half));
    if (!(g > 0.0)) {  // no inverse: leave the matched-filter symbols out
      m_isi.fill(0.0f);
      return;
    }
    for (std::size_t m = 0; m < m_isi.size(); ++m)
      m_isi[m] += static_cast<float>(std::cos(w * static_cast<double>(m + 1)) / g / kPoints);
  }
}

BpskDemodulator::Weight BpskDemodulator::weigh(const Around& centre) {
  // The means start as plain means of what came so far (m_count - kAhead symbols weighed).
  const auto mean = [&](float alpha) {
    return std::max(alpha, 1.0f / static_cast<float>(m_count - static_cast<unsigned>(kAhead)));
  };
  // The carrier at the centre symbol: the mean of its neighbours' phasors, as many on each side
  // (the tracked turning's error then cancels at the centre). Each window's error at predicting
  // the centre itself is kept; the best of late weighs the symbol.
  const std::size_t mid = (m_aroundPos + kAhead) % kSpan;
  std::complex<float> sum{0.0f, 0.0f};
  std::complex<float> carrier[kWindows];
  for (int j = 1, w = 0; j <= kAhead; ++j) {
    sum += m_around[(mid + static_cast<std::size_t>(j)) % kSpan].carrier +
           m_around[(mid + kSpan - static_cast<std::size_t>(j)) % kSpan].carrier;
    if (j == kHalfWidths[w]) carrier[w++] = sum / (2.0f * static_cast<float>(j));
  }
  const std::complex<float> c = carrier[m_window];
  int best = 0;
  for (int i = 0; i < kWindows; ++i) {
    m_windowError[i] += mean(kWindowAverage) * (std::norm(centre.carrier - carrier[i]) - m_windowError[i]);
    if (m_windowError[i] < m_windowError[best]) best = i;
  }
  m_window = best;
  // The symbol is weighed as the matched filter gave it, with its neighbours' share taken off
  // as their phases, decided against the same carrier, show it: the equaliser takes that share
  // out too, but lets 6 % more noise through (0.26 dB). At -13 dB in 2500 Hz, over 100 overs:
  // characters of the first line lost 99 -> 74 on another program's BPSK31 (CER 2.27 -> 2.19 %),
  // 97 -> 75 on our own (CER 2.19 -> 2.33 %, within the scatter of the first word's decisions).
  std::complex<float> isi{0.0f, 0.0f};
  for (std::size_t m = 1; m <= m_isi.size(); ++m) {
    for (const std::size_t k : {(mid + m) % kSpan, (mid + kSpan - m) % kSpan}) {
      const float sign = (m_around[k].z * std::conj(c)).real() >= 0.0f ? 1.0f : -1.0f;
      isi += m_isi[m - 1] * sign * c;
    }
  }
  const std::complex<float> z = centre.matched - isi;
  // Log-likelihood ratio of the symbol's phase: 4 Re(z c*) / noise; it falls with the square of
  // the level in a fade. The noise is what is left of each symbol with its phase and the
  // carrier taken off.
  const float y = (z * std::conj(c)).real();
  const float a = y >= 0.0f ? 1.0f : -1.0f;
  m_noise += mean(kNoiseAlpha) * (std::norm(z - a * c) - m_noise);
  m_carrierPower += mean(kCarrierAverage) * (std::norm(c) - m_carrierPower);
  Weight wt;
  wt.llr = 4.0f * y / std::max({m_noise, kNoiseFloor * m_carrierPower, kTiny});
  if (m_carrierPower > 0.0f) {
    const float share = std::norm(c) / m_carrierPower;
    wt.slip = kSlipCost * share;
    wt.fading = share < kFadeShare;
  } else {
    wt.slip = 0.0f;
  }
  return wt;
}

bool BpskDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  const std::complex<float> m = m_matched.step(x);
  std::complex<float> z;
  if (!m_sync.step(m, &z)) return false;
  // The detector decides the symbol in the middle of its equaliser: its power is that one's.
  for (std::size_t i = m_powers.size() - 1; i > 0; --i) m_powers[i] = m_powers[i - 1];
  if (!m_powers.empty()) m_powers[0] = std::norm(z);
  for (std::size_t i = m_matchedHist.size() - 1; i > 0; --i) m_matchedHist[i] = m_matchedHist[i - 1];
  if (!m_matchedHist.empty()) m_matchedHist[0] = z;
  PskDecision d;
  if (!m_detector.step(z, &d)) return false;
  s->quality = d.quality;
  s->power = m_powers.empty() ? std::norm(z) : m_powers.back();
  s->phasor = d.phasor;
  s->line = d.bit ? LinePattern::Steady : LinePattern::Reversal;
  s->bit = d.bit;
  s->bitAge = 0;
  m_noiseShare += kNoiseAlpha * (2.0f * d.phasor.imag() * d.phasor.imag() - m_noiseShare);

  // The detector decides each symbol from those before it. Weighed again from its neighbours on
  // both sides, a symbol meets a carrier reference with half the noise, and a symbol decided
  // wrong is one doubt (its two bits) for the text's rules to settle, not two.
  if (!d.bit) m_sign = -m_sign;
  m_turned = std::remainder(m_turned + m_detector.rotation(), 2.0 * M_PI);
  const std::complex<float> unturn(static_cast<float>(std::cos(m_turned)), static_cast<float>(-std::sin(m_turned)));
  Around& newest = m_around[m_aroundPos];
  newest.z = d.symbol * std::sqrt(m_detector.meanPower()) * unturn;
  newest.carrier = static_cast<float>(m_sign) * newest.z;
  newest.matched = (m_matchedHist.empty() ? z : m_matchedHist.back()) * unturn;
  newest.late = {*s, m_sync.timing(), m_sync.unwrappedTiming()};
  m_aroundPos = (m_aroundPos + 1) % kSpan;
  if (m_count < kCounted) ++m_count;
  if (m_count <= static_cast<unsigned>(kAhead)) return false;
  const Around& centre = m_around[(m_aroundPos + kAhead) % kSpan];
  const Weight weight = weigh(centre);

  // Varicode's rules (no "00" inside a character, no word outside the table, rarely an idle
  // run inside text) settle a doubtful symbol the plain decisions would split a character on;
  // in a fade the symbols are doubtful several at a time. The bits come out m_lateSymbols late,
  // the rest of each symbol (its power and quality, which the receiver's squelch and fade rules
  // read) with them.
  m_late[m_latePos] = centre.late;
  m_late[m_latePos].symbol.sureness = std::abs(weight.llr);
  m_latePos = (m_latePos + 1) % static_cast<std::size_t>(m_lateSymbols + 1);
  int c = -1;
  // In a fade the detector's decision counts too (its straight-line prediction follows a
  // carrier that turns fast): log-likelihood ratio of the bit, 4 Re(w r*) / noise.
  const DemodSymbol& seen = centre.late.symbol;
  const float bitLlr = weight.fading ? kFadeBitWeight * 4.0f * std::abs(seen.phasor) * seen.phasor.real() /
                                           std::max(kNoiseFloor, m_noiseShare)
                                     : 0.0f;
  const int bit = m_soft.step(weight.llr, weight.slip, &c, bitLlr);
  if (bit < 0) return false;
  const Late& late = m_late[m_latePos];  // the oldest: m_lateSymbols before the newest
  *s = late.symbol;
  m_timing = late.timing;
  m_unwrapped = late.unwrapped;
  // The detector's share takes seconds to settle after a reset (it starts from the noise's, or
  // from a guess, and follows slowly); until then the noise the weighing finds against the carrier
  // from both sides (a plain mean from the first symbol) decides. Without it the soft decoding
  // came on some 8 s into an over at -13 dB in 2500 Hz: the first line went by the plain
  // decisions (over 100 overs of another program's BPSK31, CER 2.39 -> 2.19 %, characters of the
  // first line lost 118 -> 74; our own 2.52 -> 2.33 %, 118 -> 75).
  // After a restart told the noise on the signal (measured on its own symbols), that decides
  // while the plain mean still holds the noise before the signal (the replay starts ahead of
  // it): the first words went by the plain decisions (over 100 overs of another program's
  // BPSK31 at -13 dB, characters of the first line lost 59 -> 51; our own 61 -> 49).
  float share = m_count < kShareSettleSymbols ? m_noise / std::max(m_carrierPower, kTiny) : m_noiseShare;
  if (m_count < kShareSettleSymbols && m_toldShare >= 0.0f) share = std::min(share, m_toldShare);
  if (share < kSoftNoiseOn) m_softOn = true;
  if (share > kSoftNoiseOff) m_softOn = false;
  if (m_softOn) {
    s->bit = bit;
    s->line = bit ? LinePattern::Steady : LinePattern::Reversal;
  }
  return true;
}

}  // namespace dsp
