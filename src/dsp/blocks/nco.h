// Numerically controlled oscillator: a complex phasor turning at a set frequency.
#pragma once

#include <complex>
#include <cstddef>

namespace dsp {

/// Complex oscillator e^{j·phase}, advanced by recursive rotation (one complex multiply per
/// sample) and renormalised often enough that its magnitude stays 1 to float precision.
/// Changing the frequency keeps the phase continuous.
class Nco {
 public:
  /// @param sampleRateHz [Hz] > 0; @param frequencyHz [Hz], negative turns the other way
  Nco(double sampleRateHz, double frequencyHz = 0.0);

  void setFrequency(double frequencyHz);
  double frequency() const { return m_frequencyHz; }
  /// Phase back to 0.
  void reset();
  /// Current phase [rad], -pi to pi.
  double phase() const { return std::arg(m_z); }

  /// The current phasor; then advances one sample.
  std::complex<float> step() {
    const double re = m_z.real(), im = m_z.imag();
    advance();
    return std::complex<float>(static_cast<float>(re), static_cast<float>(im));
  }

  /// out[i] = the phasor of sample i. @return n
  std::size_t process(std::complex<float>* out, std::size_t n);
  /// Mixes real audio down: out[i] = in[i] · conj(phasor). @return n
  std::size_t mixDown(const float* in, std::complex<float>* out, std::size_t n);

 private:
  static constexpr unsigned kRenormalise = 256;
  void renormalise();
  // One rotation, written out: std::complex's product checks every result for NaN (C's rules
  // for infinities), which a phasor of magnitude 1 never gives, on every sample of every
  // receiver. The same products and sums, so the same phasors.
  void advance() {
    const double re = m_z.real(), im = m_z.imag();
    m_z = {re * m_w.real() - im * m_w.imag(), re * m_w.imag() + im * m_w.real()};
    if (++m_count >= kRenormalise) renormalise();
  }

  double m_sampleRateHz;
  double m_frequencyHz = 0.0;
  std::complex<double> m_z{1.0, 0.0};
  std::complex<double> m_w{1.0, 0.0};
  unsigned m_count = 0;
};

}  // namespace dsp
