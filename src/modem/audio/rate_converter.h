// One direction's sample-rate converter between a sound device and the modem.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace dsp {
class Resampler;
}

/// Converts audio block by block from one rate to another, keeping the converter's state from
/// block to block so that the blocks join without a seam.
///
/// A device that returns at another rate gets a converter of its own: a call with a new pair of
/// rates starts afresh. reset() forgets what the converter holds (the last instant before a
/// device was lost), so that it never comes out ahead of the next audio as a blip of the old.
class RateConverter {
 public:
  RateConverter();
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  /// Converts `n` samples from `fromHz` to `toHz` [Hz, > 0, at most dsp::Resampler::kMaxRatio
  /// apart]. @return the converted samples, valid until the next call
  const std::vector<float>& run(const float* in, std::size_t n, double fromHz, double toHz);
  /// Forgets the audio the converter holds; the next run() starts afresh.
  void reset();

 private:
  std::unique_ptr<dsp::Resampler> m_resampler;
  double m_fromHz = 0.0;
  double m_toHz = 0.0;
  std::vector<float> m_out;
};
