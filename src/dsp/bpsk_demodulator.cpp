// BPSK's demodulator.
#include "dsp/bpsk_demodulator.h"

#include "dsp/rx_plan.h"

#include <algorithm>
#include <cmath>

namespace dsp {
namespace {
constexpr double kLateSeconds = 0.3;
constexpr float kIdlePenalty = 3.0f;  // of the soft Varicode decoding [log-likelihood]
constexpr float kNoiseAlpha = 1.0f / 64.0f;
constexpr float kNoiseFloor = 0.02f;
// Only while the noise across the decided phase is under this share of the symbols' power: on a
// signal swamped by a stronger neighbour the rules would make words of what is no text.
constexpr float kSoftNoiseMax = 0.3f;
}  // namespace

BpskDemodulator::BpskDemodulator(const RxPlan& plan)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud),
      m_detector(plan.equaliserTaps, plan.beta),
      m_beta(plan.beta),
      m_powers(plan.equaliserTaps.size() / 2 + 1, 0.0f),
      m_lateSymbols(std::clamp(static_cast<int>(std::lround(kLateSeconds * plan.baud)), 2, kLate)),
      m_soft(m_lateSymbols, kIdlePenalty) {}

void BpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
  m_soft.reset();
  m_noiseShare = 1.0f;
  m_late.fill(Late{});
  m_latePos = 0;
  m_timing = m_unwrapped = 0.0;
  std::fill(m_powers.begin(), m_powers.end(), 0.0f);
}

void BpskDemodulator::setEqualiser(const std::vector<float>& taps) { m_detector = PskDetector(taps, m_beta); }

bool BpskDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  const std::complex<float> m = m_matched.step(x);
  std::complex<float> z;
  if (!m_sync.step(m, &z)) return false;
  // The detector decides the symbol in the middle of its equaliser: its power is that one's.
  for (std::size_t i = m_powers.size() - 1; i > 0; --i) m_powers[i] = m_powers[i - 1];
  if (!m_powers.empty()) m_powers[0] = std::norm(z);
  PskDecision d;
  if (!m_detector.step(z, &d)) return false;
  s->quality = d.quality;
  s->power = m_powers.empty() ? std::norm(z) : m_powers.back();
  s->phasor = d.phasor;
  s->line = d.bit ? LinePattern::Steady : LinePattern::Reversal;
  s->bit = d.bit;
  s->bitAge = 0;
  // Varicode's rules (no "00" inside a character, no word outside the table, rarely an idle
  // run inside text) settle a doubtful bit the plain decisions would split a character on; in a
  // fade the bits are doubtful several at a time. The bits come out m_lateSymbols late, the rest
  // of each symbol (its power and quality, which the receiver's squelch and fade rules read)
  // with them. Log-likelihood ratio of a bit: 4 Re(w r*) / noise, falling with the square of
  // the level in a fade; the noise is what lies across the decided phase.
  m_noiseShare += kNoiseAlpha * (2.0f * d.phasor.imag() * d.phasor.imag() - m_noiseShare);
  const float llr = 4.0f * std::abs(d.phasor) * d.phasor.real() / std::max(kNoiseFloor, m_noiseShare);
  m_late[m_latePos] = {*s, m_sync.timing(), m_sync.unwrappedTiming()};
  m_latePos = (m_latePos + 1) % static_cast<std::size_t>(m_lateSymbols + 1);
  int c = -1;
  const int bit = m_soft.step(llr, &c);
  if (bit < 0) return false;
  const Late& late = m_late[m_latePos];  // the oldest: m_lateSymbols before the newest
  *s = late.symbol;
  m_timing = late.timing;
  m_unwrapped = late.unwrapped;
  if (m_noiseShare < kSoftNoiseMax) {
    s->bit = bit;
    s->line = bit ? LinePattern::Steady : LinePattern::Reversal;
  }
  return true;
}

}  // namespace dsp
