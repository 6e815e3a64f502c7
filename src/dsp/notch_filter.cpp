// Notch bank for the receive audio.
#include "dsp/notch_filter.h"

#include <cmath>
#include <complex>

namespace dsp {
namespace {
constexpr double kZeroSpreadHz = 1.3;   // outer zeros this far either side of the notch
constexpr double kSectionWidthHz = 10.0;  // -3 dB width of one section
}  // namespace

NotchBank::NotchBank(double sampleRateHz) : m_sampleRateHz(sampleRateHz) {
  m_frequencies.reserve(kMaxNotches);
}

bool NotchBank::add(double hz) {
  if (m_frequencies.size() >= kMaxNotches) return false;
  if (!(hz > 0.0 && hz < m_sampleRateHz / 2.0)) return false;
  m_frequencies.push_back(hz);
  rebuild();
  return true;
}

void NotchBank::remove(int index) {
  if (index == -1) {
    m_frequencies.clear();
  } else if (index >= 0 && static_cast<std::size_t>(index) < m_frequencies.size()) {
    m_frequencies.erase(m_frequencies.begin() + index);
  } else {
    return;
  }
  rebuild();
}

void NotchBank::rebuild() {
  // Sections keep their state where they keep their place, so removing a notch does not click
  // the ones before it.
  const double r = 1.0 - M_PI * kSectionWidthHz / m_sampleRateHz;
  m_count = 0;
  for (double f : m_frequencies) {
    for (double z : {f - kZeroSpreadHz, f, f + kZeroSpreadHz}) {
      const double w = 2.0 * M_PI * z / m_sampleRateHz;
      const double c = std::cos(w);
      Section& s = m_sections[m_count++];
      s.b1 = -2.0 * c;
      s.a1 = -2.0 * r * c;
      s.a2 = r * r;
      // Unit gain far from the notch: normalise at the band edge further from it.
      const double edge = (z < m_sampleRateHz / 4.0) ? M_PI : 0.0;
      const std::complex<double> e = std::polar(1.0, -edge);
      const std::complex<double> num = 1.0 + s.b1 * e + e * e;
      const std::complex<double> den = 1.0 + s.a1 * e + s.a2 * e * e;
      s.gain = std::abs(den) / std::abs(num);
    }
  }
  for (std::size_t i = m_count; i < m_sections.size(); ++i) m_sections[i].s1 = m_sections[i].s2 = 0.0;
}

void NotchBank::reset() {
  for (Section& s : m_sections) s.s1 = s.s2 = 0.0;
}

std::size_t NotchBank::process(const float* in, float* out, std::size_t n) {
  if (m_count == 0) {
    if (in != out) for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
    return n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    double x = in[i];
    for (std::size_t k = 0; k < m_count; ++k) {
      Section& s = m_sections[k];
      // Transposed direct form II.
      const double xg = x * s.gain;
      const double y = xg + s.s1;
      s.s1 = s.b1 * xg - s.a1 * y + s.s2;
      s.s2 = xg - s.a2 * y;
      x = y;
    }
    out[i] = static_cast<float>(x);
  }
  return n;
}

}  // namespace dsp
