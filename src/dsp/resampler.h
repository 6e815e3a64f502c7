// Sample-rate conversion between the sound device's rate and the modem's internal rate.
#pragma once

#include <cstddef>

struct msresamp_rrrf_s;

namespace dsp {

/// Arbitrary-ratio resampler for real audio (liquid-dsp's multi-stage resampler).
/// Typical use: 48000 Hz device audio to the 8000 Hz receive chain, and back for transmit.
class Resampler {
 public:
  /// @param inRateHz, outRateHz [Hz] > 0; @param stopDb alias rejection [dB], 40 to 120
  Resampler(double inRateHz, double outRateHz, double stopDb = 80.0);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  void reset();
  double ratio() const { return m_ratio; }
  /// Room `out` needs for `n` inputs: ceil(1 + 2 · ratio · n) samples (more than is ever written).
  std::size_t maxOutput(std::size_t n) const;
  /// Converts n input samples; `out` must hold maxOutput(n).
  /// @return the count written
  std::size_t process(const float* in, float* out, std::size_t n);
  /// Delay through the filters [output samples].
  double delay() const;

 private:
  double m_ratio;
  bool m_bypass;
  ::msresamp_rrrf_s* m_resampler = nullptr;
};

}  // namespace dsp
