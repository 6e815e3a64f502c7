// BPSK modulator with the PSK31 raised-cosine envelope.
#include "dsp/psk_modulator.h"

#include <cmath>

namespace dsp {

PskModulator::PskModulator(double sampleRateHz, double baud) : m_sampleRateHz(sampleRateHz) {
  setBaud(baud);
  m_inc = m_baud / m_sampleRateHz;
}

void PskModulator::setBaud(double baud) { m_baud = baud; }

void PskModulator::reset() {
  m_pos = 0.0;
  m_needSymbol = true;
  m_from = m_to = 0.0f;
  m_lastSign = 1.0f;
}

void PskModulator::beginSymbol(float target) {
  m_from = m_to;
  m_to = target;
  if (target != 0.0f) m_lastSign = target;
  m_inc = m_baud / m_sampleRateHz;
  m_needSymbol = false;
}

void PskModulator::beginBit(int bit) {
  if (m_to == 0.0f) {
    beginSymbol(m_lastSign);  // from silence: rise to the last sign either way
  } else {
    beginSymbol(bit ? m_to : -m_to);
  }
}

float PskModulator::step() {
  const double t = m_pos;
  const float w = static_cast<float>(0.5 + 0.5 * std::cos(M_PI * t));
  const float y = m_from * w + m_to * (1.0f - w);
  m_pos += m_inc;
  if (m_pos >= 1.0) {
    m_pos -= 1.0;
    m_needSymbol = true;
  }
  return y;
}

}  // namespace dsp
