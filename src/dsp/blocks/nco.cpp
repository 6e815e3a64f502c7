// Numerically controlled oscillator.
#include "dsp/blocks/nco.h"

#include <cmath>

namespace dsp {

Nco::Nco(double sampleRateHz, double frequencyHz) : m_sampleRateHz(sampleRateHz) { setFrequency(frequencyHz); }

void Nco::setFrequency(double frequencyHz) {
  m_frequencyHz = frequencyHz;
  m_w = std::polar(1.0, 2.0 * M_PI * frequencyHz / m_sampleRateHz);
}

void Nco::reset() {
  m_z = {1.0, 0.0};
  m_count = 0;
}

void Nco::renormalise() {
  m_z /= std::abs(m_z);
  m_count = 0;
}

std::size_t Nco::process(std::complex<float>* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = step();
  return n;
}

std::size_t Nco::mixDown(const float* in, std::complex<float>* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float re = static_cast<float>(m_z.real()), im = static_cast<float>(m_z.imag());
    advance();
    out[i] = {in[i] * re, in[i] * -im};  // in[i] * conj(phasor)
  }
  return n;
}

}  // namespace dsp
