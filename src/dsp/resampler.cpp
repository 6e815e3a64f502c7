// Sample-rate conversion with liquid-dsp's msresamp.
#include "dsp/resampler.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <stdexcept>

#include <liquid/liquid.h>

namespace dsp {

Resampler::Resampler(double inRateHz, double outRateHz, double stopDb)
    : m_ratio(outRateHz / inRateHz), m_bypass(inRateHz == outRateHz) {
  if (!(inRateHz > 0.0) || !(outRateHz > 0.0)) throw std::invalid_argument("Resampler: bad rate");
  if (!m_bypass) m_resampler = msresamp_rrrf_create(static_cast<float>(m_ratio), static_cast<float>(stopDb));
}

Resampler::~Resampler() {
  if (m_resampler) msresamp_rrrf_destroy(m_resampler);
}

void Resampler::reset() {
  if (m_resampler) msresamp_rrrf_reset(m_resampler);
}

std::size_t Resampler::maxOutput(std::size_t n) const {
  return static_cast<std::size_t>(std::ceil(1.0 + 2.0 * m_ratio * static_cast<double>(n)));
}

std::size_t Resampler::process(const float* in, float* out, std::size_t n) {
  if (m_bypass) {
    if (n) std::memmove(out, in, n * sizeof(float));
    return n;
  }
  unsigned written = 0;
  msresamp_rrrf_execute(m_resampler, const_cast<float*>(in), static_cast<unsigned>(n), out, &written);
  return written;
}

double Resampler::delay() const {
  return m_resampler ? msresamp_rrrf_get_delay(m_resampler) : 0.0;
}

}  // namespace dsp
