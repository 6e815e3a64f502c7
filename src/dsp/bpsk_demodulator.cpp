// BPSK's demodulator.
#include "dsp/bpsk_demodulator.h"

#include "dsp/rx_plan.h"

#include <algorithm>

namespace dsp {

BpskDemodulator::BpskDemodulator(const RxPlan& plan)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud),
      m_detector(plan.equaliserTaps, plan.beta),
      m_beta(plan.beta),
      m_powers(plan.equaliserTaps.size() / 2 + 1, 0.0f) {}

void BpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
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
  return true;
}

}  // namespace dsp
