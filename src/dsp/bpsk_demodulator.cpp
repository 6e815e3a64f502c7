// BPSK's demodulator.
#include "dsp/bpsk_demodulator.h"

#include "dsp/rx_plan.h"

namespace dsp {

BpskDemodulator::BpskDemodulator(const RxPlan& plan)
    : m_matched(plan.matchedTaps),
      m_sync(plan.channelRateHz, plan.baud),
      m_detector(plan.equaliserTaps, plan.beta),
      m_beta(plan.beta) {}

void BpskDemodulator::reset() {
  m_matched.reset();
  m_sync.reset();
  m_detector.reset();
}

void BpskDemodulator::setEqualiser(const std::vector<float>& taps) { m_detector = PskDetector(taps, m_beta); }

bool BpskDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  const std::complex<float> m = m_matched.step(x);
  std::complex<float> z;
  if (!m_sync.step(m, &z)) return false;
  PskDecision d;
  if (!m_detector.step(z, &d)) return false;
  s->quality = d.quality;
  s->power = std::norm(z);
  s->phasor = d.phasor;
  s->line = d.bit ? LinePattern::Steady : LinePattern::Reversal;
  s->bit = d.bit;
  s->bitAge = 0;
  return true;
}

}  // namespace dsp
